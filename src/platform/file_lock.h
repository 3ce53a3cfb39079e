// SPDX-License-Identifier: Apache-2.0
#pragma once
// Exclusive advisory locks between processes and threads, on a lock file of their own.
#include <memory>
#include <string>

#include "platform/result.h"

namespace velmora::platform {

// An exclusive advisory lock, held until the object goes.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Waits for and takes the exclusive lock on the file `lockPath` (flock on POSIX,
// LockFileEx on Windows), creating it when missing and never through a link. The holder
// removes the file as it lets go, so none stays behind once nobody holds or waits; a
// waiter that then holds a removed file starts again on the one now there. Processes and
// threads exclude each other alike; a thread must not take a lock it already holds.
Result<std::unique_ptr<FileLock>> AcquireFileLock(const std::string& lockPath);

}  // namespace velmora::platform
