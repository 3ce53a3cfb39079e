// SPDX-License-Identifier: Apache-2.0
#include "checksum/text_form.h"

#include <algorithm>
#include <utility>

#include "checksum/slots.h"
#include "platform/ascii.h"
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

}  // namespace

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

std::optional<std::string> PlainHexText(std::int32_t slot, std::string_view text) {
  const SlotInfo* found = FindSlot(slot);
  if (found == nullptr) return std::nullopt;
  const SlotInfo& info = *found;
  std::string hex;
  hex.reserve(2 * info.size);
  if (info.form == TextForm::kNumeric) {
    if (text.size() != 2 + 2 * info.size || !text.starts_with("0x")) return std::nullopt;
    hex = text.substr(2);
  } else if (info.form == TextForm::kDigest) {
    if (text.size() != 1 + 3 * info.size || text.front() != '0') return std::nullopt;
    for (std::size_t at = 1; at < text.size(); at += 3) {
      // A blank, then the byte's field: a blank and one digit below 0x10, never a zero.
      if (text[at] != ' ' || text[at + 1] == '0') return std::nullopt;
      hex += text[at + 1] == ' ' ? '0' : text[at + 1];
      hex += text[at + 2];
    }
  } else {
    return std::nullopt;
  }
  if (!std::ranges::all_of(hex, IsHexDigit)) return std::nullopt;
  if (info.engine == Engine::kTiger)
    for (std::size_t word = 0; word < hex.size(); word += 16)
      for (std::size_t low = word, high = word + 14; low < high; low += 2, high -= 2) {
        std::swap(hex[low], hex[high]);
        std::swap(hex[low + 1], hex[high + 1]);
      }
  return LowerAscii(hex);
}

}  // namespace velmora
