// SPDX-License-Identifier: Apache-2.0
// The object list reader on any bytes. Whatever it reads, the list maker's writer writes
// so that the reader gives the same entries again. And however a document is cut into
// pieces, by either cutting and at any piece size, the pieces hold the children the whole
// document holds, or the reading says the document cannot be split.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "lists/object_list.h"
#include "lists/object_list_text.h"
#include "shared/xml_load.h"

namespace {

std::string Printed(const pugi::xml_node& root) {
  std::ostringstream out;
  for (const pugi::xml_node& child : root.children()) child.print(out, "", pugi::format_raw);
  return out.str();
}

void CheckPieces(std::string_view text) {
  const auto converted = velmora::ConvertForParser(text, "fuzzed");
  if (!converted || converted->has_value() || text.empty()) return;
  pugi::xml_document whole;
  const bool wellFormed = whole.load_buffer(text.data(), text.size(), pugi::parse_default);
  const std::size_t pieceBytes = 1 + static_cast<unsigned char>(text.back()) % 97;
  for (const auto cutting : {velmora::xml_pieces::Cutting::kScanning, velmora::xml_pieces::Cutting::kJumping}) {
    std::string children;
    const auto read = velmora::ReadXmlPiecewise<std::string>(
        text, pugi::parse_default, pugi::encoding_auto, pieceBytes, cutting, 1,
        [](const velmora::XmlPiece& piece) { return Printed(piece.root); },
        [&](std::string&& piece) {
          children += piece;
          return true;
        });
    if (read == velmora::PiecewiseRead::NotSplit) continue;
    VELMORA_FUZZ_CHECK(wellFormed);
    VELMORA_FUZZ_CHECK(children == Printed(whole.document_element()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckPieces(bytes);
  std::vector<velmora::vtvitem> items;
  const auto read = velmora::ReadObjectItems(bytes, items);
  if (!read) {
    VELMORA_FUZZ_CHECK(items.empty());
    return 0;
  }
  std::vector<velmora::vtvitem> reread;
  VELMORA_FUZZ_CHECK(velmora::ReadObjectItems(velmora::RenderObjectList(items), reread).has_value());
  VELMORA_FUZZ_CHECK(reread == items);
  return 0;
}
