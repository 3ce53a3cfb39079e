// SPDX-License-Identifier: Apache-2.0
#include "lists/verification.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "lists/attributes.h"
#include "lists/new_objects.h"
#include "lists/object_collection.h"
#include "lists/ordered_hashing.h"
#include "platform/background_work.h"
#include "platform/file_probe.h"
#include "platform/input_file.h"
#include "shared/seal.h"

namespace velmora {

namespace {

constexpr std::string_view kBackupPrivilege = "SeBackupPrivilege";
// Blanks the header that changes with every save, in place, so that the checksum depends
// on the key's content only; leaves the stream at the start for hashing.
bool BlankSnapshotHeader(std::FILE* snapshot) {
  const std::string zeros(platform::kSavedKeyHeaderSize, '\0');
  std::rewind(snapshot);
  const bool blanked =
      std::fwrite(zeros.data(), 1, zeros.size(), snapshot) == zeros.size() && std::fflush(snapshot) == 0;
  std::rewind(snapshot);
  return blanked;
}

// Saves the key to a snapshot file that the save itself creates and hands back open: a
// file left over from an earlier run, or planted, makes the save fail instead of standing
// for the key, and whatever is put in the file's place afterwards is never blanked or
// hashed, since the snapshot is never reopened by name.
platform::Result<FilePtr> SaveSnapshot(platform::Registry& registry, const vtvitem& item,
                                       const std::string& snapshotFile) {
  std::error_code ignored;
  std::filesystem::remove(snapshotFile, ignored);
  const platform::KeyPath listed = ListedKey(item.path, item.name);
  const auto key = registry.Open(listed.root, listed.subKey, platform::RegAccess::Read, false);
  if (!key) return std::unexpected(key.error());
  return (*key)->SaveToNewFile(snapshotFile);
}

// A link in the snapshot's place is never followed (the removal drops the link itself,
// the save refuses one), but someone put it there: that is worth a line of its own.
void ReportLinkInPlace(Log& log, const std::string& snapshotFile) {
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(snapshotFile, error)))
    log.Write("Snapshot file is a symbolic link, not followed: " + snapshotFile);
}

// What hashing one object found. An object is worked out away from the log and the
// event log, so that workers can hash objects side by side while the reports of them
// are written in list order.
struct ObjectVerdict {
  std::string text;                          // the computed checksum text
  std::optional<platform::Error> unreadable;  // why the object (or directory) could not be read
  bool keyPending = false;  // a registry key, hashed when its turn comes (one snapshot file)
  std::vector<std::string> added;  // a directory record: the files that appeared in it
  std::vector<AttributeChange> attributes;  // the recorded attributes found changed
};

// The recorded attributes of the file (or directory) `name` that differ now, looked at
// through `reached` when its bytes are read through it. Nothing when none are recorded or
// nothing has the name any more (a missing object says so by itself).
std::vector<AttributeChange> AttributesChanged(const ObjectItems& items, const std::string& name,
                                               const platform::FileAttributeValues& recorded,
                                               const platform::InputFile* reached, bool directory = false) {
  platform::FileAttributeSet compared = ComparedAttributes(items.RecordedAttributes(), recorded);
  if (directory) compared = DirectoryAttributes(compared);
  if (compared.Empty()) return {};
  const auto found = platform::ReadFileAttributes(name, compared, AttributeDigest(), reached);
  if (!found) return {};
  return ChangedAttributes(compared, recorded, *found);
}

// The line and warning event of an object whose attributes changed, and the observer.
void ReportAttributes(VerificationContext& context, const vtvitem& item, const ObjectVerdict& verdict,
                      bool directory = false) {
  if (verdict.attributes.empty()) return;
  const std::string message =
      "Object attributes changed: " + ObjectDisplayName(item) + " (" + DescribeChanges(verdict.attributes) + ")";
  context.log.Write(message);
  context.events.ReportWarning(message);
  if (context.observer != nullptr)
    context.observer->ObjectChecked({item, ObjectStatus::AttributesChanged, {}, nullptr, directory, &verdict.attributes});
}

