// SPDX-License-Identifier: Apache-2.0
#include "lists/list_transactions.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "checksum/hash_manager.h"
#include "lists/new_objects.h"
#include "lists/object_names.h"
#include "platform/file_probe.h"

namespace velmora {

using platform::Fail;

std::vector<ObjectChange> UpdateObjectList(
    EntryMaker& maker, const ObjectItems& items, ObjectListText& out,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone,
    const std::optional<platform::FileAttributeSet>& attributes) {
  std::vector<ObjectChange> changes;
  const auto attributesOf = [&](const vtvitem& item) {
    if (item.obj) return platform::FileAttributeSet{};
    return attributes.value_or(ComparedAttributes(items.RecordedAttributes(), item.attributes));
  };
  maker.MakeInOrder(
      items.size(),
      [&](std::size_t index) {
        vtvitem item = items[index];
        item.attributes = items.AttributesAt(index);
        const platform::FileAttributeSet set = attributesOf(item);
        return ObjectToList{std::move(item), set};
      },
      [&](std::size_t, const vtvitem& item, platform::Result<vtvitem>&& entry, std::string_view element) {
        std::uint64_t hashed = 0;
        if (entry) {
          if (entry->hash != item.hash) changes.push_back({ObjectChangeKind::Changed, item, {}, entry->hash});
          auto changed = ChangedAttributes(attributesOf(item), item.attributes, entry->attributes);
          if (!changed.empty()) changes.push_back({ObjectChangeKind::AttributesChanged, item, {}, {}, std::move(changed)});
          hashed = static_cast<std::uint64_t>(entry->size);
          out.AddRendered(element);
        } else if (entry.error().code == platform::errc::kFileNotFound) {
          changes.push_back({ObjectChangeKind::Missing, item, {}, {}});
        } else {
          changes.push_back({ObjectChangeKind::Unreadable, item, std::move(entry.error().message), {}});
          out.Add(item);
        }
        if (entryDone) entryDone(items.size(), hashed);
      });
  return changes;
}

namespace {

platform::Status ListWritten(const WriteSealedFileResult& written) {
  if (written.outcome != WriteSealedFileOutcome::Written) return Fail(platform::errc::kAccessDenied, written.message);
  return {};
}

}  // namespace

platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key) {
  CHashManager hasher;
  return ListWritten(WriteSealedFile(hasher, listPath, RenderObjectList(items), key));
}

platform::Status CommitObjectList(ObjectListText& text, SealedFileWriter& writer) {
  if (auto rest = text.Finish(); !rest) return Fail(platform::errc::kAccessDenied, rest.error().message);
  return ListWritten(writer.Commit());
}

