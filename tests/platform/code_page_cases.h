// SPDX-License-Identifier: Apache-2.0
#pragma once
// Code page texts both backends must convert to the same UTF-8: the word "Привет" in
// four Cyrillic code pages, Western and Central European letters, the euro sign.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/code_page.h"

namespace velmora::platform::testing {

inline constexpr std::string_view kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

struct CodePageCase {
  std::string_view encoding, bytes, utf8;
};

inline constexpr CodePageCase kCodePageCases[] = {
    {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", kPrivetUtf8},
    {"WINDOWS-1251", "C:\\\xCF\xF0\xE8\xE2\xE5\xF2.txt", "C:\\\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
    {"cp866", "\x8F\xE0\xA8\xA2\xA5\xE2", kPrivetUtf8},
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", kPrivetUtf8},
    {"iso-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", kPrivetUtf8},
    {"windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
    {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},
    {"iso-8859-2", "\xB1", "\xC4\x85"},
    {"windows-1251", "", ""},
};

// Converts every case with the backend under test and compares.
inline void ExpectEveryCaseConverts() {
  for (const auto& c : kCodePageCases) {
    const auto converted = CodePageToUtf8(c.bytes, c.encoding);
    ASSERT_TRUE(converted) << c.encoding << ": " << converted.error().message;
    EXPECT_EQ(*converted, c.utf8) << c.encoding;
  }
}

}  // namespace velmora::platform::testing
