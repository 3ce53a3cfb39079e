// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whole-file reads for the seal, key and list readers, of regular files only and up to a
// limit; writers replace files with platform::WriteFileAtomically, so a reader never
// meets half a file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/input_file.h"
#include "platform/result.h"

namespace velmora {

// Takes the bytes of a file read whole as they come in, in order, each once: false ends
// the reading.
using ContentTaker = std::function<bool(std::string_view piece)>;

// The most threads that read one file side by side: 24 MiB into fresh memory took 17 ms
// on one, 8 on two, 5 on four and no less on more.
inline constexpr unsigned kMaxWholeFileReaders = 4;

// The bytes of the regular file open as `file`, from its start, read without any
// line-end translation, when it holds at most `maxBytes` (one byte more is read at the
// most, so a file that grows without end is read no further); `path` names it in errors:
// kFileTooLarge beyond `maxBytes`, kNotEnoughMemory when the bytes do not fit in memory,
// kAccessDenied for a read that fails part-way. With `take`, each stretch of the content
// goes to it as soon as it is in memory, so that a caller digesting the bytes works while
// the rest is read; when `take` ends the reading, the content is what it was given.
// `readers` threads (the calling thread among them, at most kMaxWholeFileReaders) read
// the stretches of a large file side by side.
platform::Result<std::string> ReadWholeFile(platform::InputFile& file, const std::string& path,
                                            std::uint64_t maxBytes, const ContentTaker& take = {},
                                            unsigned readers = 1);
// The same by name, opened with platform::InputFile::OpenRegular, whose errors it gives
// too (nothing of that name, a directory, pipe, device or socket).
platform::Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                                            const ContentTaker& take = {}, unsigned readers = 1);

// A size as the limits are written for people: "16 MiB", "64 KiB", else "N bytes".
std::string ByteSizeText(std::uint64_t bytes);

}  // namespace velmora
