// SPDX-License-Identifier: Apache-2.0
#pragma once
// The local wall clock of the machine (the TZ rules of the C library).
#include "platform/clock.h"

namespace velmora::platform::posix {

class PosixClock final : public Clock {
 public:
  LocalTime Now() const override;
};

}  // namespace velmora::platform::posix
