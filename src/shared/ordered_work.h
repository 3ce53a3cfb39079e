#pragma once
// RunInOrder: works out `count` items on a pool of threads and hands each result back
// on the calling thread in item order, so whatever the caller writes from the results
// comes out exactly as a one-thread run writes it.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// The most threads a run is given, however many are asked for.
inline constexpr unsigned kMaxWorkers = 256;

// How many items may be worked out ahead of the one the caller takes next, per worker:
// enough to keep every worker busy behind a slow item, few enough that the results held
// stay small whatever the count.
inline constexpr std::size_t kItemsAheadPerWorker = 64;

namespace ordered_work_detail {

// Waits until `ready()` holds, first `spins` times without sleeping, then on `word` (a
// C++20 atomic wait) until a change of it.
template <class Ready>
void WaitFor(const std::atomic<std::uint32_t>& word, int spins, Ready ready) {
  for (int spin = 0; spin < spins; ++spin) {
    if (ready()) return;
    std::this_thread::yield();
  }
  for (;;) {
    const std::uint32_t seen = word.load(std::memory_order_acquire);
    if (ready()) return;
    word.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace ordered_work_detail

// produce(index, worker) -> Result runs on worker `worker` (0 .. workers-1), each worker
// on a thread of its own, so a worker may use state of its own (a hash engine) without a
// lock. consume(index, Result&&) -> bool runs on the calling thread for index 0, 1, ...
// in turn; false stops the run: no further item is started, items in progress are
// finished and their results dropped, and RunInOrder returns once every worker ended.
// With one worker (or none) everything runs on the calling thread, item after item.
// Each worker thread first calls enterThread() and keeps what it returns until the thread
// ends (a scope that sets the thread's priority, say). Returns the number of items consumed.
template <class Result, class Produce, class Consume, class EnterThread = int (*)()>
std::size_t RunInOrder(std::size_t count, unsigned workers, Produce&& produce, Consume&& consume,
                       EnterThread enterThread = [] { return 0; }) {
  using ordered_work_detail::WaitFor;
  if (workers <= 1 || count <= 1) {
    for (std::size_t index = 0; index < count; ++index)
      if (!consume(index, produce(index, 0u))) return index + 1;
    return count;
  }
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, count));
  const std::size_t window = std::size_t{workers} * kItemsAheadPerWorker;
  const std::size_t wakeEvery = window / 4;

  // Slot i % window holds item i's result from its producer until the caller takes it;
  // an item is started only once the item `window` places before it has been taken, so
  // a slot never holds two results. Handing over is lock-free; a thread with nothing to
  // do sleeps on a word that the other side bumps.
  struct Slot {
    std::optional<Result> result;
    std::atomic<bool> ready{false};
  };
  const std::unique_ptr<Slot[]> slots(new Slot[window]);
  std::atomic<std::size_t> nextToStart{0};
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> stopped{false};
  std::atomic<std::uint32_t> resultPosted{0};  // bumped after a result is in its slot
  std::atomic<std::uint32_t> roomMade{0};      // bumped after a result was taken, or at the stop

  auto work = [&](unsigned worker) {
    [[maybe_unused]] const auto threadScope = enterThread();
    for (;;) {
      const std::size_t index = nextToStart.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      WaitFor(roomMade, 0, [&] {
        return stopped.load(std::memory_order_acquire) || index < consumed.load(std::memory_order_acquire) + window;
      });
      if (stopped.load(std::memory_order_acquire)) return;
      Slot& slot = slots[index % window];
      slot.result.emplace(produce(index, worker));
      slot.ready.store(true, std::memory_order_release);
      resultPosted.fetch_add(1, std::memory_order_release);
      resultPosted.notify_one();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (unsigned worker = 0; worker < workers; ++worker) pool.emplace_back(work, worker);

  std::size_t taken = 0;
  while (taken < count) {
    Slot& slot = slots[taken % window];
    // The next result is often a few microseconds away: worth a few turns before sleeping.
    WaitFor(resultPosted, 64, [&] { return slot.ready.load(std::memory_order_acquire); });
    Result result = std::move(*slot.result);
    slot.result.reset();
    slot.ready.store(false, std::memory_order_relaxed);
    consumed.store(++taken, std::memory_order_release);
    // Workers that wait for room are woken a quarter window at a time, not at every
    // result taken: each wake-up costs every sleeping worker a trip through the kernel.
    if (taken % wakeEvery == 0) {
      roomMade.fetch_add(1, std::memory_order_release);
      roomMade.notify_all();
    }
    if (!consume(taken - 1, std::move(result))) break;
  }
  stopped.store(true, std::memory_order_release);
  roomMade.fetch_add(1, std::memory_order_release);
  roomMade.notify_all();
  pool.clear();  // joins
  return taken;
}

}  // namespace velmora
