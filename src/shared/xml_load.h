#pragma once
// Loading a list file's XML in the encoding it declares.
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

}  // namespace velmora
