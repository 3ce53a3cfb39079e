// SPDX-License-Identifier: Apache-2.0
#pragma once
// Making and re-baselining sealed object lists, each as one transaction under the list's
// lock: the old pair of list and seal stays until the new one is whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/attributes.h"
#include "lists/entry_maker.h"
#include "lists/object_collection.h"
#include "lists/object_list.h"
#include "lists/object_list_text.h"
#include "platform/privileges.h"
#include "platform/registry.h"
#include "platform/result.h"
#include "shared/seal.h"

namespace velmora {

// What re-baselining found for one object of the old list; an object whose content and
// attributes both changed has a change of each kind.
enum class ObjectChangeKind { Changed, Missing, Unreadable, AttributesChanged };
struct ObjectChange {
  ObjectChangeKind kind;
  vtvitem object;      // the entry as the old list held it
  std::string reason;  // Unreadable: why it could not be read; empty otherwise
  std::string actual;  // Changed: the checksum found now; empty otherwise
  std::vector<AttributeChange> attributes = {};  // AttributesChanged: what changed
};

// Re-baselines the entries of an object list (read from bytes checked against their
// seal): every entry the service verifies is recomputed with its own algorithm and added
// to `out` in the list's order, with `attributes` (default: those the entry records,
// ComparedAttributes). A changed checksum or attribute is taken and reported; a missing
// object is dropped; an unreadable one keeps its old checksum; entries the service
// ignores are not in `items`, so they are not carried over. `entryDone` (optional) hears
// of each entry done, with the number of entries to do and the bytes this one hashed.
// Gives the changes, in the list's order.
std::vector<ObjectChange> UpdateObjectList(
    EntryMaker& maker, const ObjectItems& items, ObjectListText& out,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone = {},
    const std::optional<platform::FileAttributeSet>& attributes = std::nullopt);

// Writes the list to `listPath` and its seal with WriteSealedFile, under their lock.
platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key);
// Ends a list whose text went to `writer` as it was rendered: the rest of the text, then
// the seal and the renames. A failure is kAccessDenied, with its message.
platform::Status CommitObjectList(ObjectListText& text, SealedFileWriter& writer);

// Hears how making or updating a list goes, on the calling thread, as it goes.
class ListWorkObserver {
 public:
  virtual ~ListWorkObserver() = default;
  // What collecting the roots found and left out, before any object is hashed.
  virtual void Collected(const CollectedObjects& collected) = 0;
  // How many objects are to be hashed; then each one made, with the bytes it hashed.
  virtual void Hashing(std::size_t objects) = 0;
  virtual void EntryMade(std::uint64_t bytesHashed) = 0;
  // An object to be listed that could not be read, so is left out of the list.
  virtual void LeftOut(const vtvitem& object, const platform::Error& why) = 0;
};

// What the objects under some roots are to give: every object under `roots` (as
// CollectObjects finds them, `excludes` applied), hashed on `workers` threads.
struct ListRoots {
  std::vector<std::string> roots;
  std::vector<std::string> excludes;
  unsigned workers = 1;
};

// A new list of the objects under the roots, each hashed with `alg`, sealed with `key`.
struct ListMaking {
  std::string list;  // absolute
  std::string_view key;
  std::int16_t alg = 0;
  platform::FileAttributeSet attributes;  // of every file and directory
  ListRoots from;
  bool replace = false;    // an existing list is replaced, its baseline lost
  bool keepGoing = false;  // a root that gives nothing is passed over, not the end of the run
};

enum class ListMakingOutcome {
  Written,         // the list holds every object that could be read
  Exists,          // the list exists and was not to be replaced: nothing written
  RootUnreadable,  // some root gives nothing (without keepGoing): nothing written
  NotWritten,      // the lock, the staged list or its seal failed: nothing written
};
struct ListMakingResult {
  ListMakingOutcome outcome = ListMakingOutcome::NotWritten;
  std::vector<std::string> unreadableRoots;  // RootUnreadable: the roots that gave nothing
  std::string problem;                       // NotWritten: what failed, naming the file and why
  bool leftOut = false;                      // some object or folder under a root is not listed
  std::size_t entryCount = 0;                // Written: the objects the list holds
};

// Makes the list: under its lock, the roots collected, every object hashed and its entry
// rendered into the staged list as it comes, then the seal and the renames.
ListMakingResult MakeSealedList(platform::Registry& registry, platform::Privileges& privileges,
                                const ListMaking& making, ListWorkObserver& observer);

// A list re-baselined: its seal must match `key`; every entry it verifies is recomputed
// with its own algorithm (UpdateObjectList), and objects under the roots that it lacks are
// added, hashed with `alg` (default: the one algorithm all its entries use).
struct ListUpdate {
  std::string list;
  std::string_view key;
  std::optional<std::int16_t> alg;
  // The attributes of every entry and directory; default: those the list records.
  std::optional<platform::FileAttributeSet> attributes;
  ListRoots from;  // no roots: no object is added
  // Read and hash only: no lock taken, nothing settled or written, so that it may run
  // beside a writer and promises nothing it does not keep.
  bool dryRun = false;
};

enum class ListUpdateOutcome {
  Updated,          // rewritten and resealed (with dryRun: would be)
  NotLocked,        // the list's lock could not be taken
  ListUnreadable,   // the list cannot be read
  SealRefused,      // its seal file does not serve or its seal does not match
  ListUnparsable,   // it is no object list
  RootUnreadable,   // some root gives nothing
  AlgorithmNeeded,  // objects are to be added, and its entries use several algorithms
  NotWritten,       // the staged list or its seal failed; the old pair stays
};
struct ListUpdateResult {
  ListUpdateOutcome outcome = ListUpdateOutcome::NotWritten;
  SealResult seal = SealResult::Unreadable;  // the old list's seal, as far as it was read
  std::string problem;  // for every outcome but Updated, RootUnreadable and AlgorithmNeeded
  std::vector<std::string> unreadableRoots;  // RootUnreadable
  std::vector<ObjectChange> changes;         // of the old entries, in list order
  std::vector<vtvitem> added;                // the entries of the objects added, in order
  std::size_t entryCount = 0;                // of the new list
  platform::FileAttributeSet attributes;     // those the new list records
  bool leftOut = false;                      // some object under a root is not listed
};

ListUpdateResult UpdateSealedList(platform::Registry& registry, platform::Privileges& privileges,
                                  const ListUpdate& update, ListWorkObserver& observer);

}  // namespace velmora
