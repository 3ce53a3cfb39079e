#pragma once
// Whole-file reads and atomic whole-file replacement, shared by the seal and the task
// list writers so a reader never meets half a file.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora {

// The file's bytes, read without any line-end translation. kFileNotFound when it cannot
// be opened; an error also for a read that fails part-way.
platform::Result<std::string> ReadWholeFile(const std::string& path);

// Writes `bytes` to a new file beside `path` and renames it over `path` in one step.
// On failure `path` is untouched and the temporary file is removed.
platform::Status ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace velmora
