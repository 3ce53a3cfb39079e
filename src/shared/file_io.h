#pragma once
// Whole-file reads for the seal, key and list readers, of regular files only and up to a
// limit; writers replace files with platform::WriteFileAtomically, so a reader never
// meets half a file.
#include <cstdint>
#include <string>

#include "platform/input_file.h"
#include "platform/result.h"

namespace velmora {

// The bytes of the regular file `path`, read without any line-end translation, when it
// holds at most `maxBytes` (one byte more is read at the most, so a file that grows
// without end is read no further). Errors name the file: those of
// platform::InputFile::OpenRegular (nothing of that name, a directory, pipe, device or
// socket), kFileTooLarge beyond `maxBytes`, kNotEnoughMemory when the bytes do not fit in
// memory, kAccessDenied for a read that fails part-way.
platform::Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);
// The same from a file already open, from where it stands; `path` names it in errors.
platform::Result<std::string> ReadWholeFile(platform::InputFile& file, const std::string& path,
                                            std::uint64_t maxBytes);

// A size as the limits are written for people: "16 MiB", "64 KiB", else "N bytes".
std::string ByteSizeText(std::uint64_t bytes);

}  // namespace velmora
