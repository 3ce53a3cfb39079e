// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one table of hexadecimal digits: checksum texts, seal texts, keys and temporary
// file names all write upper-case digits from it.
#include <string>
#include <string_view>

namespace velmora {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digit of the low four bits of `value`.
constexpr char HexDigit(unsigned value) { return kHexDigits[value & 0x0F]; }

// One of the digits this table writes (upper case).
constexpr bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Two digits per byte, high half first.
inline void AppendHexByte(std::string& text, unsigned char byte) {
  text += HexDigit(byte >> 4);
  text += HexDigit(byte);
}

inline std::string HexText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) AppendHexByte(text, static_cast<unsigned char>(byte));
  return text;
}

}  // namespace velmora
