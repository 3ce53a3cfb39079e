// SPDX-License-Identifier: Apache-2.0
#pragma once
// HashInOrder: how every run over the objects of a list hashes them. Files are hashed on
// workers, side by side in vector lanes where the algorithm allows, each worker with an
// engine and a table of open files of its own; the results come back on the calling
// thread in item order, so that what is written from them is the same for any number of
// workers.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/side_by_side.h"
#include "platform/background_work.h"
#include "platform/input_file.h"
#include "shared/ordered_work.h"

namespace velmora {

// What a worker makes of an item as it begins it: `file`, open for hashing with `slot`,
// while the item waits for its checksum; or no file, and the item is handed on as it is
// (finished, or left for the calling thread, as registry keys are).
template <class Item>
struct HashStart {
  Item item;
  std::optional<platform::InputFile> file;
  std::int32_t slot = 0;
};

// How a run hashes.
struct HashingRun {
  unsigned workers = 1;
  // When given, every worker's engine stops at its next read once this flag is raised.
  const std::atomic<bool>* abortFlag = nullptr;
  // Every worker at background priority (platform::BackgroundWork); the calling thread
  // is the caller's to set.
  bool background = false;
};

// Works out items 0 .. count-1 and hands each to take(index, Item&&) -> bool on the
// calling thread in index order; false stops the run. On the workers, start(index) ->
// HashStart<Item> begins an item (a worker holds several begun at once); once an item's
// file is hashed, hashed(Item&, std::string text) gives it its checksum text on the
// worker that hashed it. With one worker everything runs on the calling thread.
template <class Item, class Start, class Hashed, class Take>
void HashInOrder(std::size_t count, const HashingRun& run, Start&& start, Hashed&& hashed, Take&& take) {
  const unsigned workers = UsableWorkers(run.workers);
  std::vector<CHashManager> engines(workers);
  if (run.abortFlag != nullptr)
    for (CHashManager& engine : engines) engine.FollowAbortFlag(*run.abortFlag);
  RunInOrderTaking<Item>(
      count, workers,
      [&](unsigned worker, auto& hand) {
        // Items whose files are being hashed; a worker holds no more than its lanes take.
        std::vector<std::pair<std::size_t, Item>> inHand;
        HashSideBySide(
            engines[worker],
            [&](bool mayWait) -> std::optional<QueuedInput> {
              while (const auto index = hand.Take(mayWait)) {
                HashStart<Item> begun = start(*index);
                if (begun.file) {
                  inHand.emplace_back(*index, std::move(begun.item));
                  return QueuedInput{std::move(*begun.file), begun.slot, *index};
                }
                hand.Post(*index, std::move(begun.item));
              }
              return std::nullopt;
            },
            [&](std::size_t index, std::string text) {
              const auto held = std::ranges::find(inHand, index, &std::pair<std::size_t, Item>::first);
              Item item = std::move(held->second);
              inHand.erase(held);
              hashed(item, std::move(text));
              hand.Post(index, std::move(item));
            });
      },
      std::forward<Take>(take),
      [&run] {
        platform::UseOwnFileTable();
        return run.background ? std::make_unique<platform::BackgroundWork>() : nullptr;
      });
}

}  // namespace velmora