namespace {

CollectedObjects Collect(const ListRoots& from, const std::string& list, ListWorkObserver& observer) {
  CollectedObjects collected = CollectObjects(from.roots, from.excludes, OwnFilesOfList(list), from.workers);
  observer.Collected(collected);
  return collected;
}

// Adds the entries of `objects`, each hashed with `alg`, to `text` in order; what cannot
// be read is told to the observer and left out. `keep` (optional) takes each entry made.
// Gives the keys among them that could not be read: each was named as a root of its own.
std::vector<std::string> AddEntries(EntryMaker& maker, const ObjectNames& objects, std::int16_t alg,
                                    platform::FileAttributeSet attributes, ObjectListText& text,
                                    ListWorkObserver& observer, bool& leftOut,
                                    const std::function<void(vtvitem&&)>& keep = {}) {
  std::vector<std::string> unreadableKeys;
  maker.MakeInOrder(
      objects.size(),
      [&](std::size_t index) {
        vtvitem object = objects[index];
        object.alg = alg;
        const platform::FileAttributeSet set = object.obj ? platform::FileAttributeSet{} : attributes;
        return ObjectToList{std::move(object), set};
      },
      [&](std::size_t, const vtvitem& object, platform::Result<vtvitem>&& entry, std::string_view element) {
        if (entry) {
          text.AddRendered(element);
          observer.EntryMade(static_cast<std::uint64_t>(entry->size));
          if (keep) keep(std::move(*entry));
          return;
        }
        observer.LeftOut(object, entry.error());
        observer.EntryMade(0);
        leftOut = true;
        if (object.obj) unreadableKeys.push_back(ObjectDisplayName(object));
      });
  return unreadableKeys;
}

// Files by full path and keys by their name: the same object however it was found.
std::string Identity(const vtvitem& item) { return (item.obj ? "K" : "F") + ObjectDisplayName(item); }

// The objects of `collected` that `items` does not hold, in their order.
ObjectNames NotListed(const CollectedObjects& collected, const ObjectItems& items) {
  std::set<std::string> listed;
  for (const vtvitem& item : items) listed.insert(Identity(item));
  ObjectNames missing;
  for (std::size_t index = 0; index < collected.objects.size(); ++index) {
    const vtvitem object = collected.objects[index];
    if (!listed.contains(Identity(object))) missing.Add(object.path + object.name, object.path.size(), object.obj);
  }
  return missing;
}

// The records of the directories, each with its `attributes` as they are now (a
// directory that cannot be looked at keeps those it had).
void AddDirectories(std::vector<ListedDirectory>& directories, platform::FileAttributeSet attributes,
                    ObjectListText& text) {
  for (ListedDirectory& directory : directories) {
    if (!attributes.Empty())
      if (auto values = platform::ReadFileAttributes(directory.path, DirectoryAttributes(attributes), AttributeDigest()))
        directory.attributes = std::move(*values);
    text.AddDirectory(directory);
  }
}

// Whether any of `count` objects is a file, `isKey(index)` telling the keys.
template <class IsKey>
bool AnyFile(std::size_t count, IsKey&& isKey) {
  for (std::size_t index = 0; index < count; ++index)
    if (!isKey(index)) return true;
  return false;
}

// Whether a list of these objects and directories records any file's attributes (a list
// of registry keys records none).
template <class Directories>
bool NamesFiles(const ObjectNames& objects, const Directories& directories) {
  return !directories.empty() || AnyFile(objects.size(), [&](std::size_t index) { return objects.IsKey(index); });
}

bool HasFileEntry(const ObjectItems& items) {
  return AnyFile(items.size(), [&](std::size_t index) { return items.IsKeyAt(index); });
}

// The algorithm for added objects: the one asked for, else the one all entries use.
std::optional<std::int16_t> AdditionAlgorithm(const std::optional<std::int16_t>& asked, const ObjectItems& items) {
  if (asked) return asked;
  if (items.empty()) return std::nullopt;
  const std::int16_t first = items[0].alg;
  if (!SlotGivesChecksumText(first)) return std::nullopt;
  const bool shared = std::ranges::all_of(items, [&](const vtvitem& item) { return item.alg == first; });
  return shared ? std::optional(first) : std::nullopt;
}

// The directory records of a re-baselined list, and the files that appeared under the old
// ones, added to `newObjects` (which then holds each object once, in byte order). A
// recorded directory that is gone is dropped, one that cannot be listed now is kept; a
// directory that appeared under one is recorded with its excludes. `directories` holds
// those found under the roots of this run, which stand as they are; the result is in
// byte order of the path, each once.
void RenewDirectories(const ObjectItems& items, const std::string& list, ObjectNames& newObjects,
                      std::vector<ListedDirectory>& directories) {
  const ListedNames names(items);
  const std::vector<std::filesystem::path> ownFiles = OwnFilesOfList(list);
  for (const ListedDirectory& record : items.Directories()) {
    auto appeared = FindAppeared(record, names, ownFiles);
    if (!appeared && appeared.error().code == platform::errc::kPathNotFound) continue;
    directories.push_back({record.path, record.excludes, record.attributes});
    if (!appeared) continue;
    for (const std::string& file : appeared->files) newObjects.Add(file, PathLengthOf(file), false);
    for (const std::string& directory : appeared->directories) directories.push_back({directory, record.excludes});
  }
  newObjects.SortFrom(0);
  newObjects.DropRepeats();
  // The first of a path stands: those of this run's roots came first.
  std::ranges::stable_sort(directories, {}, &ListedDirectory::path);
  const auto repeats = std::ranges::unique(directories, {}, &ListedDirectory::path);
  directories.erase(repeats.begin(), repeats.end());
}

}  // namespace

ListMakingResult MakeSealedList(platform::Registry& registry, platform::Privileges& privileges,
                                const ListMaking& making, ListWorkObserver& observer) {
  ListMakingResult result;
  const auto failed = [&](std::string problem) {
    result.outcome = ListMakingOutcome::NotWritten;
    result.problem = std::move(problem);
    return result;
  };
  // Held from the existence check to the write, so no list appears unseen in between.
  const auto lock = LockSealedFile(making.list, making.key);
  if (!lock) return failed(lock.error().message);
  std::error_code error;
  if (!making.replace && std::filesystem::exists(std::filesystem::symlink_status(making.list, error))) {
    result.outcome = ListMakingOutcome::Exists;
    return result;
  }
  const CollectedObjects collected = Collect(making.from, making.list, observer);
  if (!collected.unreadableRoots.empty() && !making.keepGoing) {
    result.outcome = ListMakingOutcome::RootUnreadable;
    result.unreadableRoots = collected.unreadableRoots;
    return result;
  }
  result.leftOut = !collected.problems.empty();

  // The text goes to the staged list as the entries come; dropped unfinished, it is removed.
  auto writer = SealedFileWriter::Begin(*lock, making.key);
  if (!writer) return failed(writer.error().message);
  ObjectListText text([&](std::string_view piece) { return writer->Append(piece); });
  if (!making.attributes.Empty() && NamesFiles(collected.objects, collected.directories))
    text.AddAttributeSet(making.attributes);
  std::vector<ListedDirectory> directories;
  for (const std::string& directory : collected.directories) directories.push_back({directory, making.from.excludes});
  AddDirectories(directories, making.attributes, text);
  EntryMaker maker(registry, privileges, making.from.workers);
  observer.Hashing(collected.objects.size());
  auto unreadableKeys =
      AddEntries(maker, collected.objects, making.alg, making.attributes, text, observer, result.leftOut);
  if (!unreadableKeys.empty() && !making.keepGoing) {
    result.outcome = ListMakingOutcome::RootUnreadable;
    result.unreadableRoots = std::move(unreadableKeys);
    return result;
  }
  if (auto written = CommitObjectList(text, *writer); !written) return failed(written.error().message);
  result.outcome = ListMakingOutcome::Written;
  result.entryCount = text.EntryCount();
  return result;
}

