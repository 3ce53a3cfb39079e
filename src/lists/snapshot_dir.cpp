// SPDX-License-Identifier: Apache-2.0
#include "lists/snapshot_dir.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <system_error>

#include "platform/hex.h"
#include "platform/random_bytes.h"

namespace velmora {

namespace fs = std::filesystem;
using platform::Fail;

namespace {

constexpr std::string_view kSnapshotDirPrefix = "velmora-snapshot-";
constexpr std::size_t kSnapshotDirRandomDigits = 16;
// A directory this old belongs to a run that was killed: a live one is touched at each
// snapshot, and one that is removed while its run idles is made anew at the next.
constexpr auto kStaleSnapshotAge = std::chrono::hours(1);

bool IsSnapshotDirName(std::string_view name) {
  if (!name.starts_with(kSnapshotDirPrefix)) return false;
  name.remove_prefix(kSnapshotDirPrefix.size());
  return name.size() == kSnapshotDirRandomDigits && std::ranges::all_of(name, IsHexDigit);
}

// Removes the snapshot directories that killed runs left in `base`. A directory of
// another user cannot be removed from a shared temporary directory and stays.
void RemoveStaleSnapshotDirs(const fs::path& base) {
  std::error_code error;
  const auto cutoff = fs::file_time_type::clock::now() - kStaleSnapshotAge;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    if (!IsSnapshotDirName(it->path().filename().string())) continue;
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored) && it->last_write_time(ignored) < cutoff)
      fs::remove_all(it->path(), ignored);
  }
}

platform::Result<fs::path> MakeSnapshotDir() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return Fail(platform::errc::kAccessDenied, "no temporary directory: " + error.message());
  RemoveStaleSnapshotDirs(base);
  for (;;) {
    auto random = platform::RandomBytes(kSnapshotDirRandomDigits / 2);
    if (!random) return std::unexpected(random.error());
    const fs::path dir = base / (std::string(kSnapshotDirPrefix) + HexText(*random));
    if (fs::create_directory(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
      return dir;
    }
    if (error)
      return Fail(platform::errc::kAccessDenied,
                  "cannot create the private snapshot directory " + dir.string() + ": " + error.message());
  }
}

}  // namespace

PrivateSnapshotDir::~PrivateSnapshotDir() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

platform::Result<std::string> PrivateSnapshotDir::File() {
  std::error_code error;
  if (!dir_.empty() && fs::is_directory(fs::symlink_status(dir_, error))) {
    fs::last_write_time(dir_, fs::file_time_type::clock::now(), error);
  } else {
    auto made = MakeSnapshotDir();
    if (!made) return std::unexpected(made.error());
    dir_ = std::move(*made);
  }
  return (dir_ / "key.snapshot").string();
}

}  // namespace velmora
