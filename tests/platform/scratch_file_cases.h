// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both backends' scratch files must do with their bytes: give back every byte in
// order, in pieces, and go on growing at the end after a read-back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/append_file.h"

namespace velmora::platform::testing {

inline std::string ReadBackWhole(ScratchFile& scratch) {
  std::string back;
  EXPECT_TRUE(scratch.ReadBack([&back](std::string_view piece) { back.append(piece); }));
  return back;
}

// Appends pieces smaller and larger than one read, reads them back, appends again.
inline void ExpectGivesBackWhatItHolds(ScratchFile& scratch) {
  std::string expected;
  for (const std::string& piece : {std::string("["), std::string(200'000, 'x'), std::string("]\r\n"),
                                   std::string("after the first read-back")}) {
    std::size_t written = 0;
    ASSERT_TRUE(scratch.Append(piece, written));
    EXPECT_EQ(written, piece.size());
    expected += piece;
    EXPECT_EQ(ReadBackWhole(scratch), expected);
  }
}

}  // namespace velmora::platform::testing
