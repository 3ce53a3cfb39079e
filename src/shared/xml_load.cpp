// SPDX-License-Identifier: Apache-2.0
#include "shared/xml_load.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/code_page.h"

namespace velmora {

namespace {

constexpr bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Encodings the parser reads itself; a declaration naming UTF-16 or UTF-32 without a byte
// order mark is the parser's to judge as well.
bool ParserReads(std::string_view encoding) {
  static constexpr std::string_view kNative[] = {"",         "utf-8",    "utf8",     "utf-16",
                                                 "utf-16le", "utf-16be", "utf-32",   "utf-32le",
                                                 "utf-32be", "iso-8859-1", "latin1"};
  for (std::string_view name : kNative)
    if (EqualsIgnoreAsciiCase(encoding, name)) return true;
  return false;
}

// The encoding an XML declaration at the very start of `bytes` names ("" when there is no
// declaration or it names none).
std::string_view DeclaredEncoding(std::string_view bytes) {
  if (bytes.size() < 6 || !bytes.starts_with("<?xml") || !IsXmlSpace(bytes[5])) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (at == 0 || !IsXmlSpace(declaration[at - 1])) continue;
    std::size_t i = at + 8;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) return {};
    return declaration.substr(i + 1, close - i - 1);
  }
  return {};
}

// The offset just past `terminator` found from `from`, npos when there is none.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t at = text.find(terminator, from);
  return at == std::string_view::npos ? at : at + terminator.size();
}

// The offset just past the '>' closing the tag that opens at `from`, quoted values passed
// over whole, so a '>' in a value does not end the tag; npos when the tag is not closed.
std::size_t TagEnd(std::string_view text, std::size_t from) {
  for (std::size_t i = from + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '>') return i + 1;
    if (c == '"' || c == '\'') {
      i = text.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    }
  }
  return std::string_view::npos;
}

// Markup other than elements that the parser passes over whole: its end, or npos for
// markup this reading does not cut around (a document type declaration, say). `at`
// points at a '<' followed by '!' or '?'.
std::size_t OtherMarkupEnd(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("<?")) return SkipPast(text, at + 2, "?>");
  if (rest.starts_with("<!--")) return SkipPast(text, at + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return SkipPast(text, at + 9, "]]>");
  return std::string_view::npos;
}

}  // namespace

// The cutting need not judge the document: where the parser reads the text otherwise
// than this scan, the piece ending at that cut cannot close with the root's end tag and
// fails to parse, and the document is then parsed whole.
std::optional<xml_pieces::Cuts> xml_pieces::FindCuts(std::string_view text, std::size_t pieceBytes,
                                                     Cutting cutting) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::size_t at = text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
  // The prolog: declaration, processing instructions, comments and blanks.
  for (;;) {
    while (at < text.size() && IsXmlSpace(text[at])) ++at;
    if (at + 1 >= text.size() || text[at] != '<') return std::nullopt;
    if (text[at + 1] != '!' && text[at + 1] != '?') break;
    at = OtherMarkupEnd(text, at);
    if (at == std::string_view::npos) return std::nullopt;
  }
  Cuts found;
  const std::size_t rootEnd = TagEnd(text, at);
  if (rootEnd == std::string_view::npos || text[rootEnd - 2] == '/') return std::nullopt;
  found.rootStart = text.substr(at, rootEnd - at);
  const std::size_t nameEnd = found.rootStart.find_first_of(" \t\r\n/>");
  found.rootEnd = "</" + std::string(found.rootStart.substr(1, nameEnd - 1)) + ">";

  if (cutting == Cutting::kJumping) {
    // A cut goes before a start tag: a '<' that opens no end tag, comment, section or
    // processing instruction. The last piece holds the root's end tag.
    for (std::size_t from = rootEnd + pieceBytes; from < text.size();) {
      std::size_t at = text.find('<', from);
      while (at != std::string_view::npos && at + 1 < text.size() &&
             (text[at + 1] == '/' || text[at + 1] == '!' || text[at + 1] == '?'))
        at = text.find('<', at + 2);
      if (at == std::string_view::npos || at + 1 >= text.size()) break;
      found.cuts.push_back(at);
      from = at + pieceBytes;
    }
    return found;
  }

  // The root's content: a cut may follow any child that ends at depth 0.
  std::size_t depth = 0, pieceStart = 0;
  for (at = rootEnd;;) {
    at = text.find('<', at);
    if (at == std::string_view::npos || at + 1 >= text.size()) return std::nullopt;
    const char kind = text[at + 1];
    std::size_t end;
    if (kind == '!' || kind == '?') {
      end = OtherMarkupEnd(text, at);
    } else {
      end = TagEnd(text, at);
      if (end == std::string_view::npos) return std::nullopt;
      if (kind == '/') {
        if (depth == 0) return found;  // the root's end tag
        --depth;
      } else if (text[end - 2] != '/') {
        ++depth;
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    if (depth == 0 && end - pieceStart >= pieceBytes) found.cuts.push_back(pieceStart = end);
    at = end;
  }
}

platform::Result<std::optional<std::string>> ConvertForParser(std::string_view bytes, std::string_view what) {
  const std::string_view encoding = DeclaredEncoding(bytes);
  if (ParserReads(encoding)) return std::nullopt;
  auto utf8 = platform::CodePageToUtf8(bytes, encoding);
  if (!utf8) return platform::Fail(utf8.error().code, std::string(what) + ": " + utf8.error().message);
  return std::optional<std::string>(std::move(*utf8));
}

platform::Status ParseXmlText(pugi::xml_document& document, std::string_view text, unsigned options,
                              pugi::xml_encoding encoding, std::string_view what) {
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), options, encoding);
  if (parsed) return {};
  if (parsed.status == pugi::status_out_of_memory)
    return platform::Fail(platform::errc::kNotEnoughMemory, std::string(what) + ": not enough memory to parse it");
  return platform::Fail(platform::errc::kInvalidParameter,
                        std::string(what) + " is not well-formed XML: " + parsed.description() + " at byte " +
                            std::to_string(parsed.offset));
}

