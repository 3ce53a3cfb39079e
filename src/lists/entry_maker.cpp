// SPDX-License-Identifier: Apache-2.0
#include "lists/entry_maker.h"

#include <algorithm>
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
  const SlotInfo* info = FindSlot(slot);
  return info != nullptr && info->form != TextForm::kNothing;
}

EntryMaker::EntryMaker(platform::Registry& registry, platform::Privileges& privileges, unsigned workers)
    : registry_(registry), workers_(UsableWorkers(workers)) {
  EnableBackupPrivilege(privileges);
}

platform::Result<vtvitem> EntryMaker::MakeKey(vtvitem entry) {
  auto file = snapshots_.File();
  if (!file) return std::unexpected(std::move(file.error()));
  const std::string& snapshot = *file;
  hasher_.SelectOnly(entry.alg);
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
