#pragma once
// RunInOrder: works out `count` items on a pool of threads and hands each result back
// on the calling thread in item order, so whatever the caller writes from the results
// comes out exactly as a one-thread run writes it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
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

namespace ordered_work_detail {

// Where a thread with nothing to do sleeps until another changes what it waits for. The
// waker pays for the lock only when someone sleeps: a sleeper counts itself and checks
// its condition under the lock, and a waker changes the state before it reads the count
// (both sequentially consistent), so no wake-up is lost. (A mutex and condition variable
// rather than C++20 atomic waits, which can miss a wake-up where the platform has no
// futex, as with this compiler on Windows.)
class Doorbell {
 public:
  // Until `ready()` holds: first `spins` turns without sleeping, then asleep.
  template <class Ready>
  void WaitFor(int spins, Ready ready) {
    for (int spin = 0;; ++spin) {
      if (ready()) return;
      if (spin >= spins) break;
      std::this_thread::yield();
    }
    std::unique_lock lock(mutex_);
    sleepers_.fetch_add(1);
    while (!ready()) wake_.wait(lock);
    sleepers_.fetch_sub(1);
  }

  // After a change of what sleepers wait for.
  void Ring() {
    if (sleepers_.load() == 0) return;
    { const std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
};

}  // namespace ordered_work_detail

// produce(index, worker) -> Result runs on worker `worker` (0 .. workers-1), each worker
// on a thread of its own, so a worker may use state of its own (a hash engine) without a
// lock. consume(index, Result&&) -> bool runs on the calling thread for index 0, 1, ...
// in turn; false stops the run: no further item is started, items in progress are
// finished and their results dropped, and RunInOrder returns once every worker ended.
// With one worker (or none) everything runs on the calling thread, item after item.
// Each worker thread first calls enterThread() and keeps what it returns until the thread
// ends (a scope that sets the thread's priority, say). Returns the number of items consumed.
// kAheadPerWorker replaces kItemsAheadPerWorker for items whose results are large.
template <class Result, std::size_t kAheadPerWorker = kItemsAheadPerWorker, class Produce, class Consume,
          class EnterThread = int (*)()>
std::size_t RunInOrder(std::size_t count, unsigned workers, Produce&& produce, Consume&& consume,
                       EnterThread enterThread = [] { return 0; }) {
  static_assert(kAheadPerWorker > 0);
  if (workers <= 1 || count <= 1) {
    for (std::size_t index = 0; index < count; ++index)
      if (!consume(index, produce(index, 0u))) return index + 1;
    return count;
  }
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, count));
  const std::size_t window = std::size_t{workers} * kAheadPerWorker;
  const std::size_t wakeEvery = std::max<std::size_t>(1, window / 4);

  // Slot i % window holds item i's result from its producer until the caller takes it;
  // an item is started only once the item `window` places before it has been taken, so
  // a slot never holds two results. Handing over is lock-free; a thread with nothing to
  // do sleeps at a doorbell that the other side rings.
  struct Slot {
    std::optional<Result> result;
    std::atomic<bool> ready{false};
  };
  const std::unique_ptr<Slot[]> slots(new Slot[window]);
  std::atomic<std::size_t> nextToStart{0};
  std::atomic<std::size_t> consumed{0};
  std::atomic<bool> stopped{false};
  ordered_work_detail::Doorbell resultPosted;  // rung after a result is in its slot
  ordered_work_detail::Doorbell roomMade;      // rung after results were taken, and at the stop

  auto work = [&](unsigned worker) {
    [[maybe_unused]] const auto threadScope = enterThread();
    for (;;) {
      const std::size_t index = nextToStart.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      roomMade.WaitFor(0, [&] { return stopped.load() || index < consumed.load() + window; });
      if (stopped.load()) return;
      Slot& slot = slots[index % window];
      slot.result.emplace(produce(index, worker));
      slot.ready.store(true);
      resultPosted.Ring();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (unsigned worker = 0; worker < workers; ++worker) pool.emplace_back(work, worker);

  std::size_t taken = 0;
  while (taken < count) {
    Slot& slot = slots[taken % window];
    // The next result is often a few microseconds away: worth a few turns before sleeping.
    resultPosted.WaitFor(64, [&] { return slot.ready.load(); });
    Result result = std::move(*slot.result);
    slot.result.reset();
    slot.ready.store(false, std::memory_order_relaxed);
    consumed.store(++taken);
    // Workers that wait for room are woken a quarter window at a time, not at every
    // result taken: each wake-up costs every sleeping worker a trip through the kernel.
    if (taken % wakeEvery == 0) roomMade.Ring();
    if (!consume(taken - 1, std::move(result))) break;
  }
  stopped.store(true);
  roomMade.Ring();
  pool.clear();  // joins
  return taken;
}

}  // namespace velmora