ListUpdateResult UpdateSealedList(platform::Registry& registry, platform::Privileges& privileges,
                                  const ListUpdate& update, ListWorkObserver& observer) {
  ListUpdateResult result;
  const auto ended = [&](ListUpdateOutcome outcome, std::string problem = {}) {
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
  };
  // Held from reading the list to writing it, so no concurrent change is lost.
  std::optional<SealedFileLock> lock;
  if (!update.dryRun) {
    auto taken = LockSealedFile(update.list, update.key);
    if (!taken) return ended(ListUpdateOutcome::NotLocked, taken.error().message);
    lock.emplace(std::move(*taken));
  }
  CHashManager hasher;
  SealedFile sealed = ReadSealedFile(hasher, update.list, update.key, kMaxSealedFileBytes, nullptr, update.from.workers);
  if (!sealed.fileRead) {
    result.seal = SealResult::Mismatch;
    const platform::Status readable = platform::ProbeReadable(update.list);
    return ended(ListUpdateOutcome::ListUnreadable, readable ? "cannot read " + update.list : readable.error().message);
  }
  result.seal = sealed.result;
  if (!sealed.Matches()) return ended(ListUpdateOutcome::SealRefused);

  ObjectItems items;
  if (auto read = ReadObjectItems(std::move(sealed.content), items, nullptr, nullptr, update.from.workers); !read)
    return ended(ListUpdateOutcome::ListUnparsable, update.list + ": " + read.error().message);

  ObjectNames newObjects;
  std::vector<ListedDirectory> directories;
  if (!update.from.roots.empty()) {
    const CollectedObjects collected = Collect(update.from, update.list, observer);
    if (!collected.unreadableRoots.empty()) {
      result.unreadableRoots = collected.unreadableRoots;
      return ended(ListUpdateOutcome::RootUnreadable);
    }
    result.leftOut = !collected.problems.empty();
    newObjects = NotListed(collected, items);
    for (const std::string& directory : collected.directories) directories.push_back({directory, update.from.excludes});
  }
  if (!items.Directories().empty()) RenewDirectories(items, update.list, newObjects, directories);
  const auto alg = AdditionAlgorithm(update.alg, items);
  if (!newObjects.empty() && !alg) return ended(ListUpdateOutcome::AlgorithmNeeded);

  // The new text goes to the staged list as the entries come (a dry run keeps none of
  // it), so the old list and the new one are never both in memory.
  std::optional<SealedFileWriter> writer;
  if (lock) {
    auto begun = SealedFileWriter::Begin(*lock, update.key);
    if (!begun) return ended(ListUpdateOutcome::NotWritten, begun.error().message);
    writer.emplace(std::move(*begun));
  }
  ObjectListText text([&](std::string_view piece) { return writer ? writer->Append(piece) : platform::Status{}; });
  // New files and the directories take the attributes asked for, else those the list records.
  const platform::FileAttributeSet attributes =
      update.attributes.value_or(items.RecordedAttributes().value_or(platform::FileAttributeSet{}));
  if (!attributes.Empty() && (NamesFiles(newObjects, directories) || HasFileEntry(items))) {
    text.AddAttributeSet(attributes);
    result.attributes = attributes;
  }
  AddDirectories(directories, attributes, text);
  EntryMaker maker(registry, privileges, update.from.workers);
  observer.Hashing(items.size() + newObjects.size());
  result.changes = UpdateObjectList(
      maker, items, text, [&](std::size_t, std::uint64_t bytes) { observer.EntryMade(bytes); }, update.attributes);
  AddEntries(maker, newObjects, alg.value_or(0), attributes, text, observer, result.leftOut,
             [&](vtvitem&& entry) { result.added.push_back(std::move(entry)); });
  result.entryCount = text.EntryCount();
  if (writer) {
    if (auto written = CommitObjectList(text, *writer); !written)
      return ended(ListUpdateOutcome::NotWritten, written.error().message);
  }
  return ended(ListUpdateOutcome::Updated);
}

}  // namespace velmora
