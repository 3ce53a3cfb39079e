#pragma once
// Making object lists: naming the objects to monitor, computing each entry's checksum
// exactly as the verification will, and writing the list so ReadObjectItems reads it back.
#include <cstddef>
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
#include "platform/privileges.h"
#include "lists/object_list.h"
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

// Objects named compactly: every name in one buffer, handed out as vtvitem values (name,
// path and obj set; hash empty) by index, in the order they were added.
class ObjectNames {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  vtvitem operator[](std::size_t index) const;

  // `text` is the path followed by the name; the path is its first `pathLength` bytes.
  void Add(std::string_view text, std::size_t pathLength, bool obj);
  // Sorts the objects from `first` on in byte order of path + name.
  void SortFrom(std::size_t first);
  // Adds the objects of the runs, each sorted, behind these, merged into one sorted run.
  void AppendMerged(const std::vector<ObjectNames>& sortedRuns);
  // Keeps the first of each object named more than once, the rest in their order.
  void DropRepeats();

 private:
  struct Entry {
    std::uint64_t offset;  // of path + name in text_
    std::uint32_t pathLength;
    std::uint32_t nameLength;
    bool obj;
  };
  bool Before(const Entry& a, const Entry& b) const;
  std::string_view Text(const Entry& entry) const { return {text_.data() + entry.offset, entry.pathLength + entry.nameLength}; }
  std::string text_;
  std::vector<Entry> entries_;
};

// The file objects and problems found under the operands.
struct CollectedObjects {
  ObjectNames objects;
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
// each named with its reason, so nothing under an operand goes unmentioned; the problems
// and passed-over entries under a directory operand are in byte order. Directories are
// listed on up to `workers` threads; the result is the same for any number.
CollectedObjects CollectObjects(const std::vector<std::string>& operands,
                                const std::vector<std::string>& excludes,
                                const std::vector<std::filesystem::path>& skipFiles, unsigned workers = 1);

// Computes entries: a file is hashed where it is; a key is saved to a snapshot file in a
// private directory that this object creates at its first key and removes, never the
// service's "~registry.tmp"; directories of killed runs older than an hour are removed
// then. Enables the backup privilege that saving keys needs.
class EntryMaker {
 public:
  // MakeInOrder hashes files on `workers` threads side by side (1: on the calling thread).
  EntryMaker(platform::Registry& registry, platform::Privileges& privileges, unsigned workers = 1);
  ~EntryMaker();
  EntryMaker(const EntryMaker&) = delete;
  EntryMaker& operator=(const EntryMaker&) = delete;

  // The object with check 1, hash, size and alg filled. kFileNotFound: the file or key
  // does not exist; any other error: it exists but cannot be read, or alg is a slot
  // that gives no checksum text.
  platform::Result<vtvitem> Make(const vtvitem& object, std::int16_t alg);

  // Makes the entry of each object(0) .. object(count - 1), each with its own alg, and
  // hands it to done(index, object, entry, element) on the calling thread in index
  // order: what `done` sees is what Make called in turn gives, for any number of
  // workers, with the entry's list element as ObjectListText::Element gives it (empty
  // without an entry), rendered by the worker that made it. `object` is called from the
  // workers at once. Keys are made on the calling thread when their turn comes, since
  // they share the one snapshot file.
  using ObjectAt = std::function<vtvitem(std::size_t index)>;
  using EntryDone = std::function<void(std::size_t index, const vtvitem& object, platform::Result<vtvitem>&& entry,
                                       std::string_view element)>;
  void MakeInOrder(std::size_t count, const ObjectAt& object, const EntryDone& done);

 private:
  platform::Status MakeSnapshotDir();
  platform::Result<vtvitem> MakeKey(vtvitem entry);

  platform::Registry& registry_;
  unsigned workers_;
  CHashManager hasher_;
  std::filesystem::path snapshotDir_;
};

// The text of an object list, rendered one entry at a time as UTF-8 XML with its
// declaration: one element per item holding check, hash, name, path, size, alg and obj
// (0 or 1); texts are converted from the ANSI code page. The same bytes for the same
// entries however they are added. The text goes to `sink` in pieces of about a MiB as it
// grows, so a long list is never held whole.
class ObjectListText {
 public:
  using Sink = std::function<platform::Status(std::string_view piece)>;
  explicit ObjectListText(Sink sink) : sink_(std::move(sink)) {}
  void Add(const vtvitem& item);
  // Adds an element that Element gave (on another thread, say).
  void AddRendered(std::string_view element);
  // The item's element, as Add adds it.
  static std::string Element(const vtvitem& item);
  std::size_t EntryCount() const { return count_; }
  // Hands the rest of the text to the sink. Nothing when the sink took every piece, else
  // its first failure, after which it was handed nothing more. This object is then spent.
  platform::Status Finish();

 private:
  // Appends the item's element to `out`.
  static void Render(const vtvitem& item, std::string& out);
  void BeginElement();
  void EndElement();
  void Hand();

  Sink sink_;
  std::string text_;  // rendered and not yet handed over
  std::size_t count_ = 0;
  platform::Status handed_;
};

// What re-baselining found for one object of the old list.
enum class ObjectChangeKind { Changed, Missing, Unreadable };
struct ObjectChange {
  ObjectChangeKind kind;
  vtvitem object;      // the entry as the old list held it
  std::string reason;  // Unreadable: why it could not be read; empty otherwise
  std::string actual;  // Changed: the checksum found now; empty otherwise
};

// Re-baselines the entries of an object list (read from bytes checked against their
// seal): every entry the service verifies is recomputed with its own algorithm and added
// to `out` in the list's order. A changed checksum is taken and reported; a missing
// object is dropped; an unreadable one keeps its old checksum; entries the service
// ignores are not in `items`, so they are not carried over. `entryDone` (optional) hears
// of each entry done, with the number of entries to do and the bytes this one hashed.
// Gives the changes, in the list's order.
std::vector<ObjectChange> UpdateObjectList(
    EntryMaker& maker, const ObjectItems& items, ObjectListText& out,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone = {});

// The text of a list of these entries, as ObjectListText renders it.
std::string RenderObjectList(const std::vector<vtvitem>& items);

// Writes the list to `listPath` and its seal with WriteSealedFile, under their lock.
platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key);
// Ends a list whose text went to `writer` as it was rendered: the rest of the text, then
// the seal and the renames. A failure is kAccessDenied, with its message.
platform::Status CommitObjectList(ObjectListText& text, SealedFileWriter& writer);

}  // namespace velmora
