#pragma once
// Whole-file reads for the seal and task list readers; writers replace files with
// platform::WriteFileAtomically, so a reader never meets half a file.
#include <string>

#include "platform/result.h"

namespace velmora {

// The file's bytes, read without any line-end translation. kFileNotFound when it cannot
// be opened; an error also for a read that fails part-way.
platform::Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace velmora
