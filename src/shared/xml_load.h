#pragma once
// Loading a list file's XML in the encoding it declares, whole or, for a large list,
// piece by piece so that only a small part of its tree is ever held.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/result.h"

namespace velmora {

// Parses `bytes` into `document` with the parser's `options`. A byte order mark, or a
// declaration naming UTF-8, UTF-16, UTF-32, ISO-8859-1 or Latin-1 (or none), is read by
// the parser itself; any other encoding the declaration names (windows-1251, cp866,
// koi8-r, ...) is converted to UTF-8 first (platform::CodePageToUtf8). Errors start with
// `what` ("task list", "object list"): an encoding that cannot be converted, named, or a
// document that is not well-formed, with the parser's reason and the byte where it stopped
// (in the UTF-8 text, for a converted document).
platform::Status LoadXml(pugi::xml_document& document, std::string_view bytes, unsigned options,
                         std::string_view what);

// The first step of LoadXml alone: nullopt when the parser reads `bytes` as they are, else
// their UTF-8 conversion, which is then parsed with pugi::encoding_utf8. Errors as LoadXml's.
platform::Result<std::optional<std::string>> ConvertForParser(std::string_view bytes, std::string_view what);

// The second step of LoadXml alone, for text ConvertForParser has prepared.
platform::Status ParseXmlText(pugi::xml_document& document, std::string_view text, unsigned options,
                              pugi::xml_encoding encoding, std::string_view what);

enum class PiecewiseRead {
  Read,      // every piece was parsed and handed over
  Stopped,   // the callback returned false
  NotSplit,  // nothing more to hand over: the caller parses the document whole
};

// One piece of a document read piecewise: a root element holding a run of the document
// root's children, parsed in a buffer of its own.
class XmlPiece {
 public:
  pugi::xml_node root;
  // A name or value parsed in this piece, as it stands in the document's text when the
  // parser left it unchanged there (no reference resolved, no blank normalised, no
  // conversion); nullopt otherwise.
  std::optional<std::string_view> InText(const char* parsed) const;

 private:
  friend PiecewiseRead ReadXmlPiecewise(std::string_view, unsigned, pugi::xml_encoding, std::size_t,
                                        const std::function<bool(const XmlPiece&)>&);
  const char* buffer_ = nullptr;  // where the piece's own copy of `slice_` starts
  std::string_view slice_;        // the part of the document's text the piece holds
};

// Parses `text` (prepared by ConvertForParser; `encoding` as ParseXmlText takes it) in
// pieces of about `pieceBytes` and hands each to `piece` in document order. The pieces
// are cut only between two children of the root, so they are parsed exactly as the
// document whole would be, with the same nodes and values; each piece's tree is freed
// before the next is parsed. NotSplit, possibly after some pieces were handed over, when
// the document is not one the cutting understands (a document type declaration, an
// empty root, an encoding of more than one byte per ASCII character) or a piece does not
// parse: whatever the whole document gives, its error included, is for ParseXmlText to say.
PiecewiseRead ReadXmlPiecewise(std::string_view text, unsigned options, pugi::xml_encoding encoding,
                               std::size_t pieceBytes, const std::function<bool(const XmlPiece&)>& piece);

}  // namespace velmora
