// SPDX-License-Identifier: Apache-2.0
// Reading a document in pieces: whichever way it is cut, the pieces hold the root's
// children that the whole document holds, in order, or the reading says it cannot be
// split and the document is read whole.
#include "shared/xml_load.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

std::string Printed(const pugi::xml_node& root) {
  std::ostringstream out;
  for (const pugi::xml_node& child : root.children()) child.print(out, "", pugi::format_raw);
  return out.str();
}

struct Reading {
  PiecewiseRead outcome;
  std::string children;
  std::size_t pieces = 0;
};

Reading ReadInPieces(const std::string& text, std::size_t pieceBytes, xml_pieces::Cutting cutting) {
  Reading reading;
  reading.outcome = ReadXmlPiecewise<std::string>(
      text, pugi::parse_default, pugi::encoding_auto, pieceBytes, cutting, 3,
      [](const XmlPiece& piece) { return Printed(piece.root); },
      [&](std::string&& children) {
        reading.children += children;
        ++reading.pieces;
        return true;
      });
  return reading;
}

TEST(XmlPiecesTest, EveryCutGivesTheWholeDocumentsChildrenOrNoSplit) {
  const std::string head = "<?xml version=\"1.0\"?>\n<!-- before -->\n<objects a=\"1\">\n";
  std::string flat;
  for (int i = 0; i < 40; ++i) flat += "  <object n=\"" + std::to_string(i) + "\" v=\"x > y\"/>\n";
  // Text in which a cut that lands anywhere but between two children finds a '<' that
  // opens no child of the root.
  const std::vector<std::string> contents = {
      flat,
      flat + "  <!-- <object n=\"in a comment\"/> <object/> -->\n" + flat,
      flat + "  <![CDATA[ <object n=\"in a section\"/> <object/> ]]>\n" + flat,
      flat + "  <?pi <object n=\"in an instruction\"/> ?>\n" + flat,
      flat + "  <group><object n=\"nested\"/><object n=\"nested too\"/><deeper><object/></deeper></group>\n" + flat,
      flat + "  <object n=\"a raw < in a value\" w=\"<object/>\"/>\n" + flat,
      flat + "  text of the root <object n=\"after text\"/>\n" + flat,
  };
  std::vector<std::string> texts;
  for (const std::string& content : contents) texts.push_back(head + content + "</objects>\n<!-- after -->\n");
  // What the parser takes after the root's end: another element, which an end tag added
  // to a piece could close; and a NUL byte, at which a document parsed in place ends.
  texts.push_back(head + flat + "</objects>\n<objects>" + flat + "</objects>\n");
  texts.push_back(head + flat + "</objects>\n" + std::string(1, '\0') + flat + "</objects>\n");
  texts.push_back(head + flat + std::string(1, '\0') + flat + "</objects>\n");
  for (const std::string& text : texts) {
    pugi::xml_document whole;
    const bool wellFormed = whole.load_buffer(text.data(), text.size(), pugi::parse_default);
    for (const auto cutting : {xml_pieces::Cutting::kScanning, xml_pieces::Cutting::kJumping})
      for (const std::size_t pieceBytes : {1u, 5u, 13u, 40u, 97u, 400u}) {
        SCOPED_TRACE(testing::Message() << "cutting " << static_cast<int>(cutting) << ", pieces of " << pieceBytes
                                        << " bytes, document:\n" << text);
        const Reading reading = ReadInPieces(text, pieceBytes, cutting);
        if (reading.outcome == PiecewiseRead::NotSplit) {
          EXPECT_NE(&text, &texts.front()) << "flat entries are always cut";
          continue;
        }
        ASSERT_TRUE(wellFormed);
        EXPECT_EQ(reading.outcome, PiecewiseRead::Read);
        EXPECT_EQ(reading.children, Printed(whole.document_element()));
      }
  }
}

TEST(XmlPiecesTest, AListOfFlatEntriesIsReadInPiecesEitherWay) {
  std::string text = "<?xml version=\"1.0\"?>\n<objects>\n";
  for (int i = 0; i < 1000; ++i) text += "  <object n=\"" + std::to_string(i) + "\"/>\n";
  text += "</objects>\n";
  for (const auto cutting : {xml_pieces::Cutting::kScanning, xml_pieces::Cutting::kJumping}) {
    const Reading reading = ReadInPieces(text, 1000, cutting);
    EXPECT_EQ(reading.outcome, PiecewiseRead::Read);
    EXPECT_GE(reading.pieces, 20u);
  }
}

}  // namespace
}  // namespace velmora
