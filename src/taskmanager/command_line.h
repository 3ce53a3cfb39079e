// SPDX-License-Identifier: Apache-2.0
#pragma once
// What VLTaskManager does with its command line before any window exists.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::taskmanager {

// The text to print instead of opening the window: the version line for --version,
// nullopt for any other command line (the window opens and ignores its arguments).
std::optional<std::string> CommandLineOutput(const std::vector<std::string_view>& arguments);

}  // namespace velmora::taskmanager
