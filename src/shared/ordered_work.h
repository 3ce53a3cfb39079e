// SPDX-License-Identifier: Apache-2.0
#pragma once
// RunInOrder: works out `count` items on a pool of threads and hands each result back
// on the calling thread in item order, so whatever the caller writes from the results
// comes out exactly as a one-thread run writes it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// The most threads a run is given, however many are asked for.
inline constexpr unsigned kMaxWorkers = 256;

// The threads a run is given when `asked` for some: at least one, at most kMaxWorkers.
constexpr unsigned UsableWorkers(std::uint64_t asked) {
  return static_cast<unsigned>(std::clamp<std::uint64_t>(asked, 1, kMaxWorkers));
}

// How many items may be worked out ahead of the one the caller takes next, per worker:
// enough to keep every worker busy behind a slow item (a file of 100 MB among small
// ones takes as long as thousands of them), few enough that the results held stay small
// whatever the count (some MiB). check-list md5 over a copy of /usr/lib (70,000 files):
// 3.7-4.4 s with 64 per worker, 1.7-1.9 s with 1,024, 1.2-1.3 s with 4,096.
inline constexpr std::size_t kItemsAheadPerWorker = 4096;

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

// The two sides of an ItemHand, which RunInOrderTaking gives each worker.
//   Take(mayWait) -> std::optional<std::size_t>: claims the next item. Nothing means no
//     item is left or the run was stopped, or, with mayWait false, that the next item may
//     not start yet (too far ahead of the caller) or that the worker holds its share of
//     the run (the items over the workers, at least one), so that a short run is spread
//     over every worker. Only a worker that has posted every item it took may pass true;
//     it then waits for room.
//   Post(index, Result&&): hands over the result of an item taken, at most once each.
// A worker may hold several items taken and not yet posted (to work on them side by
// side); it must post each before its work returns.

namespace ordered_work_detail {

// The hand of a run on the calling thread alone: results posted out of order wait here
// until those before them came, then go to the caller.
template <class Result, class Consume>
class SerialHand {
 public:
  SerialHand(std::size_t count, std::size_t window, Consume& consume)
      : count_(count), window_(window), held_(window), consume_(consume) {}

  std::optional<std::size_t> Take(bool /*mayWait*/) {
    if (stopped_ || next_ >= count_ || next_ >= consumed_ + window_) return std::nullopt;
    return next_++;
  }

  void Post(std::size_t index, Result&& result) {
    if (stopped_) return;
    held_[index % window_].emplace(std::move(result));
    for (std::optional<Result>* due = &held_[consumed_ % window_]; !stopped_ && due->has_value();
         due = &held_[consumed_ % window_]) {
      Result taken = std::move(**due);
      due->reset();
      ++consumed_;
      stopped_ = !consume_(consumed_ - 1, std::move(taken));
    }
  }

  std::size_t consumed() const { return consumed_; }

 private:
  std::size_t count_;
  std::size_t window_;
  std::vector<std::optional<Result>> held_;  // item i's result at i % window until taken
  Consume& consume_;
  std::size_t next_ = 0;
  std::size_t consumed_ = 0;
  bool stopped_ = false;
};

// The shared state of a run on a pool: slot i % window points at item i's result until
// the caller has taken it; an item is claimed only while the item `window` places before
// it has been taken, so a slot never points at two results. Each result stays with the
// worker that made it (see WorkerHand), so the caller reads it where it lies and frees
// nothing: freeing memory another thread allocated costs a lock of that thread's heap,
// and on the calling thread, which every result passes through, that cost is serial.
// Handing over is lock-free; a thread with nothing to do sleeps at a doorbell that the
// other side rings.
template <class Result>
class PooledRun {
 public:
  PooledRun(std::size_t count, std::size_t window, unsigned workers)
      : count_(count), window_(window), share_(std::max<std::size_t>(1, count / workers)), slots_(new Slot[window]) {}

  // How many items one worker may hold at once.
  std::size_t Share() const { return share_; }

  std::optional<std::size_t> Take(bool mayWait) {
    for (;;) {
      std::size_t next = nextToStart_.load();
      if (stopped_.load() || failed_.load() || next >= count_) return std::nullopt;
      if (next >= consumed_.load() + window_) {
        if (!mayWait) return std::nullopt;
        roomMade_.WaitFor(0, [&] {
          const std::size_t at = nextToStart_.load();
          return stopped_.load() || failed_.load() || at >= count_ || at < consumed_.load() + window_;
        });
        continue;
      }
      if (nextToStart_.compare_exchange_weak(next, next + 1)) return next;
    }
  }

