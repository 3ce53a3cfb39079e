// SPDX-License-Identifier: Apache-2.0
#include "tools/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace velmora::cli {
namespace {

// Counts finished objects and their bytes and, on a terminal, redraws one line of progress once
// the first second has passed. A redraw is padded with blanks to the widest line so far, and Clear
// wipes that same width. shown_ tells the destructor whether a drawn line still has to be ended.
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

Progress::Progress(Context& context, std::size_t total, bool enabled)
    : err_(context.err), enabled_(enabled && context.errIsTerminal), total_(total) {}

Progress::~Progress() {
  if (shown_) err_ << '\n';
}

void Progress::Advance(std::uint64_t bytes) {
  ++done_;
  bytes_ += bytes;
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < kQuietStart) return;
  // The object that completes the total is drawn even within 200 ms of the previous line, so a
  // visible line ends on the full count.
  if (done_ != total_ && now - lastShown_ < kRedrawInterval) return;
  lastShown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double mib = static_cast<double>(bytes_) / (1024.0 * 1024.0);
  char line[128];
  const int length = std::snprintf(line, sizeof line, "\r%zu/%zu objects, %.1f MiB, %.1f MiB/s", done_, total_,
                                   mib, seconds > 0 ? mib / seconds : 0.0);
  const std::size_t width = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Blanks over the rest of a longer previous line.
  err_ << line << std::string(width_ > width ? width_ - width : 0, ' ') << std::flush;
  width_ = std::max(width, width_);
  shown_ = true;
}

void Progress::Clear() {
  if (!shown_) return;
  err_ << '\r' << std::string(width_, ' ') << '\r';
  // Keeps the destructor from ending a line that is no longer there.
  shown_ = false;
}

}  // namespace velmora::cli
