// SPDX-License-Identifier: Apache-2.0
// InputFile on Win32 file handles.
#include "platform/input_file.h"

#include <algorithm>
#include <utility>

#include "platform/win32/input_file_access.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void Close(std::intptr_t handle) {
  if (handle != kNoHandle) CloseHandle(Native(handle));
}

// What a file that is not on a disk is, for its refusal.
const char* KindOf(DWORD type) {
  switch (type) {
    case FILE_TYPE_PIPE: return "a pipe";
    case FILE_TYPE_CHAR: return "a character device";
    default: return "a file of another kind";
  }
}

}  // namespace

void InputFile::TakeFrom(InputFile& other) noexcept {
  handle_ = std::exchange(other.handle_, kNoHandle);
  size_ = other.size_;
  regular_ = other.regular_;
  looked_ = other.looked_;
  ended_ = other.ended_;
  failed_ = other.failed_;
}

InputFile::InputFile(InputFile&& other) noexcept { TakeFrom(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close(handle_);
    TakeFrom(other);
  }
  return *this;
}

InputFile::~InputFile() { Close(handle_); }

std::size_t InputFile::Read(unsigned char* buffer, std::size_t capacity) {
  if (ended_) return 0;
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(capacity, DWORD{1} << 30));
  if (!ReadFile(Native(handle_), buffer, ask, &got, nullptr)) {
    // A pipe's writer that closed its end is the pipe's end, not a failure.
    failed_ = GetLastError() != ERROR_BROKEN_PIPE;
    return 0;
  }
  ended_ = regular_ && got < ask;
  return got;
}

std::optional<std::size_t> InputFile::ReadAt(std::uint64_t offset, unsigned char* buffer,
                                            std::size_t capacity) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(capacity, DWORD{1} << 30));
  // On a handle opened for synchronous reads the offset is taken as it is, and a read
  // from the end on says so with an error of its own.
  if (!ReadFile(Native(handle_), buffer, ask, &got, &at))
    return GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::size_t>(0) : std::nullopt;
  return got;
}

Result<InputFile> InputFile::OpenAs(const std::string& path, bool regularOnly) {
  const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory cannot be opened this way (that takes FILE_FLAG_BACKUP_SEMANTICS); the
  // refusal says so rather than "access denied".
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
    return win32::FailWith(error, "cannot open " + path);
  }
  const DWORD type = GetFileType(opened);
  const bool disk = type == FILE_TYPE_DISK;
  InputFile file(reinterpret_cast<std::intptr_t>(opened), 0, disk);
  if (!disk) {
    if (regularOnly) return Fail(errc::kAccessDenied, path + ": not a regular file (" + KindOf(type) + ")");
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) return win32::FailWithLastError("cannot examine " + path);
  file.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  file.looked_ = InputFileAccess::From(info);
  return file;
}

Result<InputFile> InputFile::Open(const std::string& path) { return OpenAs(path, false); }
Result<InputFile> InputFile::OpenRegular(const std::string& path) { return OpenAs(path, true); }

void UseOwnFileTable() {}

}  // namespace velmora::platform
