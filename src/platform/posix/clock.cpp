// SPDX-License-Identifier: Apache-2.0
// The local wall clock: clock_gettime(2) and localtime_r(3).
#include "platform/posix/clock.h"

#include <ctime>

namespace velmora::platform {

// Takes a single reading of the real-time clock and derives the local calendar fields and the
// milliseconds from it, so both belong to the same second.
LocalTime posix::PosixClock::Now() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1; tm_wday passes
  // unchanged, with 0 for Sunday.
  return LocalTime{.year = local.tm_year + 1900,
                   .month = local.tm_mon + 1,
                   .day = local.tm_mday,
                   .hour = local.tm_hour,
                   .minute = local.tm_min,
                   .second = local.tm_sec,
                   .millisecond = static_cast<int>(now.tv_nsec / 1'000'000),
                   .dayOfWeek = local.tm_wday};
}

}  // namespace velmora::platform
