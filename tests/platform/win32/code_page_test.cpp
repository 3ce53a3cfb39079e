// SPDX-License-Identifier: Apache-2.0
// Code page conversion through the system's code pages, under Wine.
#include "../code_page_cases.h"

namespace velmora::platform {
namespace {

TEST(Win32CodePageTest, DeclaredCodePagesBecomeUtf8) { testing::ExpectEveryCaseConverts(); }

TEST(Win32CodePageTest, NamesWithoutACodePageAreErrorsNamingThem) {
  for (const char* name : {"x-no-such-code-page", "windows-", "cp99999", "iso-8859-99"}) {
    const auto unknown = CodePageToUtf8("abc", name);
    ASSERT_FALSE(unknown) << name;
    EXPECT_EQ(unknown.error().message, std::string("the encoding \"") + name + "\" is not one this system can convert");
  }
}

}  // namespace
}  // namespace velmora::platform