  // Points item `index`'s slot at its result, which stays where it is until the caller
  // has taken it (consumed() is past index).
  void Publish(std::size_t index, Result& result) {
    slots_[index % window_].result.store(&result);
    // Only the result the caller waits for wakes it: woken by every other one, it would
    // sleep again at once, and each poster would pay for the wake-up.
    if (index == awaited_.load()) resultPosted_.Ring();
  }

  // On the calling thread: waits for the next result in item order, which stays valid
  // until Release; nullptr once a worker failed (its items will never come).
  Result* NextResult() {
    Slot& slot = slots_[taken_ % window_];
    Result* result = slot.result.load();
    if (result != nullptr) return result;
    // Named before the slot is looked at again, so that its poster either sees the name
    // or posted before that look.
    awaited_.store(taken_);
    // The next result is often a few microseconds away: worth a few turns before sleeping.
    resultPosted_.WaitFor(64, [&] { return (result = slot.result.load()) != nullptr || failed_.load(); });
    return result;
  }

  // On a worker whose work threw: no item is claimed after this, the calling thread takes
  // what came before the failed worker's items and then stops the run (the workers keep
  // their results until then), and once every worker has returned it throws the first
  // such exception (RethrowFailure).
  void Fail(std::exception_ptr failure) {
    {
      const std::lock_guard lock(failureMutex_);
      if (!failure_) failure_ = std::move(failure);
    }
    failed_.store(true);
    roomMade_.Ring();
    resultPosted_.Ring();
  }
  void RethrowFailure() {
    if (failure_) std::rethrow_exception(failure_);
  }

  // The result NextResult gave is done with: its maker may free it, its slot is free.
  void Release() {
    slots_[taken_ % window_].result.store(nullptr, std::memory_order_relaxed);
    consumed_.store(++taken_);
    // Workers that wait for room are woken a quarter window at a time, not at every
    // result taken: each wake-up costs every sleeping worker a trip through the kernel.
    if (taken_ % std::max<std::size_t>(1, window_ / 4) == 0) roomMade_.Ring();
  }

  std::size_t taken() const { return taken_; }
  // How many results the caller is done with: those of items 0 .. consumed() - 1.
  std::size_t consumed() const { return consumed_.load(); }

  // On the calling thread, once it takes no more results: no item is claimed after this;
  // workers waiting for room return, and those waiting for the end (WaitForStop) go on.
  void Stop() {
    stopped_.store(true);
    roomMade_.Ring();
  }

  void WaitForStop() {
    roomMade_.WaitFor(0, [&] { return stopped_.load(); });
  }

 private:
  struct Slot {
    std::atomic<Result*> result{nullptr};
  };
  const std::size_t count_;
  const std::size_t window_;
  const std::size_t share_;  // the run's items over the workers, at least one
  const std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> nextToStart_{0};
  std::atomic<std::size_t> consumed_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
  std::mutex failureMutex_;
  std::exception_ptr failure_;  // the first exception a worker's work threw
  std::atomic<std::size_t> awaited_{SIZE_MAX};  // the item whose result the caller last waited for
  std::size_t taken_ = 0;  // the calling thread's alone
  Doorbell resultPosted_;  // rung after the awaited result is in its slot
  Doorbell roomMade_;      // rung after results were taken, and at the stop
};

// One worker's hand on a pooled run. The results it posts are kept here, on the worker's
// thread, and freed by it once the caller is done with them (at the next post, and all
// that are left when the run has ended), so the memory a worker allocates for a result
// goes back to the heap it came from.
template <class Result>
class WorkerHand {
 public:
  explicit WorkerHand(PooledRun<Result>& run) : run_(run) {}

  std::optional<std::size_t> Take(bool mayWait) {
    if (!mayWait && held_ >= run_.Share()) return std::nullopt;
    auto index = run_.Take(mayWait);
    if (index) ++held_;
    return index;
  }

  void Post(std::size_t index, Result&& result) {
    --held_;
    DropTaken();
    kept_.emplace_back(index, std::move(result));
    run_.Publish(index, kept_.back().second);
  }

  // After the worker's last post: waits until the caller takes no more results, then
  // frees what is left.
  void DropAll() {
    run_.WaitForStop();
    kept_.clear();
  }

