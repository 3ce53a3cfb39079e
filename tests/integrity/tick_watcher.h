// SPDX-License-Identifier: Apache-2.0
#pragma once
// Sees the service's ticks from outside: every tick reads the service's settings from the
// HKEY_LOCAL_MACHINE hive, so while no other program reads that hive, each burst of opens
// of the file is one tick. Watches with inotify from the moment it is made.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::testing {

class TickWatcher {
 public:
  using Moment = std::chrono::steady_clock::time_point;

  explicit TickWatcher(const std::filesystem::path& registryDirectory);
  ~TickWatcher();
  TickWatcher(const TickWatcher&) = delete;
  TickWatcher& operator=(const TickWatcher&) = delete;

  // When each tick seen so far began.
  std::vector<Moment> Ticks() const;
  // Waits until `count` ticks were seen; false when `limit` passed first.
  bool WaitForTicks(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void Watch(const std::stop_token& stop);

  int fd_ = -1;
  mutable std::mutex mutex_;
  std::vector<Moment> ticks_;
  Moment lastOpen_{};
  std::jthread thread_;
};

}  // namespace velmora::testing
