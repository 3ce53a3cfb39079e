// SPDX-License-Identifier: Apache-2.0
#pragma once
// Random bytes from the operating system, for names nobody can guess and for keys.
#include <cstddef>
#include <string>

#include "platform/result.h"

namespace velmora::platform {

// `count` bytes from the operating system's random source (getrandom / BCryptGenRandom).
Result<std::string> RandomBytes(std::size_t count);

}  // namespace velmora::platform