 private:
  // Frees the oldest results the caller is done with. A worker posts roughly in item
  // order, so the oldest kept is the first to be done with.
  void DropTaken() {
    const std::size_t consumed = run_.consumed();
    while (!kept_.empty() && kept_.front().first < consumed) kept_.pop_front();
  }

  PooledRun<Result>& run_;
  std::size_t held_ = 0;  // items taken and not posted yet
  std::deque<std::pair<std::size_t, Result>> kept_;  // item index, result: in the order posted
};

}  // namespace ordered_work_detail

// work(worker, hand) runs once on each worker (0 .. workers-1), each on a thread of its
// own, so a worker may use state of its own (a hash engine) without a lock; it takes
// items from `hand` and posts their results (see ItemHand above) until Take hands
// nothing. consume(index, Result&&) -> bool runs on the calling thread for index 0, 1,
// ... in turn, on the result where its worker keeps it (what consume moves out is the
// caller's; the rest the worker frees); false stops the run: no further item is taken,
// results still posted are dropped, and RunInOrderTaking returns once every worker
// returned. With one worker (or none) the work runs on the calling thread, results
// consumed as they come due. Each worker thread first calls enterThread() and keeps what
// it returns until the thread ends (a scope that sets the thread's priority, say). At
// most kAheadPerWorker items per worker are taken ahead of the one the caller takes
// next. Returns the number of items consumed. What a worker's work (or enterThread)
// throws stops the run and is thrown again on the calling thread once every worker
// returned, as is the failure to start a thread.
template <class Result, std::size_t kAheadPerWorker = kItemsAheadPerWorker, class Work, class Consume,
          class EnterThread = int (*)()>
std::size_t RunInOrderTaking(std::size_t count, unsigned workers, Work&& work, Consume&& consume,
                             EnterThread enterThread = [] { return 0; }) {
  static_assert(kAheadPerWorker > 0);
  // Never wider than the run, so a short run keeps no room for results it cannot have.
  const auto window = [count](unsigned threads) {
    return std::clamp<std::size_t>(count, 1, std::size_t{threads} * kAheadPerWorker);
  };
  if (workers <= 1 || count <= 1) {
    ordered_work_detail::SerialHand<Result, Consume> hand(count, window(1), consume);
    work(0u, hand);
    return hand.consumed();
  }
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, count));
  ordered_work_detail::PooledRun<Result> run(count, window(workers), workers);
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  try {
    for (unsigned worker = 0; worker < workers; ++worker)
      pool.emplace_back([&, worker] {
        ordered_work_detail::WorkerHand<Result> hand(run);
        // What the work throws (memory running out, say) goes to the calling thread: left
        // to escape the thread, it would end the process.
        try {
          [[maybe_unused]] const auto threadScope = enterThread();
          work(worker, hand);
        } catch (...) {
          run.Fail(std::current_exception());
        }
        hand.DropAll();
      });
  } catch (...) {
    // A thread that cannot be started (no memory for its stack) fails the run: the workers
    // started are stopped before they are joined, or they would wait for room forever.
    run.Stop();
    pool.clear();
    throw;
  }
  {
    // Stopped however the loop ends (consume may throw), so that every worker returns.
    struct StopAtEnd {
      ordered_work_detail::PooledRun<Result>& run;
      ~StopAtEnd() { run.Stop(); }
    } const stopAtEnd{run};
    while (run.taken() < count) {
      Result* result = run.NextResult();
      if (result == nullptr) break;
      const bool goOn = consume(run.taken(), std::move(*result));
      run.Release();
      if (!goOn) break;
    }
  }
  pool.clear();  // joins
  run.RethrowFailure();
  return run.taken();
}

// RunInOrderTaking for work done an item at a time: produce(index, worker) -> Result.
template <class Result, std::size_t kAheadPerWorker = kItemsAheadPerWorker, class Produce, class Consume,
          class EnterThread = int (*)()>
std::size_t RunInOrder(std::size_t count, unsigned workers, Produce&& produce, Consume&& consume,
                       EnterThread enterThread = [] { return 0; }) {
  return RunInOrderTaking<Result, kAheadPerWorker>(
      count, workers,
      [&](unsigned worker, auto& hand) {
        while (const auto index = hand.Take(true)) hand.Post(*index, produce(*index, worker));
      },
      consume, enterThread);
}

}  // namespace velmora
