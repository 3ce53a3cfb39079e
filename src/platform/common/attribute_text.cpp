// SPDX-License-Identifier: Apache-2.0
#include "platform/common/attribute_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/hex.h"

namespace velmora::platform::attribute_text {

// Renders attribute values as text that can be split apart again. JoinNamed passes each name
// through the escaping here and copies values unchanged, while TimeText stands alone; "a b"
// becomes "a%20b".
std::string EscapedName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // '%' opens an escape; ':', ';' and '=' split pairs and entries.
    if (byte < '!' || byte > '~' || c == '%' || c == ':' || c == ';' || c == '=') {
      text += '%';
      AppendHexByte(text, byte);
    } else {
      text += c;
    }
  }
  return text;
}

std::string JoinNamed(std::vector<NamedValue> entries, char separator) {
  // Sorting comes before escaping, which would change the order: "a b" precedes "a!", but "a%20b"
  // would follow it.
  std::sort(entries.begin(), entries.end(), [](const NamedValue& a, const NamedValue& b) {
    return std::string_view(a.first) < std::string_view(b.first);
  });
  std::string text;
  for (const auto& [name, value] : entries) {
    if (!text.empty()) text += ';';
    text += EscapedName(name);
    text += separator;
    text += value;
  }
  return text;
}

std::string TimeText(std::int64_t seconds, std::uint32_t nanoseconds) {
  char text[32];
  // Zero padding keeps the fraction readable as a decimal: 5 s and 42 ns give "5.000000042".
  std::snprintf(text, sizeof text, "%lld.%09u", static_cast<long long>(seconds), static_cast<unsigned>(nanoseconds));
  return text;
}

}  // namespace velmora::platform::attribute_text
