// SPDX-License-Identifier: Apache-2.0
#pragma once
// Making entries: each object's checksum computed exactly as the verification computes it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "checksum/hash_manager.h"
#include "lists/object_list.h"
#include "lists/snapshot_dir.h"
#include "platform/file_attributes.h"
#include "platform/privileges.h"
#include "platform/registry.h"
#include "platform/result.h"

namespace velmora {

// True for a slot 0..15 whose checksum text is never empty. Only these can be listed:
// the service ignores an entry with an empty hash.
bool SlotGivesChecksumText(std::int32_t slot);

// An object to make an entry of, with the attributes its entry is to record.
struct ObjectToList {
  vtvitem object;
  platform::FileAttributeSet attributes;
};

// Computes entries: a file is hashed where it is; a key is saved to a snapshot file in a
// private directory (PrivateSnapshotDir), never the service's "~registry.tmp". Enables the
// backup privilege that saving keys needs.
class EntryMaker {
 public:
  // MakeInOrder hashes files on `workers` threads side by side (1: on the calling thread).
  EntryMaker(platform::Registry& registry, platform::Privileges& privileges, unsigned workers = 1);
  EntryMaker(const EntryMaker&) = delete;
  EntryMaker& operator=(const EntryMaker&) = delete;

  // The object with check 1, hash, size and alg filled, and for a file the `attributes`
  // (those of the file whose bytes were hashed). kFileNotFound: the file or key does not
  // exist; any other error: it exists but cannot be read, or alg is a slot that gives no
  // checksum text.
  platform::Result<vtvitem> Make(const vtvitem& object, std::int16_t alg, platform::FileAttributeSet attributes = {});

  // Makes the entry of each object(0) .. object(count - 1), each with its own alg, and
  // hands it to done(index, object, entry, element) on the calling thread in index
  // order: what `done` sees is what Make called in turn gives, for any number of
  // workers, with the entry's list element as ObjectListText::Element gives it (empty
  // without an entry), rendered by the worker that made it. `object` is called from the
  // workers at once. Keys are made on the calling thread when their turn comes, since
  // they share the one snapshot file.
  using ObjectAt = std::function<ObjectToList(std::size_t index)>;
  using EntryDone = std::function<void(std::size_t index, const vtvitem& object, platform::Result<vtvitem>&& entry,
                                       std::string_view element)>;
  void MakeInOrder(std::size_t count, const ObjectAt& object, const EntryDone& done);

 private:
  platform::Result<vtvitem> MakeKey(vtvitem entry);

  platform::Registry& registry_;
  unsigned workers_;
  CHashManager hasher_;
  PrivateSnapshotDir snapshots_;
};

}  // namespace velmora
