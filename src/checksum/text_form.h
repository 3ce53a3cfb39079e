#pragma once
// The text forms of checksum results that object lists store.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "checksum/slots.h"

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

// The value a stored text of `form` stands for as plain lower-case hex, two digits per
// byte as sha256sum prints it ("0x00FF" gives "00ff", "0 AB  7" gives "ab07"); nullopt for
// kNothing and for a text that is not of the form.
std::optional<std::string> PlainHex(std::string_view text, TextForm form);

}  // namespace velmora
