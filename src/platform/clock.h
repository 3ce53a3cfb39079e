// SPDX-License-Identifier: Apache-2.0
#pragma once
// The local wall clock, handed to the scheduler and the log so that tests can stand it still.

namespace velmora::platform {

struct LocalTime {
  int year = 0;
  int month = 0;        // 1..12
  int day = 0;          // 1..31
  int hour = 0;         // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int dayOfWeek = 0;    // 0 = Sunday .. 6 = Saturday, as SYSTEMTIME counts
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
};

}  // namespace velmora::platform
