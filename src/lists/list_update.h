#pragma once
// Writing and re-baselining sealed object lists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/entry_maker.h"
#include "lists/object_list.h"
#include "lists/object_list_text.h"
#include "platform/result.h"
#include "shared/seal.h"

namespace velmora {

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

// Writes the list to `listPath` and its seal with WriteSealedFile, under their lock.
platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key);
// Ends a list whose text went to `writer` as it was rendered: the rest of the text, then
// the seal and the renames. A failure is kAccessDenied, with its message.
platform::Status CommitObjectList(ObjectListText& text, SealedFileWriter& writer);

}  // namespace velmora
