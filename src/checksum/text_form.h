// SPDX-License-Identifier: Apache-2.0
#pragma once
// The text forms of checksum results that object lists store.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The result that a checksum text of `slot` stands for, as sha256sum and its kin print a
// digest: two lower-case hex digits per byte ("0xD0E0396A" of crc32 gives "d0e0396a",
// "0  1  A ..." of a digest "010a..."), Tiger as the byte string those tools print (its
// text shows each 64-bit word most significant byte first). nullopt unless the text is
// exactly the form this slot's results are written in (a list may hold any text), and
// for a slot that gives no checksum.
std::optional<std::string> PlainHexText(std::int32_t slot, std::string_view text);

}  // namespace velmora
