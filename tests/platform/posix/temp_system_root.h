// SPDX-License-Identifier: Apache-2.0
#pragma once
// A fresh system root in a temporary directory for each test, named by
// VELMORA_SYSTEM_ROOT while the test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace velmora::platform::posix {

using velmora::testing::ReadBytes;

class TempSystemRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora_root_XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("VELMORA_SYSTEM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELMORA_SYSTEM_ROOT");
    std::error_code ignored;
    // The root comes first, since the walk below must be able to enter it. Cleanup errors are
    // ignored.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
};

}  // namespace velmora::platform::posix
