#pragma once
// Making object lists: naming the objects to monitor, computing each entry's checksum
// exactly as the verification will, and writing the list so ReadObjectItems reads it back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/registry.h"
#include "platform/result.h"
#include "platform/system.h"
#include "service/object_list.h"
#include "shared/seal.h"

namespace velmora {

// "ROOT\SUB\KEY" (or a bare ROOT) where ROOT is a full hive name or one of HKLM, HKCU,
// HKCR, HKU, HKCC, in any case: an object with path = the full upper-case hive name and
// name = the sub-key path. nullopt for any other text.
std::optional<vtvitem> ParseKeyObject(std::string_view text);

// True for a slot 0..15 whose checksum text is never empty. Only these can be listed:
// the service ignores an entry with an empty hash.
bool SlotGivesChecksumText(std::int32_t slot);

// '*' matches any run of characters (separators included), '?' any one character.
bool GlobMatch(std::string_view pattern, std::string_view text);

// The file objects and problems found under the operands.
struct CollectedObjects {
  std::vector<vtvitem> objects;        // name, path and obj set; hash empty
  std::vector<std::string> problems;   // "what: why", one per object or folder left out
  std::vector<std::string> unreadableRoots;  // operands among the problems that give nothing at all
  std::vector<std::string> passedOver;  // "what: why" for what is deliberately not listed
};

// Turns PATH operands into objects, in operand order, each object once:
// - a registry key (ParseKeyObject) as it is;
// - a file (a link to one is followed) as an absolute path split into directory, ending
//   in its separator, and file name;
// - a directory: every regular file below it in byte order of the full path; links to
//   files are listed under their own name, links to directories are not followed, and
//   other kinds of file (pipes, devices, sockets) are skipped.
// A file or directory whose name (pattern without a separator) or full path (pattern
// with one) matches an exclude pattern is left out, directories with all they hold.
// `skipFiles` (the list being written and its seal) are never listed. A missing or
// unreadable operand (a file that cannot be opened, a directory that cannot be listed)
// is a problem and an unreadable root; a directory below that cannot be listed and an
// entry that cannot be examined (a path too long, say) are problems. Links to
// directories, links that lead nowhere, pipes, devices and sockets are passed over,
// each named with its reason, so nothing under an operand goes unmentioned.
CollectedObjects CollectObjects(const std::vector<std::string>& operands,
                                const std::vector<std::string>& excludes,
                                const std::vector<std::filesystem::path>& skipFiles);

// Computes entries: a file is hashed where it is; a key is saved to a snapshot file in a
// private directory that this object creates at its first key and removes, never the
// service's "~registry.tmp"; directories of killed runs older than an hour are removed
// then. Enables the backup privilege that saving keys needs.
class EntryMaker {
 public:
  EntryMaker(platform::Registry& registry, platform::Privileges& privileges);
  ~EntryMaker();
  EntryMaker(const EntryMaker&) = delete;
  EntryMaker& operator=(const EntryMaker&) = delete;

  // The object with check 1, hash, size and alg filled. kFileNotFound: the file or key
  // does not exist; any other error: it exists but cannot be read, or alg is a slot
  // that gives no checksum text.
  platform::Result<vtvitem> Make(const vtvitem& object, std::int16_t alg);

 private:
  platform::Status MakeSnapshotDir();

  platform::Registry& registry_;
  CHashManager hasher_;
  std::filesystem::path snapshotDir_;
};

// What re-baselining found for one object of the old list.
enum class ObjectChangeKind { Changed, Missing, Unreadable };
struct ObjectChange {
  ObjectChangeKind kind;
  vtvitem object;      // the entry as the old list held it
  std::string reason;  // Unreadable: why it could not be read; empty otherwise
};

// The list after re-baselining and what changed, in the old list's order.
struct ObjectListUpdate {
  std::vector<vtvitem> entries;
  std::vector<ObjectChange> changes;
};

// Re-baselines the object list `listBytes` (already checked against its seal): every
// entry the service verifies is recomputed with its own algorithm. A changed checksum
// is taken and reported; a missing object is dropped; an unreadable one keeps its old
// checksum; entries the service ignores (check 0, empty hash) are not carried over.
// `entryDone` (optional) hears of each entry done, with the number of entries to do and
// the bytes this one hashed. An error: the bytes are not an object list.
platform::Result<ObjectListUpdate> UpdateObjectList(
    EntryMaker& maker, std::string_view listBytes,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone = {});

// The list as UTF-8 XML with its declaration: one element per item holding check, hash,
// name, path, size, alg and obj (0 or 1); texts are converted from the ANSI code page.
std::string RenderObjectList(const std::vector<vtvitem>& items);

// Writes the rendered list to `listPath` and its seal with WriteSealedFile, under their
// lock; the second form for a caller that holds the list's lock already.
platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key);
platform::Status WriteSealedObjectList(const SealedFileLock& lock, const std::vector<vtvitem>& items,
                                       std::string_view key);

}  // namespace velmora
