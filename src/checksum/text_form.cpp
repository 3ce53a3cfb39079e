/*
 * Turns result bytes into stored text, building numeric texts afresh and appending digest groups
 * to the caller's string.
 */
#include "checksum/text_form.h"

#include "platform/hex.h"

namespace velmora {

std::string NumericText(std::span<const unsigned char> bigEndian) {
  std::string text = "0x";
  for (unsigned char b : bigEndian) AppendHexByte(text, b);
  return text;
}

void AppendPaddedHexByte(std::string& text, unsigned char byte) {
  // Only a zero high digit becomes a blank, so 0x00 gives " 0".
  text += byte < 0x10 ? ' ' : HexDigit(byte >> 4);
  text += HexDigit(byte);
}

void AppendDigestGroups(std::string& text, std::span<const unsigned char> bytes) {
  // Three characters per byte: 16 bytes add 48.
  text.reserve(text.size() + 3 * bytes.size());
  for (unsigned char b : bytes) {
    text += ' ';
    AppendPaddedHexByte(text, b);
  }
}

}  // namespace velmora
