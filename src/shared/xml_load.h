// SPDX-License-Identifier: Apache-2.0
#pragma once
// Loading a list file's XML in the encoding it declares, whole or, for a large list,
// piece by piece so that only a small part of its tree is ever held.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/result.h"
#include "shared/ordered_work.h"

namespace velmora {

// Parses `bytes` into `document` with the parser's `options`. A byte order mark, or a
// declaration naming UTF-8, UTF-16, UTF-32, ISO-8859-1 or Latin-1 (or none), is read by
// the parser itself; any other encoding the declaration names (windows-1251, cp866,
// koi8-r, ...) is converted to UTF-8 first (platform::CodePageToUtf8). Errors start with
// `what` ("task list", "object list"): an encoding that cannot be converted, named, or a
// document that is not well-formed, with the parser's reason and the byte where it stopped
// (in the UTF-8 text, for a converted document); kNotEnoughMemory when the parser ran out
// of memory.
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

namespace xml_pieces {

// Where a document may be cut: the root's start tag as it stands, its end tag, and the
// offsets between two of the root's children at which the pieces begin.
struct Cuts {
  std::string_view rootStart;
  std::string rootEnd;
  std::vector<std::size_t> cuts;
  std::size_t PieceCount() const { return cuts.size() + 1; }
};

// How the cuts are found past the root's start tag.
enum class Cutting {
  // Every byte is looked at, so that a cut follows a child of the root that ends at depth
  // 0, whatever comments, sections and nested elements the root holds.
  kScanning,
  // About every `pieceBytes` the next start tag is taken for one of the root's children,
  // with nothing in between looked at: right for lists of flat entries, which make up
  // nearly all lists, and many times faster. A cut that lands inside anything else (a
  // nested element, a comment, a section, a quoted value) leaves that open in the piece
  // before it, which then fails to parse.
  kJumping,
};

// The cuts of `text` into pieces of about `pieceBytes`, by the markup alone; nullopt for
// a document the cutting does not understand.
std::optional<Cuts> FindCuts(std::string_view text, std::size_t pieceBytes, Cutting cutting);

}  // namespace xml_pieces

// One piece of a document read piecewise: a root element holding a run of the document
// root's children, parsed in a buffer of its own.
class XmlPiece {
 public:
  pugi::xml_node root;
  // A name or value parsed in this piece, as it stands in the document's text when the
  // parser left it unchanged there (no reference resolved, no blank normalised, no
  // conversion); nullopt otherwise.
  std::optional<std::string_view> InText(const char* parsed) const;

  // Parses piece `index` of `text` into `document`, in `buffer`: nullopt when it does not
  // parse or the parser reads it in an encoding of more than one byte per ASCII character.
  // `encoding` is the one to read it in, and becomes the one the parser found.
  static std::optional<XmlPiece> Parse(std::string_view text, const xml_pieces::Cuts& cuts, std::size_t index,
                                       unsigned options, pugi::xml_encoding& encoding, pugi::xml_document& document,
                                       std::string& buffer);

 private:
  const char* buffer_ = nullptr;  // where the piece's own copy of `slice_` starts
  std::string_view slice_;        // the part of the document's text the piece holds
};

// Parses `text` (prepared by ConvertForParser; `encoding` as ParseXmlText takes it) in
// pieces of about `pieceBytes`, cut as `cutting` says: `extract(piece) -> Result` runs on one of `workers`
// threads for each parsed piece, and `take(Result&&) -> bool` on the calling thread for
// each piece in document order (false stops the reading). The pieces are cut only between
// two children of the root, so they are parsed exactly as the document whole would be,
// with the same nodes and values; a piece's tree lives only while `extract` runs. The
// first piece is parsed before the others: it tells how the parser reads the text, and
// the rest are read that way. NotSplit, possibly after some pieces were taken, when the
// document is not one the cutting understands (a document type declaration, an empty
// root, an encoding of more than one byte per ASCII character) or a piece does not parse:
// whatever the whole document gives, its error included, is for ParseXmlText to say.
template <class Result, class Extract, class Take>
PiecewiseRead ReadXmlPiecewise(std::string_view text, unsigned options, pugi::xml_encoding encoding,
                               std::size_t pieceBytes, xml_pieces::Cutting cutting, unsigned workers,
                               Extract&& extract, Take&& take) {
  const auto cuts = xml_pieces::FindCuts(text, pieceBytes, cutting);
  if (!cuts) return PiecewiseRead::NotSplit;
  struct Parser {
    pugi::xml_document document;
    std::string buffer;
  };
  workers = UsableWorkers(workers);
  const std::unique_ptr<Parser[]> parsers(new Parser[workers]);
  {
    Parser& first = parsers[0];
    const auto piece = XmlPiece::Parse(text, *cuts, 0, options, encoding, first.document, first.buffer);
    if (!piece) return PiecewiseRead::NotSplit;
    if (!take(extract(*piece))) return PiecewiseRead::Stopped;
  }
  PiecewiseRead outcome = PiecewiseRead::Read;
  // A piece's result holds hundreds of entries: a few per worker keep every worker busy.
  constexpr std::size_t kPiecesAheadPerWorker = 4;
  RunInOrder<std::optional<Result>, kPiecesAheadPerWorker>(
      cuts->PieceCount() - 1, workers,
      [&](std::size_t index, unsigned worker) -> std::optional<Result> {
        Parser& parser = parsers[worker];
        pugi::xml_encoding pieceEncoding = encoding;
        const auto piece =
            XmlPiece::Parse(text, *cuts, index + 1, options, pieceEncoding, parser.document, parser.buffer);
        if (!piece) return std::nullopt;
        return extract(*piece);
      },
      [&](std::size_t, std::optional<Result>&& result) {
        if (!result) outcome = PiecewiseRead::NotSplit;
        else if (!take(std::move(*result))) outcome = PiecewiseRead::Stopped;
        return outcome == PiecewiseRead::Read;
      });
  return outcome;
}

}  // namespace velmora
