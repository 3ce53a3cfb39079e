#include "checksum/text_form.h"

namespace velmora {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string NumericText(std::span<const unsigned char> bigEndian) {
  std::string text = "0x";
  for (unsigned char b : bigEndian) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
  return text;
}

void AppendDigestGroups(std::string& text, std::span<const unsigned char> bytes) {
  for (unsigned char b : bytes) {
    text += ' ';
    text += b < 0x10 ? ' ' : kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
}

}  // namespace velmora
