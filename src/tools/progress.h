// SPDX-License-Identifier: Apache-2.0
#pragma once
// The progress line of the long-running commands: "12/40 objects, 3.1 MiB, 95.2 MiB/s",
// rewritten in place on err. Drawn only when err is a terminal and the run has taken
// longer than a second, so quick runs and redirected output stay clean.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "tools/cli.h"

namespace velmora::cli {

class Progress {
 public:
  // `enabled` false draws nothing (for --quiet); a total of 0 may be set later.
  Progress(Context& context, std::size_t total, bool enabled = true);
  ~Progress();  // ends a drawn line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void SetTotal(std::size_t total) { total_ = total; }
  // One more object done, `bytes` of it read.
  void Advance(std::uint64_t bytes);
  // Clears the line so that a message printed next starts at the left margin.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t width_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
};

}  // namespace velmora::cli
