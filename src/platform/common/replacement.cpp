// SPDX-License-Identifier: Apache-2.0
#include "platform/common/replacement.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/hex.h"
#include "platform/paths.h"
#include "platform/file_replacement.h"
#include "platform/random_bytes.h"

namespace velmora::platform {
namespace replacement {
namespace {

// Replaces or creates a file by staging its bytes under a random temporary name in the target's
// directory, then committing that file to the target's name. CreateUnderFreshName picks the name
// and runs the caller's create step, and CommitOrRemove finishes or cleans up. WriteFileAtomically
// clears stale temporaries first, while WritePrivateFile stages an owner-only file and can decline
// to replace a target.
constexpr std::string_view kSuffix = ".tmp";
// Must equal the digits TemporaryFileName writes: 64 bits at 4 bits each give 16.
constexpr std::size_t kRandomDigits = 16;
// Each attempt draws 64 fresh bits, so only names taken on purpose collide.
constexpr int kNameAttempts = 8;

// Commits a staged file with `commit`; a failed commit leaves no temporary file behind.
Status CommitOrRemove(const std::string& staged, const std::string& target,
                      Status (*commit)(const std::string&, const std::string&)) {
  Status committed = commit(staged, target);
  // CommitStagedFileAsNew leaves the staged file behind when the target exists, so it is removed
  // here; the caller still gets the commit's error.
  if (!committed) std::remove(staged.c_str());
  return committed;
}

}  // namespace

Result<std::string> CreateUnderFreshName(const PathParts& target, const std::function<Status(const std::string&)>& create) {
  for (int attempt = 1;; ++attempt) {
    const auto random = RandomBits();
    if (!random) return std::unexpected(random.error());
    std::string temporary = target.directory + TemporaryFileName(target.name, *random);
    Status created = create(temporary);
    // Only a taken name is worth another draw. On the eighth attempt even kFileExists falls
    // through and is returned.
    if (!created && created.error().code == errc::kFileExists && attempt < kNameAttempts) continue;
    if (!created) return std::unexpected(created.error());
    return temporary;
  }
}

Result<std::uint64_t> RandomBits() {
  const auto bytes = RandomBytes(sizeof(std::uint64_t));
  if (!bytes) return std::unexpected(bytes.error());
  std::uint64_t value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

PathParts SplitPath(const std::string& path) {
  const std::size_t cut = path.find_last_of(PathSeparators());
  if (cut == std::string::npos) return {{}, path};
  // "/etc/app.conf" gives "/etc/" and "app.conf"; a path ending in a separator gives an empty
  // name.
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::string TemporaryFileName(std::string_view targetName, std::uint64_t random) {
  std::string name = "." + std::string(targetName) + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += HexDigit(static_cast<unsigned>(random >> shift));
  return name + std::string(kSuffix);
}

bool IsTemporaryFileNameOf(std::string_view candidate, std::string_view targetName) {
  // For "a.db" the prefix is 6, so a match has 6 + 16 + 4 = 26 characters. Checking the size first
  // keeps the indexing below in range.
  const std::size_t prefix = targetName.size() + 2;  // the leading dot, the name, a dot
  if (candidate.size() != prefix + kRandomDigits + kSuffix.size()) return false;
  if (candidate[0] != '.' || candidate.substr(1, targetName.size()) != targetName ||
      candidate[prefix - 1] != '.' || !candidate.ends_with(kSuffix))
    return false;
  for (char c : candidate.substr(prefix, kRandomDigits))
    if (!IsHexDigit(c)) return false;
  return true;
}

}  // namespace replacement

Status WriteStagedFile(const std::string& staged, const std::string& target, std::string_view bytes) {
  auto file = CreateStagedFile(staged, target);
  if (!file) return std::unexpected(file.error());
  // Finish runs only once Append has succeeded.
  if (Status written = (*file)->Append(bytes); !written) return written;
  return (*file)->Finish();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  using namespace replacement;
  const PathParts parts = SplitPath(path);
  // Returns no status, so a failed cleanup cannot stop the write.
  RemoveStaleTemporaries(parts);
  const auto staged =
      CreateUnderFreshName(parts, [&](const std::string& temporary) { return WriteStagedFile(temporary, path, bytes); });
  if (!staged) return std::unexpected(staged.error());
  return CommitOrRemove(*staged, path, &CommitStagedFile);
}

Status WritePrivateFile(const std::string& path, std::string_view bytes, bool replaceExisting) {
  using namespace replacement;
  const auto staged = CreateUnderFreshName(
      SplitPath(path), [&](const std::string& temporary) { return WriteStagedPrivateFile(temporary, bytes); });
  if (!staged) return std::unexpected(staged.error());
  // Without replaceExisting, an existing target makes the commit fail with kFileExists.
  return CommitOrRemove(*staged, path, replaceExisting ? &CommitStagedFile : &CommitStagedFileAsNew);
}

}  // namespace velmora::platform
