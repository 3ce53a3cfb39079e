// SPDX-License-Identifier: Apache-2.0
#pragma once
// errno values translated to the Win32 numbering every backend reports.
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace velmora::platform::posix {

// Win32 codes the emulation needs beyond the shared ones in platform/result.h.
namespace errc_posix {
inline constexpr std::uint32_t kInvalidData = 13;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kBadPathname = 161;
inline constexpr std::uint32_t kFileTooLarge = 223;
inline constexpr std::uint32_t kKeyDeleted = 1018;
inline constexpr std::uint32_t kServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kNoSuchPrivilege = 1313;
}  // namespace errc_posix

std::uint32_t Win32CodeFromErrno(int err);

// "<what> <path>: <strerror>" with the translated code.
Error ErrnoError(int err, const std::string& what, const std::string& path);

}  // namespace velmora::platform::posix