// A file that could not be opened; the reason is looked for only when someone hears of it.
ObjectVerdict UnopenedFile(const std::string& fileName, bool wantReason) {
  ObjectVerdict verdict;
  verdict.unreadable = platform::Error{};
  if (!wantReason) return verdict;
  // The file may have become readable since; the reason is then the general one.
  const platform::Status probe = platform::ProbeReadable(fileName);
  verdict.unreadable = probe ? platform::Error{platform::errc::kAccessDenied, "cannot open " + fileName} : probe.error();
  return verdict;
}

// Hashes a registry key through the one snapshot file; writes its failure messages.
ObjectVerdict HashKeyObject(VerificationContext& context, const vtvitem& item) {
  ObjectVerdict verdict;
  context.hasher.SelectOnly(item.alg);
  platform::Error failure;
  if (!SnapshotRegistryKey(context, item, verdict.text, &failure)) verdict.unreadable = std::move(failure);
  return verdict;
}

// Writes what the check of one object found: its lines, its warning event, the observer.
void ReportObject(VerificationContext& context, const vtvitem& item, const ObjectVerdict& verdict) {
  if (verdict.unreadable && !item.obj) context.log.Write("Unable to read " + ObjectDisplayName(item));
  const bool matched = !verdict.unreadable && verdict.text == item.hash;
  if (!matched) {
    const std::string message = "Object checksum is not correct: " + ObjectDisplayName(item);
    context.log.Write(message);
    context.events.ReportWarning(message);
  }
  if (context.observer == nullptr) return;
  const ObjectStatus status =
      verdict.unreadable ? ObjectStatus::Unreadable : matched ? ObjectStatus::Matched : ObjectStatus::Changed;
  context.observer->ObjectChecked({item, status, verdict.unreadable ? std::string_view() : std::string_view(verdict.text),
                                   verdict.unreadable ? &*verdict.unreadable : nullptr});
}

// Writes what the check of one directory record found: a line and a warning event for
// each file that appeared, or for the directory that cannot be listed.
void ReportDirectory(VerificationContext& context, const ListedDirectory& record, const ObjectVerdict& verdict) {
  vtvitem directory;
  directory.path = record.path;
  if (verdict.unreadable) {
    const std::string message = "Unable to read directory " + record.path;
    context.log.Write(message);
    context.events.ReportWarning(message);
    if (context.observer != nullptr)
      context.observer->ObjectChecked({directory, ObjectStatus::Unreadable, {}, &*verdict.unreadable, true});
    return;
  }
  ReportAttributes(context, directory, verdict, true);
  for (const std::string& file : verdict.added) {
    const std::string message = "New object found: " + file;
    context.log.Write(message);
    context.events.ReportWarning(message);
    if (context.observer == nullptr) continue;
    vtvitem item;
    const std::size_t pathLength = PathLengthOf(file);
    item.path = file.substr(0, pathLength);
    item.name = file.substr(pathLength);
    context.observer->ObjectChecked({item, ObjectStatus::Added, {}, nullptr});
  }
}

// Lists a directory record's directory for the files that appeared in it, and compares
// its attributes.
ObjectVerdict CheckDirectory(const ObjectItems& items, const ListedDirectory& record, const ListedNames& names,
                             const std::vector<std::filesystem::path>& ownFiles) {
  ObjectVerdict verdict;
  auto appeared = FindAppeared(record, names, ownFiles);
  if (!appeared) {
    verdict.unreadable = std::move(appeared.error());
    return verdict;
  }
  verdict.added = std::move(appeared->files);
  verdict.attributes = AttributesChanged(items, record.path, record.attributes, nullptr, true);
  return verdict;
}

std::unique_ptr<platform::BackgroundWork> BackgroundScope(const VerificationContext& context) {
  return context.background ? std::make_unique<platform::BackgroundWork>() : nullptr;
}

