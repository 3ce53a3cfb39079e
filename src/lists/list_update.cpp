#include "lists/list_update.h"

#include "checksum/hash_manager.h"

namespace velmora {

using platform::Fail;

std::vector<ObjectChange> UpdateObjectList(
    EntryMaker& maker, const ObjectItems& items, ObjectListText& out,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone) {
  std::vector<ObjectChange> changes;
  maker.MakeInOrder(
      items.size(), [&](std::size_t index) { return items[index]; },
      [&](std::size_t, const vtvitem& item, platform::Result<vtvitem>&& entry, std::string_view element) {
        std::uint64_t hashed = 0;
        if (entry) {
          if (entry->hash != item.hash) changes.push_back({ObjectChangeKind::Changed, item, {}, entry->hash});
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

}  // namespace velmora
