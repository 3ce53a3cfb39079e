// SPDX-License-Identifier: Apache-2.0
#pragma once
// Text conversions to UTF-8: from the system's ANSI code page, in which names and texts
// are held in memory, and from a named code page, for documents whose XML declaration
// names an encoding the XML parser does not read itself (windows-1251, cp866, koi8-r,
// iso-8859-5, ...). Names are those of XML declarations, in any letter case. POSIX: the
// C library's iconv; Windows: the system's code pages (MultiByteToWideChar).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

// The ANSI code page of this system (Windows: CP_ACP; POSIX: UTF-8) to UTF-8 and back.
// Characters the target cannot hold become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Errors (kInvalidParameter): an encoding this system cannot convert, naming it, or bytes
// that are not text in that encoding, naming the encoding (POSIX: and the offset).
Result<std::string> CodePageToUtf8(std::string_view bytes, std::string_view encoding);

// The messages of the two errors, the same on every backend.
inline std::string UnknownEncodingMessage(std::string_view encoding) {
  return "the encoding \"" + std::string(encoding) + "\" is not one this system can convert";
}
// `offset`: where the conversion stopped, when the backend tells.
inline std::string InvalidTextMessage(std::string_view encoding, std::optional<std::size_t> offset) {
  return (offset ? "byte " + std::to_string(*offset) : std::string("the text")) + " is not text in the encoding \"" +
         std::string(encoding) + "\"";
}

}  // namespace velmora::platform
