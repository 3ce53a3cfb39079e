// SPDX-License-Identifier: Apache-2.0
#pragma once
// UTF-8 well-formedness, for the backend whose ANSI code page is UTF-8.
#include <cstddef>
#include <string_view>

namespace velmora::platform::posix {

// Length of the well-formed UTF-8 sequence at the start of `text` (not empty), or 0.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace velmora::platform::posix
