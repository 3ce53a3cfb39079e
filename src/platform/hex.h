#pragma once
// The one table of hexadecimal digits: checksum texts, seal texts and temporary file
// names all write upper-case digits from it.
namespace velmora {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digit of the low four bits of `value`.
constexpr char HexDigit(unsigned value) { return kHexDigits[value & 0x0F]; }

}  // namespace velmora
