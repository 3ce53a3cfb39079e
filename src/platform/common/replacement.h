// SPDX-License-Identifier: Apache-2.0
#pragma once
// WriteFileAtomically (platform/file_replacement.h) is written once, here, over its two halves and
// two more steps each backend supplies; the naming rule of its temporary files is here too, so both backends
// create, and clean up after, the same names.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform::replacement {

// A temporary file last written longer ago than this was left by a killed writer.
inline constexpr std::chrono::hours kStaleAge{1};

// A path cut after its last separator: `directory` keeps that separator ("" for a bare
// name), so directory + name is the path again.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(const std::string& path);

// ".NAME.<random as 16 upper-case hex digits>.tmp", and the test for that pattern.
std::string TemporaryFileName(std::string_view targetName, std::uint64_t random);
bool IsTemporaryFileNameOf(std::string_view candidate, std::string_view targetName);

// 64 bits from the OS's random source (RandomBytes).
Result<std::uint64_t> RandomBits();

// Calls `create` with a fresh temporary name beside the target (directory + the name
// TemporaryFileName gives) and returns the name it took. A taken name (kFileExists: a
// concurrent writer's temporary file, or anything planted there) is never opened or
// removed: another random name is drawn instead, a few times.
Result<std::string> CreateUnderFreshName(const PathParts& target, const std::function<Status(const std::string&)>& create);

// Backend: creates `staged` exclusively, never through a link, readable and writable by
// its owner only (POSIX: mode 0600; Windows: Administrators and SYSTEM only), writes all
// of `bytes` and flushes it to disk; removes it again when any step fails.
Status WriteStagedPrivateFile(const std::string& staged, std::string_view bytes);

// Backend: gives `staged` the name `target` in one step, unless `target` exists; then
// the error is kFileExists and `staged` stays.
Status CommitStagedFileAsNew(const std::string& staged, const std::string& target);

// Backend: removes the plain files in target's directory whose names are temporary file
// names of target's name and that were last written more than kStaleAge ago.
void RemoveStaleTemporaries(const PathParts& target);

}  // namespace velmora::platform::replacement
