// SPDX-License-Identifier: Apache-2.0
#pragma once
// Expected failures travel as values: an OS error code (Win32 numbering on every
// backend, e.g. 2 not found, 5 access denied, 1314 privilege not held) and a message
// fit for a person.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace velmora::platform {

struct Error {
  std::uint32_t code = 0;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::uint32_t code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

// Win32 error numbers used by both backends.
namespace errc {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidHandle = 6;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kAlreadyExists = 183;
inline constexpr std::uint32_t kFileTooLarge = 223;
inline constexpr std::uint32_t kFileExists = 80;
// ERROR_BADDB: a registry hive that does not parse, so none of its keys can be read.
inline constexpr std::uint32_t kRegistryCorrupt = 1009;
inline constexpr std::uint32_t kServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kServiceExists = 1073;
inline constexpr std::uint32_t kPrivilegeNotHeld = 1314;
inline constexpr std::uint32_t kDatatypeMismatch = 1629;
}  // namespace errc

}  // namespace velmora::platform
