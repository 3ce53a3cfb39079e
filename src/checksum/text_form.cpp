#include "checksum/text_form.h"

#include <algorithm>

#include "platform/hex.h"

namespace velmora {

std::string NumericText(std::span<const unsigned char> bigEndian) {
  std::string text = "0x";
  for (unsigned char b : bigEndian) AppendHexByte(text, b);
  return text;
}

namespace {

// The two characters of a byte's padded field.
void PutPaddedHexByte(char* field, unsigned char byte) {
  field[0] = byte < 0x10 ? ' ' : HexDigit(byte >> 4);
  field[1] = HexDigit(byte);
}

char LowerHexDigit(char digit) { return digit >= 'A' && digit <= 'F' ? static_cast<char>(digit - 'A' + 'a') : digit; }

}  // namespace

std::optional<std::string> PlainHex(std::string_view text, TextForm form) {
  std::string hex;
  if (form == TextForm::kNumeric) {
    if (!text.starts_with("0x")) return std::nullopt;
    for (const char c : text.substr(2)) {
      if (!IsHexDigit(c)) return std::nullopt;
      hex += LowerHexDigit(c);
    }
    return hex;
  }
  if (form != TextForm::kDigest || !text.starts_with('0') || (text.size() - 1) % 3 != 0) return std::nullopt;
  hex.reserve((text.size() - 1) / 3 * 2);
  for (std::size_t at = 1; at < text.size(); at += 3) {
    // A blank, then the byte in a field of two, padded with a blank below 0x10.
    const char high = text[at + 1] == ' ' ? '0' : text[at + 1];
    const char low = text[at + 2];
    if (text[at] != ' ' || !IsHexDigit(high) || !IsHexDigit(low)) return std::nullopt;
    hex += LowerHexDigit(high);
    hex += LowerHexDigit(low);
  }
  return hex;
}

void AppendPaddedHexByte(std::string& text, unsigned char byte) {
  char field[2];
  PutPaddedHexByte(field, byte);
  text.append(field, sizeof field);
}

void AppendDigestGroups(std::string& text, std::span<const unsigned char> bytes) {
  // Written into a field of groups and appended a field at a time: a text per file
  // hashed, so its cost counts.
  constexpr std::size_t kBytesPerField = 32;
  char field[3 * kBytesPerField];
  text.reserve(text.size() + 3 * bytes.size());
  while (!bytes.empty()) {
    const std::span<const unsigned char> part = bytes.first(std::min(bytes.size(), kBytesPerField));
    char* group = field;
    for (const unsigned char b : part) {
      group[0] = ' ';
      PutPaddedHexByte(group + 1, b);
      group += 3;
    }
    text.append(field, static_cast<std::size_t>(group - field));
    bytes = bytes.subspan(part.size());
  }
}

}  // namespace velmora
