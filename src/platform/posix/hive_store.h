// SPDX-License-Identifier: Apache-2.0
#pragma once
// The hive files below <system root>/registry. Every operation looks at the file as it is
// now, so processes sharing a system root see each other's changes. Writers serialise on
// the lock file "<hive>.lock" (AcquireFileLock) and replace the hive with
// WriteFileAtomically, so a reader sees the old file or the new one, never part of one.
// A file is parsed once per version: a process keeps the tree of each hive it read and
// parses again only when the file's device, inode, size or modification time changed.
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/posix/hive.h"
#include "platform/registry.h"
#include "platform/result.h"

namespace velmora::platform::posix {

std::filesystem::path HiveFile(RootKey root);

// Whether the hive may be opened with `access`: Read needs a readable hive file (a missing
// one is kFileNotFound); AllAccess needs a writable registry directory and, when it
// exists, a writable hive file. A file or directory without any write (read) permission
// bit is refused even to root, so a hive marked read-only stays read-only for everyone.
Status CheckHiveAccess(RootKey root, RegAccess access);

// The hive as it is on disk, shared read-only with every caller in this process that
// loads the same version of the file; a missing file is kFileNotFound. Thread-safe.
Result<std::shared_ptr<const HiveKey>> LoadHive(RootKey root);

// Locks the hive, loads it (a missing hive starts empty), applies `change` and, when it
// succeeds, replaces the file with the result. Needs AllAccess permission.
Status ModifyHive(RootKey root, const std::function<Status(HiveKey&)>& change);

}  // namespace velmora::platform::posix
