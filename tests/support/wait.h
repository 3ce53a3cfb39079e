// SPDX-License-Identifier: Apache-2.0
#pragma once
// Waiting for something another process does: polls `done` until it holds, for at most
// `limit`; false when it still does not hold then.
#include <chrono>
#include <functional>
#include <thread>

namespace velmora::testing {

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmora::testing
