#include "platform/append_file.h"

#include <algorithm>

#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(win32::OwnedHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    written = 0;
    while (written < bytes.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
      if (!WriteFile(file_.get(), bytes.data() + written, chunk, &n, nullptr))
        return win32::FailWithLastError("cannot append to " + path_);
      // A write that makes no progress without an error is a full disk.
      if (n == 0) return win32::FailWith(ERROR_DISK_FULL, "cannot append to " + path_);
      written += n;
    }
    return {};
  }

 private:
  win32::OwnedHandle file_;
  std::string path_;
};

// CreateFile reports a failure as INVALID_HANDLE_VALUE, which the owner must not close.
win32::OwnedHandle OwnFile(HANDLE handle) {
  return win32::OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // FILE_APPEND_DATA alone: every write goes to the end of the file as it is then, also
  // when another process appends too. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself
  // instead of its target, which the attribute check then refuses.
  win32::OwnedHandle file(OwnFile(CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!file) return win32::FailWithLastError("cannot open for appending " + path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return win32::FailWithLastError("cannot read " + path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Fail(errc::kAccessDenied, "will not append to " + path + ": it is a link (reparse point)");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(file.get()) != FILE_TYPE_DISK)
    return Fail(errc::kAccessDenied, "will not append to " + path + ": not a plain file");
  return std::make_unique<Win32AppendFile>(std::move(file), path);
}

Result<bool> DirectoryWritableByOthers(const std::string&) { return false; }

}  // namespace velmora::platform
