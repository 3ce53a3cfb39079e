// SPDX-License-Identifier: Apache-2.0
// ChangeWatcher on ReadDirectoryChangesW: one overlapped read per directory, all of them
// completing on one I/O completion port, which a posted packet also wakes. A registry key's
// RegNotifyChangeKeyValue signals an event, and a wait of the thread pool on that event
// posts the key to the same port.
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

// The completion key of a Wake and of a registry key; a directory's is its number plus one.
constexpr ULONG_PTR kWakeKey = 0;
constexpr ULONG_PTR kRegistryKey = static_cast<ULONG_PTR>(-1);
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

// What a key's notification asks to hear of, in the key and every key below it.
constexpr DWORD kKeyNotifyFilter =
    REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;

struct WatchedKey {
  RootKey root;
  std::string subKey;
  std::string name;  // FullKeyName
  HANDLE port = nullptr;
  win32::OwnedKey key;  // the key, or while it does not exist its nearest parent that does
  bool exact = false;   // `key` is the watched key itself
  OwnedHandle signal;   // auto-reset: set by the notification
  HANDLE wait = nullptr;

  ~WatchedKey() {
    // Waits for a callback in progress, which posts this object.
    if (wait != nullptr) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
  }

  // Asks for the key's next change, opening it where it stands now when it was not open
  // yet, has been removed, or a parent stood in for it.
  bool Arm() {
    if (exact && key && Notify()) return true;
    key = win32::OwnedKey();
    std::string path = subKey;
    for (exact = true;; exact = false) {
      if (RegOpenKeyExA(win32::PredefinedKey(root), path.c_str(), 0, KEY_NOTIFY, key.Receive()) == ERROR_SUCCESS)
        break;
      if (path.empty()) return false;
      const std::size_t parent = path.rfind('\\');
      path.resize(parent == std::string::npos ? 0 : parent);
    }
    return Notify();
  }

  bool Notify() {
    return RegNotifyChangeKeyValue(key.get(), TRUE, kKeyNotifyFilter, signal.get(), TRUE) == ERROR_SUCCESS;
  }

  static void CALLBACK Signalled(void* context, BOOLEAN) {
    auto* watched = static_cast<WatchedKey*>(context);
    PostQueuedCompletionStatus(watched->port, 0, kRegistryKey, reinterpret_cast<OVERLAPPED*>(watched));
  }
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

  Status WatchKey(RootKey root, const std::string& subKey) override {
    const std::string name = FullKeyName(root, subKey);
    if (std::ranges::any_of(keys_, [&](const auto& k) { return k->name == name; })) return {};
    auto watched = std::make_unique<WatchedKey>();
    watched->root = root;
    watched->subKey = subKey;
    watched->name = name;
    watched->port = port_.get();
    watched->signal = OwnedHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!watched->signal) return FailWithLastError("cannot watch the key " + name);
    if (!watched->Arm()) return FailWithLastError("cannot watch the key " + name);
    if (!RegisterWaitForSingleObject(&watched->wait, watched->signal.get(), &WatchedKey::Signalled, watched.get(),
                                     INFINITE, WT_EXECUTEDEFAULT))
      return FailWithLastError("cannot watch the key " + name);
    keys_.push_back(std::move(watched));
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
      if (key == kRegistryKey) {
        TakeKey(*reinterpret_cast<WatchedKey*>(overlapped), changes);
        continue;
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

  static void TakeKey(WatchedKey& watched, WatchedChanges& changes) {
    changes.changes.push_back({watched.name, watched.exact ? ChangeKind::KeyChanged : ChangeKind::KeyMayHaveChanged});
    if (!watched.Arm()) changes.Lost("the watched key " + watched.name + " cannot be watched any more");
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
  std::vector<std::unique_ptr<WatchedKey>> keys_;  // gone before the port their callbacks post to
};

}  // namespace

Result<std::unique_ptr<ChangeWatcher>> CreateChangeWatcher() {
  OwnedHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) return FailWithLastError("cannot start watching for changes");
  return std::make_unique<DirectoryChangesWatcher>(std::move(port));
}

}  // namespace velmora::platform
