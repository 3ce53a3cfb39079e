// SPDX-License-Identifier: Apache-2.0
#pragma once
// A syslog socket of the test's own (POSIX): a datagram socket in a temporary directory,
// named by VELMORA_SYSLOG_SOCKET while the sink lives, whose datagrams a thread collects.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/files.h"

namespace velmora::testing {

class SyslogSink {
 public:
  SyslogSink() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    reader_ = std::thread([this] { Collect(); });
  }
  ~SyslogSink() {
    done_ = true;
    reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;

  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }

  // The datagrams received so far, in order; waits up to `settle` for `count` of them.
  std::vector<std::string> Messages(std::size_t count = 0,
                                    std::chrono::milliseconds settle = std::chrono::milliseconds(2000)) const {
    const auto end = std::chrono::steady_clock::now() + settle;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (messages_.size() >= count || std::chrono::steady_clock::now() > end) return messages_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void Collect() {
    char buffer[65536];
    while (!done_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0) continue;
      std::lock_guard lock(mutex_);
      messages_.emplace_back(buffer, static_cast<std::size_t>(got));
    }
  }

  TempDir dir_;
  std::string path_ = dir_.Prefix() + "log";
  ScopedEnvironment variable_{"VELMORA_SYSLOG_SOCKET", path_};
  int fd_;
  bool bound_ = false;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

}  // namespace velmora::testing
