// ChangeWatcher on ReadDirectoryChangesW: one overlapped read per directory, all of them
// completing on one I/O completion port, which a posted packet also wakes.
#include "platform/change_watch.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

using win32::FailWithLastError;
using win32::OwnedHandle;

// The completion key of a Wake; a directory's is its number plus one.
constexpr ULONG_PTR kWakeKey = 0;
// What a directory's read asks to hear of: names (files and directories) created, removed
// or renamed, writes, sizes, attributes and security.
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY;
// The system fills this much before it overflows and says so with an empty completion.
constexpr DWORD kBufferBytes = 64 * 1024;

struct Directory {
  std::string name;  // as watched, ending in its separator
  OwnedHandle handle;
  OVERLAPPED overlapped{};
  std::unique_ptr<DWORD[]> buffer{new DWORD[kBufferBytes / sizeof(DWORD)]};
  bool reading = false;
};

class DirectoryChangesWatcher final : public ChangeWatcher {
 public:
  explicit DirectoryChangesWatcher(OwnedHandle port) : port_(std::move(port)) {}
  ~DirectoryChangesWatcher() override {
    // The reads in flight write into the buffers: end each and wait for its end.
    for (const auto& directory : directories_)
      if (directory->reading && CancelIoEx(directory->handle.get(), &directory->overlapped)) {
        DWORD bytes = 0;
        GetOverlappedResult(directory->handle.get(), &directory->overlapped, &bytes, TRUE);
      }
  }

  Status Watch(const std::string& directory) override {
    if (std::ranges::any_of(directories_, [&](const auto& d) { return d->name == directory && d->reading; }))
      return {};
    auto watched = std::make_unique<Directory>();
    watched->name = directory;
    watched->handle = win32::OwnFile(CreateFileA(directory.c_str(), FILE_LIST_DIRECTORY,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                                                 nullptr));
    if (!watched->handle) return FailWithLastError("cannot watch " + directory);
    const ULONG_PTR key = directories_.size() + 1;
    if (CreateIoCompletionPort(watched->handle.get(), port_.get(), key, 0) == nullptr)
      return FailWithLastError("cannot watch " + directory);
    if (!Read(*watched)) return FailWithLastError("cannot watch " + directory);
    directories_.push_back(std::move(watched));
    return {};
  }

  Result<WatchedChanges> Wait(std::chrono::milliseconds timeout) override {
    WatchedChanges changes;
    DWORD wait = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1));
    // The first completion is waited for; those queued behind it are taken with it.
    for (;; wait = 0) {
      DWORD bytes = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* overlapped = nullptr;
      const BOOL done = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, wait);
      if (overlapped == nullptr) {
        if (!done && GetLastError() != WAIT_TIMEOUT) return FailWithLastError("cannot wait for changes");
        return changes;  // nothing more queued, or a Wake
      }
      if (key == kWakeKey || key > directories_.size()) continue;
      Directory& directory = *directories_[key - 1];
      directory.reading = false;
      if (!done || bytes == 0) {
        const DWORD error = done ? ERROR_NOTIFY_ENUM_DIR : GetLastError();
        changes.Lost(error == ERROR_NOTIFY_ENUM_DIR
                              ? "the system's buffer of changes of " + directory.name + " overflowed"
                              : "the watched directory " + directory.name + " was removed or cannot be read");
      } else {
        Take(directory, bytes, changes);
      }
      if (!Read(directory))
        changes.Lost("the watched directory " + directory.name + " was removed or cannot be read");
    }
  }

  void Wake() override { PostQueuedCompletionStatus(port_.get(), 0, kWakeKey, nullptr); }

 private:
  static bool Read(Directory& directory) {
    directory.overlapped = OVERLAPPED{};
    directory.reading = ReadDirectoryChangesW(directory.handle.get(), directory.buffer.get(), kBufferBytes, FALSE,
                                              kNotifyFilter, nullptr, &directory.overlapped, nullptr) != 0;
    return directory.reading;
  }

  static void Take(const Directory& directory, DWORD bytes, WatchedChanges& changes) {
    const auto* base = reinterpret_cast<const unsigned char*>(directory.buffer.get());
    for (DWORD at = 0; at < bytes;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      // A write and a change of attributes both come as a modification.
      const ChangeKind kind = info->Action == FILE_ACTION_MODIFIED ? ChangeKind::Written : ChangeKind::Named;
      changes.changes.push_back({directory.name + win32::FromWide(name, CP_ACP), kind});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }


  OwnedHandle port_;
  std::vector<std::unique_ptr<Directory>> directories_;  // by completion key - 1
};

}  // namespace

Result<std::unique_ptr<ChangeWatcher>> CreateChangeWatcher() {
  OwnedHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return FailWithLastError("cannot start watching for changes");
  return std::make_unique<DirectoryChangesWatcher>(std::move(port));
}

}  // namespace velmora::platform
