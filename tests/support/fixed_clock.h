// SPDX-License-Identifier: Apache-2.0
#pragma once
// A clock that stands still at a chosen local time, for the scheduler, log and service tests.
#include <string>

#include "support/environment.h"
#include "support/files.h"
#include "platform/clock.h"

namespace velmora::testing {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalTime time = {2010, 1, 7, 9, 5, 3, 0, 4}) : time_(time) {}
  platform::LocalTime Now() const override { return time_; }
  void Set(const platform::LocalTime& time) { time_ = time; }

 private:
  platform::LocalTime time_;
};

}  // namespace velmora::testing
