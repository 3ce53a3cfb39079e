// SPDX-License-Identifier: Apache-2.0
#pragma once
// Names live in memory as ANSI code page bytes; the task list stores them as UTF-16 and
// object lists as UTF-8. A name that does not come back byte for byte from that form
// (bytes that are no text in the code page) would be stored as something else, so every
// writer refuses it instead.
#include <string_view>

#include "platform/code_page.h"

namespace velmora {

inline bool SurvivesStoredForm(std::string_view ansi) {
  return platform::Utf8ToAnsi(platform::AnsiToUtf8(ansi)) == ansi;
}

}  // namespace velmora
