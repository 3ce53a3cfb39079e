// SPDX-License-Identifier: Apache-2.0
// RunInOrder: results in item order whatever the workers' pace, a stop that starts no
// further item, and each worker thread's own scope.
#include "shared/ordered_work.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// Some items take far longer than their neighbours, so that later items finish first.
void UnevenPause(std::size_t index) {
  if (index % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(RunInOrderTest, ResultsComeInItemOrderForEveryNumberOfWorkers) {
  constexpr std::size_t kItems = 5000;
  for (const unsigned workers : {0u, 1u, 2u, 16u, 300u}) {
    std::vector<std::size_t> seen;
    const std::size_t taken = RunInOrder<std::size_t>(
        kItems, workers,
        [](std::size_t index, unsigned) {
          UnevenPause(index);
          return index * 3;
        },
        [&](std::size_t index, std::size_t&& result) {
          EXPECT_EQ(result, index * 3);
          seen.push_back(index);
          return true;
        });
    EXPECT_EQ(taken, kItems) << workers;
    ASSERT_EQ(seen.size(), kItems) << workers;
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(seen[i], i) << workers;
  }
}

TEST(RunInOrderTest, AStopStartsNoFurtherItemAndWaitsForTheWorkers) {
  constexpr std::size_t kItems = 100000, kStopAt = 500;
  constexpr unsigned kWorkers = 8;
  std::atomic<std::size_t> produced{0};
  std::atomic<int> running{0};
  std::size_t lastConsumed = 0;
  const std::size_t taken = RunInOrder<int>(
      kItems, kWorkers,
      [&](std::size_t index, unsigned) {
        ++running;
        ++produced;
        UnevenPause(index);
        --running;
        return 0;
      },
      [&](std::size_t index, int&&) {
        lastConsumed = index;
        return index != kStopAt;
      });
  EXPECT_EQ(taken, kStopAt + 1);
  EXPECT_EQ(lastConsumed, kStopAt);
  EXPECT_EQ(running, 0);  // no worker is still in an item
  // At most a window of items beyond the last one taken was started.
  EXPECT_LE(produced, kStopAt + 1 + kWorkers * kItemsAheadPerWorker);
}

// A caller that throws ends the run as a stop does: the workers waiting for room or for
// the end return, and the exception reaches the caller's caller.
TEST(RunInOrderTest, AThrowingCallerStopsTheWorkers) {
  EXPECT_THROW((RunInOrder<int, 4>(
                   100000, 4, [](std::size_t, unsigned) { return 0; },
                   [](std::size_t index, int&&) -> bool {
                     if (index == 50) throw std::runtime_error("consumer failed");
                     return true;
                   })),
               std::runtime_error);
}

// A worker whose work throws (memory running out, say) stops the run, and the exception
// reaches the caller's caller instead of ending the process; what was taken before it
// came in order. Items the failing worker took never come, so the caller must not wait.
TEST(RunInOrderTest, AThrowingWorkerStopsTheRunAndTheCallerRethrows) {
  for (const unsigned workers : {1u, 4u, 16u}) {
    std::size_t consumed = 0;
    EXPECT_THROW((RunInOrder<std::size_t, 4>(
                     100000, workers,
                     [](std::size_t index, unsigned) {
                       if (index == 5000) throw std::bad_alloc();
                       return index;
                     },
                     [&](std::size_t index, std::size_t&& value) {
                       EXPECT_EQ(value, index);
                       consumed = index + 1;
                       return true;
                     })),
                 std::bad_alloc)
        << workers;
    EXPECT_LE(consumed, 5000u) << workers;
  }
}

TEST(RunInOrderTest, EachWorkerThreadEntersItsOwnScopeOnce) {
  std::mutex mutex;
  std::set<std::thread::id> entered;
  std::set<unsigned> workersSeen;
  int scopes = 0;
  RunInOrder<int>(
      1000, 4,
      [&](std::size_t, unsigned worker) {
        const std::lock_guard lock(mutex);
        workersSeen.insert(worker);
        return 0;
      },
      [](std::size_t, int&&) { return true; },
      [&] {
        const std::lock_guard lock(mutex);
        entered.insert(std::this_thread::get_id());
        return ++scopes;
      });
  EXPECT_EQ(scopes, 4);
  EXPECT_EQ(entered.size(), 4u);
  EXPECT_EQ(entered.count(std::this_thread::get_id()), 0u);  // not the calling thread
  for (const unsigned worker : workersSeen) EXPECT_LT(worker, 4u);
}

// A result that owns memory, and notes where that memory is let go.
struct OwnedResult {
  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> freedByCaller{0};
  static inline std::thread::id caller;

  OwnedResult() : value(std::make_unique<std::size_t>()) { ++alive; }
  explicit OwnedResult(std::size_t v) : value(std::make_unique<std::size_t>(v)) { ++alive; }
  OwnedResult(OwnedResult&&) noexcept = default;
  OwnedResult& operator=(OwnedResult&& other) noexcept {
    Let();
    value = std::move(other.value);
    return *this;
  }
  ~OwnedResult() { Let(); }
  void Let() {
    if (!value) return;
    --alive;
    if (std::this_thread::get_id() == caller) ++freedByCaller;
    value.reset();
  }
  std::unique_ptr<std::size_t> value;
};

// The caller reads each result where its worker left it: what a worker allocated for a
// result, that worker frees, whether the run ends or is stopped; nothing is kept.
TEST(RunInOrderTest, WorkersFreeTheirOwnResults) {
  OwnedResult::caller = std::this_thread::get_id();
  for (const std::size_t stopAt : {std::size_t{20000}, std::size_t{700}}) {
    OwnedResult::freedByCaller = 0;
    const std::size_t taken = RunInOrder<OwnedResult, 64>(
        20000, 4, [](std::size_t index, unsigned) { return OwnedResult(index); },
        [&](std::size_t index, OwnedResult&& result) {
          EXPECT_EQ(*result.value, index);
          return index + 1 != stopAt;
        });
    EXPECT_EQ(taken, std::min<std::size_t>(stopAt, 20000));
    EXPECT_EQ(OwnedResult::alive, 0) << stopAt;
    EXPECT_EQ(OwnedResult::freedByCaller, 0) << stopAt;
  }
}

// Workers that hold several items at once and post them newest first: the caller still
// gets them in item order, every item exactly once, and a run whose window fills while
// items are in hand goes on (a worker that must not wait works with fewer in hand).
TEST(RunInOrderTakingTest, ItemsHeldSideBySideComeInItemOrder) {
  constexpr std::size_t kItems = 20000, kInHand = 40;
  for (const unsigned workers : {1u, 3u, 16u}) {
    std::vector<std::size_t> seen;
    const std::size_t taken = RunInOrderTaking<std::size_t, 4>(
        kItems, workers,
        [&](unsigned, auto& hand) {
          std::vector<std::size_t> held;
          for (;;) {
            while (held.size() < kInHand) {
              const auto index = hand.Take(held.empty());
              if (!index) break;
              held.push_back(*index);
            }
            if (held.empty()) return;
            UnevenPause(held.back());
            hand.Post(held.back(), held.back() * 7);
            held.pop_back();
          }
        },
        [&](std::size_t index, std::size_t&& result) {
          EXPECT_EQ(result, index * 7);
          seen.push_back(index);
          return true;
        });
    EXPECT_EQ(taken, kItems) << workers;
    ASSERT_EQ(seen.size(), kItems) << workers;
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(seen[i], i) << workers;
  }
}

// A worker that takes all it may holds no more than its part of the run: a short run
// goes to every worker, not to the first one that starts.
TEST(RunInOrderTakingTest, AShortRunIsSharedOutAmongTheWorkers) {
  constexpr std::size_t kItems = 20;
  constexpr unsigned kWorkers = 4;
  std::atomic<std::size_t> mostHeld{0};
  const std::size_t taken = RunInOrderTaking<std::size_t>(
      kItems, kWorkers,
      [&](unsigned, auto& hand) {
        while (const auto first = hand.Take(true)) {
          std::vector<std::size_t> held{*first};
          while (const auto more = hand.Take(false)) held.push_back(*more);
          std::size_t seen = mostHeld;
          while (held.size() > seen && !mostHeld.compare_exchange_weak(seen, held.size())) {}
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          for (const std::size_t index : held) hand.Post(index, index * 5);
        }
      },
      [&](std::size_t index, std::size_t&& result) {
        EXPECT_EQ(result, index * 5);
        return true;
      });
  EXPECT_EQ(taken, kItems);
  EXPECT_LE(mostHeld, kItems / kWorkers);
}

// AddressSanitizer's reserved address space makes any cap of it meaningless.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Runs a pooled run of 64 workers with the address space capped to what this process uses
// and room for the window and a few stacks: 0 when the run failed with the error of a
// thread that could not be started, 3 when every thread started (the cap proved nothing).
int RunWithTooLittleRoomForItsThreads() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{48} << 20);
  const rlimit limit{cap, cap};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  try {
    RunInOrder<std::size_t>(
        1000000, 64, [](std::size_t index, unsigned) { return index; },
        [](std::size_t, std::size_t&&) { return true; });
  } catch (const std::system_error&) {
    return 0;
  }
  return 3;
}

// A pool that cannot start every thread it was given fails the run with that thread's
// error once the workers it started have stopped: they have filled the window and must
// not be left waiting for room the caller never makes. Run in a fresh copy of this
// program, whose address space is then capped; a hang ends the copy by SIGALRM.
TEST(RunInOrderTest, AThreadThatCannotBeStartedFailsTheRunAndStopsTheOthers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(60);
        std::_Exit(RunWithTooLittleRoomForItsThreads());
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace velmora