// Registry keys wait for their turn on the calling thread, where the one snapshot file of
// the working directory is theirs alone. Reports come out in list order, the same bytes
// whatever the number of workers. A stop request drops the object whose turn it is (its
// hashing may have been cut short) and everything after it. `positions` picks places of
// the sequence; none: every place.
void CheckObjects(VerificationContext& context, const ListObjects& objects,
                  std::optional<std::span<const std::size_t>> positions) {
  const ObjectItems& items = objects.items();
  const bool wantReason = context.observer != nullptr;
  const ListSequence& sequence = objects.sequence();
  const auto placeAt = [&](std::size_t at) { return positions ? (*positions)[at] : at; };
  HashInOrder<ObjectVerdict>(
      positions ? positions->size() : sequence.size(),
      {.workers = context.workers, .abortFlag = &context.hasher.AbortFlag, .background = context.background},
      [&](std::size_t at) {
        HashStart<ObjectVerdict> begun;
        const std::size_t place = placeAt(at);
        if (const ListedDirectory* record = sequence.DirectoryAt(place)) {
          begun.item = CheckDirectory(items, *record, *objects.names(), objects.ownFiles());
          return begun;
        }
        // Looked up where the list keeps it: a file's record is copied only to report it.
        const std::size_t entry = sequence.EntryAt(place);
        if (items.IsKeyAt(entry)) {
          begun.item.keyPending = true;
          return begun;
        }
        std::string fileName;
        fileName.reserve(items.PathAt(entry).size() + items.NameAt(entry).size());
        fileName.append(items.PathAt(entry)).append(items.NameAt(entry));
        const platform::FileAttributeValues& recorded = items.AttributesAt(entry);
        if (auto file = platform::InputFile::OpenRegular(fileName)) {
          begun.item.attributes = AttributesChanged(items, fileName, recorded, &*file);
          begun.file = std::move(*file);
          begun.slot = items.AlgAt(entry);
        } else {
          begun.item = UnopenedFile(fileName, wantReason);
          begun.item.attributes = AttributesChanged(items, fileName, recorded, nullptr);
        }
        return begun;
      },
      [](ObjectVerdict& verdict, std::string text) { verdict.text = std::move(text); },
      [&](std::size_t at, ObjectVerdict&& verdict) {
        if (context.hasher.Aborted()) return false;
        const std::size_t place = placeAt(at);
        if (const ListedDirectory* record = sequence.DirectoryAt(place)) {
          ReportDirectory(context, *record, verdict);
          return true;
        }
        const vtvitem& item = items[sequence.EntryAt(place)];
        if (verdict.keyPending) verdict = HashKeyObject(context, item);
        if (context.hasher.Aborted()) return false;
        ReportObject(context, item, verdict);
        ReportAttributes(context, item, verdict);
        return true;
      });
}

// Seal problems are logged and reported here.
std::optional<ListCheckResult> SealFailure(VerificationContext& context, const SealedFile& sealed,
                                           const std::string& listPath) {
  std::string problem;
  ListCheckResult code = ListCheckResult::SealMismatch;
  switch (sealed.result) {
    case SealResult::Match:
      return std::nullopt;
    case SealResult::Unreadable:
      problem = "Unable to read HMAC file: " + SealFileName(listPath);
      code = ListCheckResult::SealFileUnreadable;
      break;
    case SealResult::Mismatch:
      problem = "Incorrect file format: " + listPath + " or file is corrupted";
      break;
  }
  context.log.Write(problem);
  if (context.listProblems != nullptr) context.listProblems->Problem(listPath, problem);
  if (context.observer != nullptr && !sealed.fileRead) context.observer->ListNotRead(sealed.readError);
  return code;
}

// A stop that came while the list was read or its seal computed ends the run as one
// during the hashing does: nothing logged, the abort flag raised.
ListCheckResult StoppedRun(VerificationContext& context) {
  context.hasher.AbortFlag = true;
  return ListCheckResult::Checked;
}

}  // namespace

platform::KeyPath ListedKey(std::string_view path, std::string_view name) {
  if (name.starts_with('\\')) name.remove_prefix(1);
  return {platform::RootKeyFromName(path).value_or(platform::RootKey::CurrentUser), std::string(name)};
}

void EnableBackupPrivilege(platform::Privileges& privileges) {
  // Without the privilege every key save fails and says so in the log.
  (void)privileges.Enable(kBackupPrivilege);
}

