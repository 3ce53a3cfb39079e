// SPDX-License-Identifier: Apache-2.0
#pragma once
// The seal key: a setting, never program text. Looked up as the explicit file given by
// the caller, else the file named by VELMORA_SEAL_KEY_FILE, else DefaultSealKeyFile. The
// key is the file's bytes less one trailing LF or CR LF; an
// empty key or one holding a zero byte is refused, and so is anything but a regular file,
// a file of more than kMaxSealKeyBytes and (on POSIX) a key file that others may read or
// could replace (platform::CheckPrivateFile). A key shorter than kShortKeyBytes is used,
// with one warning on standard error per process. The key is never printed or logged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"

namespace velmora {

inline constexpr const char* kSealKeyFileName = "vl_seal.key";
inline constexpr const char* kSealKeyFileVariable = "VELMORA_SEAL_KEY_FILE";
// Keys shorter than this are easy to guess; `velmora keygen` makes keys of 64 characters.
inline constexpr std::size_t kShortKeyBytes = 16;
// The most a key file is read up to: a thousand times a made key, and far beyond any
// key a person writes.
inline constexpr std::uint64_t kMaxSealKeyBytes = std::uint64_t{64} << 10;

// The key file of a program that is given none: for a program in the directories the
// programs are installed in (a build-time setting, CMake's BINDIR and SBINDIR: /usr/bin/
// and /usr/sbin/ for the packages), the installed key SYSCONFDIR/velmora/vl_seal.key
// (/etc/velmora/vl_seal.key, where the package writes it); for any other program (on
// Windows every one, its installer writing the key beside the programs; a program run
// from its build folder) vl_seal.key in the program's directory.
std::string DefaultSealKeyFile(const std::string& programDirectory);

// The lookup after an explicit file, in words for help texts: "the file named by
// VELMORA_SEAL_KEY_FILE, else ...", as this build looks.
std::string SealKeyLookupText();

// The key file that the lookup order selects (whether or not it exists).
std::string SealKeyFilePath(const std::optional<std::string>& explicitFile,
                            const std::string& programDirectory);

// Loads and checks the key; the error message names the file and the reason.
platform::Result<std::string> LoadSealKey(const std::optional<std::string>& explicitFile,
                                          const std::string& programDirectory);

}  // namespace velmora
