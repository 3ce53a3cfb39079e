#pragma once
// UTF-8 <-> UTF-16 for the emulation's text forms. A byte that is not part of well-formed
// UTF-8 travels as the lone surrogate U+DC80..U+DCFF, so any byte string survives the
// round trip to UTF-16 and back unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform::posix {

// Length of the well-formed UTF-8 sequence at the start of `text` (not empty), or 0.
std::size_t Utf8SequenceLength(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates other than the escaped bytes become '?'.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace velmora::platform::posix
