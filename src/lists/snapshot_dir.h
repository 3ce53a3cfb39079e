// SPDX-License-Identifier: Apache-2.0
#pragma once
// A private place for registry key snapshots: a directory of this process's own under the
// temporary directory, so nobody else can plant or swap a snapshot in it, and a working
// directory that is read-only or shared with the service is never written.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace velmora {

class PrivateSnapshotDir {
 public:
  PrivateSnapshotDir() = default;
  ~PrivateSnapshotDir();  // removes the directory and what is in it
  PrivateSnapshotDir(const PrivateSnapshotDir&) = delete;
  PrivateSnapshotDir& operator=(const PrivateSnapshotDir&) = delete;

  // The name a snapshot is saved under. The directory is made at the first call (and
  // those that killed runs left an hour ago or more are removed then), and made anew
  // if it went away since.
  platform::Result<std::string> File();

 private:
  std::filesystem::path dir_;
};

}  // namespace velmora
