// InputFile on Win32 file handles.
#include "platform/input_file.h"

#include <algorithm>
#include <utility>

#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void Close(std::intptr_t handle) {
  if (handle != kNoHandle) CloseHandle(Native(handle));
}

}  // namespace

// Does not close the handle this object already holds; the caller must do that first. The source
// is left with kNoHandle, so its destructor closes nothing.
void InputFile::TakeFrom(InputFile& other) noexcept {
  handle_ = std::exchange(other.handle_, kNoHandle);
  size_ = other.size_;
  regular_ = other.regular_;
  ended_ = other.ended_;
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

// Returns 0 at the end and also when ReadFile fails, which is how a pipe reports that its writer
// has closed.
std::size_t InputFile::Read(unsigned char* buffer, std::size_t capacity) {
  if (ended_) return 0;
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(capacity, DWORD{1} << 30));
  if (!ReadFile(Native(handle_), buffer, ask, &got, nullptr)) return 0;
  // Only on a disk file does a short read mean the end; a pipe or console may return less at any
  // time. Asking for 4096 with 100 bytes left returns 100, and the next call returns 0 without a
  // system call.
  ended_ = regular_ && got < ask;
  return got;
}

Result<InputFile> InputFile::OpenAs(const std::string& path, bool regularOnly) {
  const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory cannot be opened this way (that takes FILE_FLAG_BACKUP_SEMANTICS).
  if (opened == INVALID_HANDLE_VALUE) return win32::FailWithLastError("cannot open " + path);
  const bool disk = GetFileType(opened) == FILE_TYPE_DISK;
  // Wrapped at once so that every return below closes the handle. The size stays 0 for anything
  // that is not a disk file.
  InputFile file(reinterpret_cast<std::intptr_t>(opened), 0, disk);
  if (!disk) {
    if (regularOnly) return Fail(errc::kAccessDenied, path + ": not a regular file");
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) return win32::FailWithLastError("cannot examine " + path);
  file.size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return file;
}

Result<InputFile> InputFile::Open(const std::string& path) { return OpenAs(path, false); }
Result<InputFile> InputFile::OpenRegular(const std::string& path) { return OpenAs(path, true); }

void UseOwnFileTable() {}

}  // namespace velmora::platform
