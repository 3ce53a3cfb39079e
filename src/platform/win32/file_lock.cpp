// SPDX-License-Identifier: Apache-2.0
// AcquireFileLock on Win32: LockFileEx on a lock file its last holder deletes.
#include <chrono>
#include <thread>

#include "platform/file_lock.h"
#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

// A lock file being deleted refuses new opens (access denied) until its last handle
// closes, which waiters do at once; a real permission problem outlasts this.
constexpr auto kDeletePendingWait = std::chrono::seconds(10);

class Win32FileLock final : public FileLock {
 public:
  explicit Win32FileLock(win32::OwnedHandle file) : file_(std::move(file)) {}
  // Marked for deletion while still locked, so a waiter that gets the lock next sees the
  // mark and opens the new file instead.
  ~Win32FileLock() override {
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
    OVERLAPPED whole{};
    UnlockFileEx(file_.get(), 0, 1, 0, &whole);
  }

 private:
  win32::OwnedHandle file_;
};

bool DeletePending(HANDLE file) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

}  // namespace

Result<std::unique_ptr<FileLock>> AcquireFileLock(const std::string& lockPath) {
  const auto giveUp = std::chrono::steady_clock::now() + kDeletePendingWait;
  for (;;) {
    const HANDLE opened = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      return win32::FailWith(error, "cannot open the lock file " + lockPath);
    }
    win32::OwnedHandle file(opened);
    OVERLAPPED whole{};
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole))
      return win32::FailWithLastError("cannot lock " + lockPath);
    if (!DeletePending(file.get())) return std::make_unique<Win32FileLock>(std::move(file));
  }
}

}  // namespace velmora::platform
