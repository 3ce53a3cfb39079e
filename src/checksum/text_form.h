#pragma once
// The text forms of checksum results that object lists store.
#include <span>
#include <string>

namespace velmora {

// "0x" and every byte as two upper-case hex digits: the numeric form of a value whose
// bytes are given most significant first.
std::string NumericText(std::span<const unsigned char> bigEndian);

// Appends the byte in upper-case hex in a field of two characters padded with a blank:
// 0x07 gives " 7", 0xAB gives "AB".
void AppendPaddedHexByte(std::string& text, unsigned char byte);

// Appends, per byte, a blank and the byte in upper-case hex in a field of two
// characters padded with a blank (0x0A gives "  A").
void AppendDigestGroups(std::string& text, std::span<const unsigned char> bytes);

}  // namespace velmora