platform::Status LoadXml(pugi::xml_document& document, std::string_view bytes, unsigned options,
                         std::string_view what) {
  auto converted = ConvertForParser(bytes, what);
  if (!converted) return std::unexpected(converted.error());
  if (*converted) return ParseXmlText(document, **converted, options, pugi::encoding_utf8, what);
  return ParseXmlText(document, bytes, options, pugi::encoding_auto, what);
}

std::optional<std::string_view> XmlPiece::InText(const char* parsed) const {
  const std::size_t length = std::strlen(parsed);
  const char* own = buffer_;
  if (parsed < own || parsed + length > own + slice_.size()) return std::nullopt;
  const std::size_t offset = static_cast<std::size_t>(parsed - own);
  if (slice_.compare(offset, length, std::string_view(parsed, length)) != 0) return std::nullopt;
  return slice_.substr(offset, length);
}

std::optional<XmlPiece> XmlPiece::Parse(std::string_view text, const xml_pieces::Cuts& cuts, std::size_t index,
                                        unsigned options, pugi::xml_encoding& encoding, pugi::xml_document& document,
                                        std::string& buffer) {
  const std::size_t count = cuts.PieceCount();
  const std::size_t begin = index == 0 ? 0 : cuts.cuts[index - 1];
  const std::size_t end = index + 1 == count ? text.size() : cuts.cuts[index];
  // Every piece but the first opens with the root's start tag, every one but the last
  // closes with its end tag, so each is a document of its own.
  const std::string_view opening = index == 0 ? std::string_view() : cuts.rootStart;
  const std::string_view closing = index + 1 == count ? std::string_view() : std::string_view(cuts.rootEnd);
  // A NUL byte, which no XML document holds, ends a document parsed in place where the
  // whole document, parsed as a copy, is an error; before the end tag a piece is closed
  // with, it would hide that tag. The whole document says what is wrong.
  if (text.substr(begin, end - begin).find('\0') != std::string_view::npos) return std::nullopt;
  buffer.assign(opening);
  buffer.append(text.substr(begin, end - begin));
  buffer.append(closing);
  const pugi::xml_parse_result parsed = document.load_buffer_inplace(buffer.data(), buffer.size(), options, encoding);
  // The cuts were found in single-byte text.
  if (!parsed || (parsed.encoding != pugi::encoding_utf8 && parsed.encoding != pugi::encoding_latin1))
    return std::nullopt;
  // Before the last piece the root must be the one element at the top: the end tag the
  // piece is closed with closes it, not an element after the root's own end (which the
  // parser takes, but a cut there is misplaced).
  if (!closing.empty()) {
    std::size_t elements = 0;
    for (const pugi::xml_node& node : document.children()) elements += node.type() == pugi::node_element ? 1 : 0;
    if (elements != 1) return std::nullopt;
  }
  encoding = parsed.encoding;
  XmlPiece piece;
  piece.root = document.document_element();
  piece.buffer_ = buffer.data() + opening.size();
  piece.slice_ = text.substr(begin, end - begin);
  return piece;
}

}  // namespace velmora
