#include "lists/entry_maker.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "checksum/slots.h"
#include "lists/attributes.h"
#include "lists/object_list_text.h"
#include "lists/ordered_hashing.h"
#include "lists/verification.h"
#include "platform/hex.h"
#include "platform/input_file.h"
#include "platform/random_bytes.h"
#include "shared/stored_text.h"

namespace velmora {

namespace fs = std::filesystem;
using platform::Fail;

namespace {

// The size recorded in an entry; the service does not use it, so an unknown size is 0.
std::int64_t SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

constexpr std::string_view kSnapshotDirPrefix = "velmora-make-list-";
constexpr std::size_t kSnapshotDirRandomDigits = 16;
// A directory this old belongs to a run that was killed: no run takes that long to
// snapshot one key, and a live run's directory is younger, since it is made on first use.
constexpr auto kStaleSnapshotAge = std::chrono::hours(1);

bool IsSnapshotDirName(std::string_view name) {
  if (!name.starts_with(kSnapshotDirPrefix)) return false;
  name.remove_prefix(kSnapshotDirPrefix.size());
  return name.size() == kSnapshotDirRandomDigits &&
         std::ranges::all_of(name, IsHexDigit);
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

// Checks that hold for every entry; gives the entry to fill, with `alg` set.
platform::Result<vtvitem> EntryToFill(const vtvitem& object, std::int16_t alg) {
  if (!SlotGivesChecksumText(alg))
    return Fail(platform::errc::kInvalidParameter,
                "algorithm " + std::to_string(alg) + " gives no checksum text");
  if (!SurvivesStoredForm(object.path) || !SurvivesStoredForm(object.name))
    return Fail(platform::errc::kInvalidName, "the name is not valid text in this code page");
  vtvitem entry = object;
  entry.alg = alg;
  entry.hash.clear();
  entry.attributes.clear();
  return entry;
}

// Why a file could not be opened for hashing; only then is it looked at by name.
platform::Error WhyNotOpened(const std::string& full) {
  std::error_code error;
  const fs::file_status status = fs::status(full, error);
  if (status.type() == fs::file_type::not_found) return {platform::errc::kFileNotFound, "no such file"};
  if (error) return {platform::errc::kAccessDenied, "cannot be examined: " + error.message()};
  // A directory or a pipe would "hash" to a text that stands for no content.
  if (!fs::is_regular_file(status)) return {platform::errc::kAccessDenied, "not a regular file"};
  return {platform::errc::kAccessDenied, "cannot be opened for reading"};
}

// Opens the entry's file for hashing when it is a regular file and takes its size and the
// `attributes` from the open handle, so that they and the content come from the same file.
platform::Result<platform::InputFile> OpenFileEntry(vtvitem& entry, platform::FileAttributeSet attributes) {
  const std::string full = ObjectDisplayName(entry);
  auto opened = platform::InputFile::OpenRegular(full);
  if (!opened) return std::unexpected(WhyNotOpened(full));
  entry.size = static_cast<std::int64_t>(opened->size());
  if (!attributes.Empty()) {
    auto values = platform::ReadFileAttributes(full, attributes, AttributeDigest(), &*opened);
    if (!values) return std::unexpected(std::move(values.error()));
    entry.attributes = std::move(*values);
  }
  return opened;
}

platform::Result<vtvitem> MakeFileEntry(CHashManager& hasher, vtvitem entry, platform::FileAttributeSet attributes) {
  auto opened = OpenFileEntry(entry, attributes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  hasher.SelectOnly(entry.alg);
  hasher.HashInput(*opened, entry.hash);
  return entry;
}

}  // namespace

bool SlotGivesChecksumText(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) &&
         kSlots[static_cast<std::size_t>(slot)].form != TextForm::kNothing;
}

EntryMaker::EntryMaker(platform::Registry& registry, platform::Privileges& privileges, unsigned workers)
    : registry_(registry), workers_(UsableWorkers(workers)) {
  EnableBackupPrivilege(privileges);
}

EntryMaker::~EntryMaker() {
  std::error_code ignored;
  if (!snapshotDir_.empty()) fs::remove_all(snapshotDir_, ignored);
}

platform::Status EntryMaker::MakeSnapshotDir() {
  if (!snapshotDir_.empty()) return {};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return Fail(platform::errc::kAccessDenied, "no temporary directory: " + error.message());
  RemoveStaleSnapshotDirs(base);
  // A fresh directory of our own: nobody else can plant or swap the snapshot in it.
  for (;;) {
    auto random = platform::RandomBytes(kSnapshotDirRandomDigits / 2);
    if (!random) return std::unexpected(random.error());
    const fs::path dir = base / (std::string(kSnapshotDirPrefix) + HexText(*random));
    if (fs::create_directory(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
      snapshotDir_ = dir;
      return {};
    }
    if (error) return Fail(platform::errc::kAccessDenied,
                           "cannot create the private snapshot directory " + dir.string() + ": " + error.message());
  }
}

platform::Result<vtvitem> EntryMaker::MakeKey(vtvitem entry) {
  if (auto made = MakeSnapshotDir(); !made) return std::unexpected(made.error());
  hasher_.SelectOnly(entry.alg);
  const std::string snapshot = (snapshotDir_ / "key.snapshot").string();
  auto checksum = RegistryKeyChecksum(registry_, hasher_, entry, snapshot, entry.hash);
  entry.size = SizeOf(snapshot);
  std::error_code error;
  fs::remove(snapshot, error);
  if (!checksum) return std::unexpected(std::move(checksum.error().error));
  return entry;
}

platform::Result<vtvitem> EntryMaker::Make(const vtvitem& object, std::int16_t alg,
                                           platform::FileAttributeSet attributes) {
  auto entry = EntryToFill(object, alg);
  if (!entry) return entry;
  return entry->obj ? MakeKey(std::move(*entry)) : MakeFileEntry(hasher_, std::move(*entry), attributes);
}

void EntryMaker::MakeInOrder(std::size_t count, const ObjectAt& objectAt, const EntryDone& done) {
  struct Made {
    vtvitem object;
    platform::Result<vtvitem> entry;
    bool keyPending = false;  // a key: made on this thread when its turn comes
    std::string element;      // the entry's list element, rendered where it was made
  };
  HashInOrder<Made>(
      count, {.workers = workers_},
      [&](std::size_t index) {
        HashStart<Made> begun;
        Made& made = begun.item;
        ObjectToList toList = objectAt(index);
        made.object = std::move(toList.object);
        made.entry = EntryToFill(made.object, made.object.alg);
        if (made.entry && made.entry->obj) {
          made.keyPending = true;
        } else if (made.entry) {
          if (auto opened = OpenFileEntry(*made.entry, toList.attributes)) {
            begun.file = std::move(*opened);
            begun.slot = made.entry->alg;
          } else {
            made.entry = std::unexpected(std::move(opened.error()));
          }
        }
        return begun;
      },
      [](Made& made, std::string text) {
        made.entry->hash = std::move(text);
        made.element = ObjectListText::Element(*made.entry);
      },
      [&](std::size_t index, Made&& made) {
        if (made.keyPending) {
          made.entry = MakeKey(std::move(*made.entry));
          if (made.entry) made.element = ObjectListText::Element(*made.entry);
        }
        done(index, made.object, std::move(made.entry), made.element);
        return true;
      });
}

}  // namespace velmora
