// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/command_line.h"

#include <algorithm>

#include "shared/version.h"

namespace velmora::taskmanager {

std::optional<std::string> CommandLineOutput(const std::vector<std::string_view>& arguments) {
  if (std::ranges::find(arguments, std::string_view("--version")) == arguments.end())
    return std::nullopt;
  return VersionLine("VLTaskManager");
}

}  // namespace velmora::taskmanager
