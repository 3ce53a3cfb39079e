// SPDX-License-Identifier: Apache-2.0
// Text conversions through the system's code pages: the ANSI code page (CP_ACP) and
// the code pages that XML declarations name.
#include "platform/code_page.h"

#include <charconv>
#include <climits>
#include <optional>

#include "platform/ascii.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {

namespace {

// The number at the end of `name` after `prefix`, when `name` is the prefix and digits.
std::optional<UINT> NumberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  UINT value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The code page of an encoding name as XML declarations write them.
std::optional<UINT> CodePageOf(std::string_view encoding) {
  const std::string name = LowerAscii(encoding);
  static constexpr struct {
    std::string_view name;
    UINT codePage;
  } kNamed[] = {{"koi8-r", 20866},   {"koi8-u", 21866},    {"us-ascii", 20127}, {"ascii", 20127},
                {"macintosh", 10000}, {"shift_jis", 932}, {"gb2312", 936},     {"gbk", 936},
                {"big5", 950},        {"euc-kr", 51949},  {"euc-jp", 20932}};
  for (const auto& named : kNamed)
    if (name == named.name) return named.codePage;
  if (const auto part = NumberAfter(name, "iso-8859-"); part && *part >= 1 && *part <= 16) return 28590 + *part;
  for (std::string_view prefix : {"windows-", "cp", "ibm"})
    if (const auto number = NumberAfter(name, prefix)) return number;
  return std::nullopt;
}

}  // namespace

Result<std::string> CodePageToUtf8(std::string_view bytes, std::string_view encoding) {
  const auto codePage = CodePageOf(encoding);
  if (!codePage || !IsValidCodePage(*codePage)) return Fail(errc::kInvalidParameter, UnknownEncodingMessage(encoding));
  if (bytes.empty()) return std::string();
  if (bytes.size() > INT_MAX) return Fail(errc::kInvalidParameter, "the text is too long to convert");
  const int size = static_cast<int>(bytes.size());
  // Some code pages refuse the flag that makes undefined bytes an error; they convert
  // without it.
  DWORD flags = MB_ERR_INVALID_CHARS;
  int length = MultiByteToWideChar(*codePage, flags, bytes.data(), size, nullptr, 0);
  if (length == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    length = MultiByteToWideChar(*codePage, flags, bytes.data(), size, nullptr, 0);
  }
  if (length == 0) return Fail(errc::kInvalidParameter, InvalidTextMessage(encoding, std::nullopt));
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(*codePage, flags, bytes.data(), size, wide.data(), length);
  return win32::FromWide(wide, CP_UTF8);
}

std::string AnsiToUtf8(std::string_view ansi) {
  return win32::FromWide(win32::ToWide(ansi, CP_ACP), CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return win32::FromWide(win32::ToWide(utf8, CP_UTF8), CP_ACP);
}

}  // namespace velmora::platform
