#pragma once
// RunInOrder: works out `count` items on a pool of threads and hands each result back
// on the calling thread in item order, so whatever the caller writes from the results
// comes out exactly as a one-thread run writes it.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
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
  if (workers <= 1 || count <= 1) {
    for (std::size_t index = 0; index < count; ++index)
      if (!consume(index, produce(index, 0u))) return index + 1;
    return count;
  }
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, count));
  const std::size_t window = std::size_t{workers} * kItemsAheadPerWorker;
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable resultReady;
  std::condition_variable roomAhead;
  std::size_t nextToStart = 0;
  std::size_t nextToConsume = 0;
  bool stopped = false;

  auto work = [&](unsigned worker) {
    [[maybe_unused]] const auto threadScope = enterThread();
    std::unique_lock lock(mutex);
    for (;;) {
      roomAhead.wait(lock, [&] { return stopped || nextToStart >= count || nextToStart < nextToConsume + window; });
      if (stopped || nextToStart >= count) return;
      const std::size_t index = nextToStart++;
      lock.unlock();
      Result result = produce(index, worker);
      lock.lock();
      slots[index % window].emplace(std::move(result));
      if (index == nextToConsume) resultReady.notify_one();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (unsigned worker = 0; worker < workers; ++worker) pool.emplace_back(work, worker);

  std::size_t consumed = 0;
  for (; consumed < count; ++consumed) {
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex);
      std::optional<Result>& slot = slots[consumed % window];
      resultReady.wait(lock, [&] { return slot.has_value(); });
      result = std::move(slot);
      slot.reset();
      nextToConsume = consumed + 1;
    }
    roomAhead.notify_all();
    if (!consume(consumed, std::move(*result))) {
      ++consumed;
      break;
    }
  }
  {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  roomAhead.notify_all();
  pool.clear();  // joins
  return consumed;
}

}  // namespace velmora
