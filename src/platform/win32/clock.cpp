// SPDX-License-Identifier: Apache-2.0
// The local wall clock: GetLocalTime.
#include "platform/clock.h"

#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {

namespace {

// Each call to Now reads the system's local time afresh, and no state is kept between calls.
class Win32Clock final : public Clock {
 public:
  LocalTime Now() const override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The values go in by position: wDayOfWeek, 0 for Sunday, comes last here though SYSTEMTIME
    // holds it third.
    return LocalTime{now.wYear,   now.wMonth,  now.wDay,          now.wHour,
                     now.wMinute, now.wSecond, now.wMilliseconds, now.wDayOfWeek};
  }
};

}  // namespace

std::unique_ptr<Clock> win32::MakeClock() { return std::make_unique<Win32Clock>(); }

}  // namespace velmora::platform
