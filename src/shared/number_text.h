// SPDX-License-Identifier: Apache-2.0
#pragma once
// Numbers in list attributes, read with the tolerance of the usual text-to-number
// conversions: blanks around the number and a leading '+' are allowed, nothing else.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmora {

// `text` without the blanks at either end.
constexpr std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A decimal number of type T (an integer in T's range, or a floating-point number) that
// makes up the whole of `text` but for blanks around it; one sign, '+' or '-'.
template <class T>
std::optional<T> ParseListNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // one sign only
  }
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace velmora
