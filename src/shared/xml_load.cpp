#include "shared/xml_load.h"

#include <string>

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

platform::Status Parse(pugi::xml_document& document, std::string_view bytes, unsigned options,
                       pugi::xml_encoding encoding, std::string_view what) {
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size(), options, encoding);
  if (parsed) return {};
  return platform::Fail(platform::errc::kInvalidParameter,
                        std::string(what) + " is not well-formed XML: " + parsed.description() + " at byte " +
                            std::to_string(parsed.offset));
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

}  // namespace

platform::Status LoadXml(pugi::xml_document& document, std::string_view bytes, unsigned options,
                         std::string_view what) {
  const std::string_view encoding = DeclaredEncoding(bytes);
  if (ParserReads(encoding)) return Parse(document, bytes, options, pugi::encoding_auto, what);
  auto utf8 = platform::CodePageToUtf8(bytes, encoding);
  if (!utf8) return platform::Fail(utf8.error().code, std::string(what) + ": " + utf8.error().message);
  return Parse(document, *utf8, options, pugi::encoding_utf8, what);
}

}  // namespace velmora
