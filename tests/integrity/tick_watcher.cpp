// SPDX-License-Identifier: Apache-2.0
#include "tick_watcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sandbox.h"

namespace velmora::testing {
namespace {

constexpr std::string_view kHive = "HKEY_LOCAL_MACHINE.reg";
// A tick reads the hive a few times within milliseconds; ticks are seconds apart.
constexpr std::chrono::milliseconds kBurstGap(1000);

}  // namespace

TickWatcher::TickWatcher(const std::filesystem::path& registryDirectory)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  EXPECT_GE(fd_, 0) << "inotify: " << std::strerror(errno);
  // inotify_add_watch fails on a path that does not exist, so the directory is made first.
  std::filesystem::create_directories(registryDirectory);
  EXPECT_GE(::inotify_add_watch(fd_, registryDirectory.c_str(), IN_OPEN), 0)
      << registryDirectory << ": " << std::strerror(errno);
  thread_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

TickWatcher::~TickWatcher() {
  thread_.request_stop();
  // Watch uses fd_ until it returns, so the join comes before the close. The 50 ms limit on its
  // poll lets it see the stop request even when no event comes.
  thread_.join();
  ::close(fd_);
}

void TickWatcher::Watch(const std::stop_token& stop) {
  alignas(inotify_event) char buffer[8192];
  while (!stop.stop_requested()) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    const Moment now = std::chrono::steady_clock::now();
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in length: a header, then len bytes of null-padded name. A failed read gives
      // got = -1, and the loop does not run.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0 || std::string_view(event->name) != kHive) continue;
      std::lock_guard lock(mutex_);
      // The gap is counted from the last open, not from the tick's start. Opens at 0, 400 and 1200
      // ms make one tick at 0; an open at 2300 ms, 1100 ms after the last, starts a second.
      if (ticks_.empty() || now - lastOpen_ > kBurstGap) ticks_.push_back(now);
      lastOpen_ = now;
    }
  }
}

std::vector<TickWatcher::Moment> TickWatcher::Ticks() const {
  std::lock_guard lock(mutex_);
  return ticks_;
}

bool TickWatcher::WaitForTicks(std::size_t count, std::chrono::milliseconds limit) const {
  return WaitUntil([&] { return Ticks().size() >= count; }, limit);
}

}  // namespace velmora::testing
