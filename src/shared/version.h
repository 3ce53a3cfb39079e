// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one line every program prints for --version: "NAME VERSION" and, when the build
// knows it, " (commit HASH)".
#include <string>
#include <string_view>

#include "velmora_version_info.h"

namespace velmora {

inline constexpr std::string_view kVersion = VELMORA_VERSION;
inline constexpr std::string_view kBuildCommit = VELMORA_COMMIT;

inline std::string VersionLine(std::string_view program) {
  std::string line = std::string(program) + " " + std::string(kVersion);
  if (!kBuildCommit.empty()) line += " (commit " + std::string(kBuildCommit) + ")";
  return line;
}

}  // namespace velmora
