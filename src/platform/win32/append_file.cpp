// SPDX-License-Identifier: Apache-2.0
#include "platform/append_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/common/replacement.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

// AppendFile::Append on a handle opened for appending; `name` names the file in the error.
Status AppendTo(HANDLE file, std::string_view bytes, std::size_t& written, const std::string& name) {
  written = 0;
  while (written < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    if (!WriteFile(file, bytes.data() + written, chunk, &n, nullptr))
      return win32::FailWithLastError("cannot append to " + name);
    // A write that makes no progress without an error is a full disk.
    if (n == 0) return win32::FailWith(ERROR_DISK_FULL, "cannot append to " + name);
    written += n;
  }
  return {};
}

class Win32AppendFile final : public AppendFile {
 public:
  Win32AppendFile(win32::OwnedHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    return AppendTo(file_.get(), bytes, written, path_);
  }

 private:
  win32::OwnedHandle file_;
  std::string path_;
};

class Win32ScratchFile final : public ScratchFile {
 public:
  Win32ScratchFile(win32::OwnedHandle file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  Status Append(std::string_view bytes, std::size_t& written) override {
    return AppendTo(file_.get(), bytes, written, name_);
  }

  // Each read says its offset, so the end that appends go to stays where it is.
  Status ReadBack(const std::function<void(std::string_view piece)>& take) override {
    char piece[1 << 16];
    for (std::uint64_t offset = 0;;) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      if (!ReadFile(file_.get(), piece, sizeof piece, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return {};
        return win32::FailWithLastError("cannot read back " + name_);
      }
      if (got == 0) return {};
      take(std::string_view(piece, got));
      offset += got;
    }
  }

 private:
  win32::OwnedHandle file_;
  std::string name_;
};

}  // namespace

Result<std::unique_ptr<AppendFile>> OpenAppendFile(const std::string& path) {
  // FILE_APPEND_DATA alone: every write goes to the end of the file as it is then, also
  // when another process appends too. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself
  // instead of its target, which the attribute check then refuses.
  win32::OwnedHandle file(win32::OwnFile(CreateFileA(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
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

Result<std::unique_ptr<ScratchFile>> CreateScratchFile() {
  char directory[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  if (length == 0 || length > sizeof directory) return win32::FailWithLastError("no temporary directory");
  auto security = win32::PrivateFileSecurity("the scratch file");
  if (!security) return std::unexpected(security.error());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security->get(), FALSE};
  // Read at an offset, written only at the end; no other open, not even for reading.
  // CREATE_NEW takes no existing name, a link included.
  win32::OwnedHandle file;
  const auto created = replacement::CreateUnderFreshName(
      {std::string(directory, length), "velmora-scratch"}, [&](const std::string& name) -> Status {
        file = win32::OwnFile(CreateFileA(name.c_str(), GENERIC_READ | FILE_APPEND_DATA | DELETE | SYNCHRONIZE, 0,
                                   &attributes, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr));
        if (!file) return win32::FailWithLastError("cannot create " + name);
        return {};
      });
  if (!created) return std::unexpected(created.error());
  return std::make_unique<Win32ScratchFile>(std::move(file), "the scratch file " + *created);
}

Result<bool> DirectoryWritableByOthers(const std::string&) { return false; }

}  // namespace velmora::platform
