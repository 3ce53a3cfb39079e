// SPDX-License-Identifier: Apache-2.0
// The Win32 steps of WriteFileAtomically and WritePrivateFile: a CREATE_NEW create,
// FlushFileBuffers, MoveFileExA with REPLACE_EXISTING | WRITE_THROUGH.
#include "platform/win32/win32_util.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/common/replacement.h"
#include "platform/file_replacement.h"

namespace velmora::platform {

using replacement::PathParts;

namespace {

// Puts bytes into a staged file and then moves it to the target name, so the target is never
// written in place. The ordinary path is CreateStagedFile, Append as often as needed, Finish, then
// CommitStagedFile; Finish must precede the commit because the staged handle shares nothing and
// would block the rename. The private path writes and closes in one call, and its commit refuses
// an existing target. Leftover temporaries are swept separately by age.
Status WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so larger input goes in pieces of at most 1 GiB: 2.5 GiB takes
    // writes of 1, 1 and 0.5 GiB when none is cut short.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return win32::FailWithLastError("cannot write " + path);
    // A write that succeeds with no progress would loop forever, so it is reported as a full disk.
    if (written == 0) return win32::FailWith(ERROR_DISK_FULL, "cannot write " + path);
    bytes.remove_prefix(written);
  }
  return {};
}

using OwnedSearch = win32::Owned<HANDLE, &FindClose>;

// 100-nanosecond ticks, the unit of FILETIME.
std::uint64_t Ticks(const FILETIME& time) {
  // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1 and
  // low 5 give 4294967301.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class Win32StagedFile final : public StagedFile {
 public:
  Win32StagedFile(std::string staged, std::string target, win32::OwnedHandle file)
      : staged_(std::move(staged)), target_(std::move(target)), file_(std::move(file)) {}
  // Without a successful Finish the staged file is discarded. The handle is closed first, since it
  // was opened without delete sharing and DeleteFileA would fail while it is open.
  ~Win32StagedFile() override {
    if (finished_) return;
    file_ = win32::OwnedHandle();
    DeleteFileA(staged_.c_str());
  }

  // A write a full disk or a quota cuts short names the file it was to replace.
  Status Append(std::string_view bytes) override {
    return WriteAll(file_.get(), bytes, staged_ + " to replace " + target_);
  }

  // If the flush fails, finished_ stays false and the destructor removes the file. After success
  // the file outlives this object, and the caller must commit or delete it.
  Status Finish() override {
    if (!FlushFileBuffers(file_.get())) return win32::FailWithLastError("cannot flush " + staged_);
    file_ = win32::OwnedHandle();
    finished_ = true;
    return {};
  }

 private:
  std::string staged_;
  std::string target_;
  win32::OwnedHandle file_;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<StagedFile>> CreateStagedFile(const std::string& staged, const std::string& target) {
  // CREATE_NEW fails on any existing name, a link included, so nothing is opened through one.
  win32::OwnedHandle file(win32::OwnFile(CreateFileA(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) return win32::FailWithLastError("cannot create " + staged + " to replace " + target);
  return std::make_unique<Win32StagedFile>(staged, target, std::move(file));
}

Status CommitStagedFile(const std::string& staged, const std::string& target) {
  if (!MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win32::FailWithLastError("cannot rename " + staged + " over " + target);
  return {};
}

Status replacement::WriteStagedPrivateFile(const std::string& staged, std::string_view bytes) {
  // A secret only the service and administrators may read.
  auto descriptor = win32::PrivateFileSecurity(staged);
  if (!descriptor) return std::unexpected(descriptor.error());
  // The descriptor is applied at creation, so the file never exists with wider inherited access.
  // FALSE keeps child processes from inheriting the handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor->get(), FALSE};
  win32::OwnedHandle file(win32::OwnFile(CreateFileA(staged.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file) return win32::FailWithLastError("cannot create " + staged);
  Status written = WriteAll(file.get(), bytes, staged);
  if (written && !FlushFileBuffers(file.get())) written = win32::FailWithLastError("cannot flush " + staged);
  file = win32::OwnedHandle();
  // A partial secret is not left behind. The error is already held in `written`, so this delete
  // cannot overwrite it.
  if (!written) DeleteFileA(staged.c_str());
  return written;
}

Status replacement::CommitStagedFileAsNew(const std::string& staged, const std::string& target) {
  // Without MOVEFILE_REPLACE_EXISTING the move itself fails when the target exists, so no separate
  // check can race with another creator.
  if (MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  // Windows says "already exists" (183) here; callers test for the one code both backends give.
  const DWORD code = GetLastError();
  return win32::FailWith(code == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : code, "cannot create " + target);
}

void replacement::RemoveStaleTemporaries(const PathParts& target) {
  WIN32_FIND_DATAA found{};
  const std::string pattern = target.directory + "." + target.name + ".*.tmp";
  const HANDLE first = FindFirstFileA(pattern.c_str(), &found);
  // A failed search gives INVALID_HANDLE_VALUE, which is not null; it is mapped to null so that
  // the test below catches it.
  const OwnedSearch search(first == INVALID_HANDLE_VALUE ? nullptr : first);
  if (!search) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Converts the age to 100-nanosecond ticks: an age of 60 seconds would be 600,000,000.
  const std::uint64_t staleTicks =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(replacement::kStaleAge).count()) * 10'000'000;
  do {
    // Directories and reparse points are skipped, and the name is checked again because the
    // wildcard is looser than the temporary naming rule. Recently written files stay, as another
    // writer may still be using them.
    const bool plainFile = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plainFile && replacement::IsTemporaryFileNameOf(found.cFileName, target.name) &&
        Ticks(found.ftLastWriteTime) + staleTicks < Ticks(now))
      DeleteFileA((target.directory + found.cFileName).c_str());
  } while (FindNextFileA(search.get(), &found));
}

}  // namespace velmora::platform
