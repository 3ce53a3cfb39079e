// SPDX-License-Identifier: Apache-2.0
#pragma once
// Linux only. Which files the threads of this process have open, and files whose opening
// waits until the test lets it go, as a file on a share that no longer answers holds
// whoever opens it: fanotify permission events, which need CAP_SYS_ADMIN. A held open
// cannot be interrupted by the program that waits in it; only its end frees it.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// Whether a thread of this process has `file` open (threads with a file table of their
// own included).
inline bool OpenInThisProcess(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::error_code gone;  // the thread may end while it is looked at
    for (const auto& fd : fs::directory_iterator(task.path() / "fd", gone))
      if (fs::read_symlink(fd.path(), gone) == file) return true;
  }
  return false;
}

class HeldOpens {
 public:
  // Why opens cannot be held here, or nothing.
  static std::optional<std::string> Unavailable() {
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd < 0)
      return std::string("fanotify permission events are not available (they need CAP_SYS_ADMIN): ") +
             std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }

  // From now on every open of `file`, by any process, waits.
  explicit HeldOpens(const std::filesystem::path& file)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY)) {
    marked_ = fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) == 0;
    if (marked_) thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  ~HeldOpens() {
    Release();
    thread_ = std::jthread();  // stops and joins
    if (fd_ >= 0) ::close(fd_);
  }
  HeldOpens(const HeldOpens&) = delete;
  HeldOpens& operator=(const HeldOpens&) = delete;

  // Whether opens are held at all (the mark was set).
  bool Holding() const { return marked_; }

  // Waits up to `limit` until an open is held; true when one is.
  bool WaitForHeldOpen(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return heldEver_; });
  }

  // Lets every held open, and every later one, go through.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (const int event : held_) Allow(event);
    held_.clear();
  }

 private:
  void Allow(int event) const {
    const fanotify_response response{.fd = event, .response = FAN_ALLOW};
    [[maybe_unused]] const ssize_t written = ::write(fd_, &response, sizeof response);
    ::close(event);
  }

  void Serve(std::stop_token stop) {
    alignas(fanotify_event_metadata) char buffer[4096];
    while (!stop.stop_requested()) {
      pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) continue;
      std::size_t length = static_cast<std::size_t>(got);
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
           event = FAN_EVENT_NEXT(event, length)) {
        if (event->fd < 0) continue;
        std::lock_guard lock(mutex_);
        if (released_) {
          Allow(event->fd);
          continue;
        }
        held_.push_back(event->fd);
        heldEver_ = true;
        changed_.notify_all();
      }
    }
  }

  const int fd_;
  bool marked_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> held_;  // the event descriptors of the opens waiting for an answer
  bool heldEver_ = false;
  bool released_ = false;
  std::jthread thread_;
};

}  // namespace velmora::testing