std::expected<void, KeyChecksumError> RegistryKeyChecksum(platform::Registry& registry,
                                                          CHashManager& hasher,
                                                          const vtvitem& item,
                                                          const std::string& snapshotFile,
                                                          std::string& text) {
  auto snapshot = SaveSnapshot(registry, item, snapshotFile);
  if (!snapshot) return std::unexpected(KeyChecksumError{false, std::move(snapshot.error())});
  if (!BlankSnapshotHeader(snapshot->get()))
    return std::unexpected(KeyChecksumError{
        true, {platform::errc::kAccessDenied, "cannot blank the header of the snapshot '" + snapshotFile + "'"}});
  hasher.HashStream(snapshot->get(), text);
  return {};
}

bool SnapshotRegistryKey(VerificationContext& context, const vtvitem& item, std::string& text,
                         platform::Error* failure) {
  auto placed = context.snapshots != nullptr ? context.snapshots->File()
                                             : platform::Result<std::string>(kSnapshotFileName);
  const std::string snapshotFile = placed ? *placed : std::string();
  ReportLinkInPlace(context.log, snapshotFile);
  const auto checksum = placed ? RegistryKeyChecksum(context.registry, context.hasher, item, snapshotFile, text)
                               : std::unexpected(KeyChecksumError{false, placed.error()});
  if (checksum) return true;
  if (failure != nullptr) *failure = checksum.error().error;
  if (!checksum.error().saved) {
    ReportLinkInPlace(context.log, snapshotFile);
    context.log.Write("Unable to export regkey: " + ObjectDisplayName(item));
  }
  context.log.Write("Unable to check regkey checksum: " + ObjectDisplayName(item));
  return false;
}

ListObjects::ListObjects(const ObjectItems& items, const std::string& listPath) : items_(items), sequence_(items) {
  // The list's directory records stand among its entries; without them nothing more is
  // looked up or listed.
  if (items.Directories().empty()) return;
  names_.emplace(items);
  ownFiles_ = OwnFilesOfList(listPath);
}

platform::Result<ListCheckResult> LoadObjectList(VerificationContext& context, const std::string& listPath) {
  context.objectItems.clear();
  // At background priority the list is read on this thread alone: threads started for the
  // reading would not hold that priority where the system does not pass it on (Windows).
  const unsigned readers = context.background ? 1u : UsableWorkers(context.workers);
  // The bytes whose seal matched are the bytes parsed; a file swapped after the check
  // is never read.
  SealedFile sealed = ReadSealedFile(context.hasher, listPath, context.sealKey, kMaxSealedFileBytes,
                                     context.stopRequested, readers);
  if (sealed.stopped) return StoppedRun(context);
  if (const auto code = SealFailure(context, sealed, listPath)) return *code;

  std::vector<vtvitem> ignored;
  if (auto read = ReadObjectItems(std::move(sealed.content), context.objectItems,
                                  context.observer ? &ignored : nullptr, context.stopRequested, readers);
      !read) {
    context.objectItems.clear();
    if (read.error().code == kObjectListReadingStopped) return StoppedRun(context);
    read.error().message = listPath + ": " + read.error().message;
    return std::unexpected(read.error());
  }
  if (context.observer != nullptr) context.observer->ListRead(context.objectItems, ignored);
  if (context.listProblems != nullptr)
    context.listProblems->Sound(listPath, "Object list " + listPath + " verifies again.");
  context.hasher.AbortFlag = context.stopRequested != nullptr && *context.stopRequested;
  return ListCheckResult::Checked;
}

void CheckListedObjects(VerificationContext& context, const ListObjects& objects,
                        std::span<const std::size_t> positions) {
  EnableBackupPrivilege(context.privileges);
  CheckObjects(context, objects, positions);
}

platform::Result<ListCheckResult> CheckObjectList(VerificationContext& context, const std::string& listPath) {
  const auto background = BackgroundScope(context);
  const auto loaded = LoadObjectList(context, listPath);
  if (loaded && *loaded == ListCheckResult::Checked && !context.hasher.AbortFlag) {
    EnableBackupPrivilege(context.privileges);
    CheckObjects(context, ListObjects(context.objectItems, listPath), std::nullopt);
  }
  context.objectItems.clear();
  return loaded;
}

}  // namespace velmora
