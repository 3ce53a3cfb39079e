// SPDX-License-Identifier: Apache-2.0
// Code page conversion through iconv.
#include "../code_page_cases.h"

namespace velmora::platform {
namespace {

TEST(CodePageTest, DeclaredCodePagesBecomeUtf8) { testing::ExpectEveryCaseConverts(); }

// The position in the second message counts from zero: "a" and "b" are bytes 0 and 1, so 0xE9,
// which lies outside US-ASCII, is byte 2. Both messages are compared whole, so rewording either
// one fails here.
TEST(CodePageTest, UnknownEncodingsAndInvalidBytesAreErrorsNamingTheEncoding) {
  const auto unknown = CodePageToUtf8("abc", "x-no-such-code-page");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "the encoding \"x-no-such-code-page\" is not one this system can convert");
  const auto invalid = CodePageToUtf8("ab\xE9", "us-ascii");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "byte 2 is not text in the encoding \"us-ascii\"");
}

}  // namespace
}  // namespace velmora::platform
