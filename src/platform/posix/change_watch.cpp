// SPDX-License-Identifier: Apache-2.0
// ChangeWatcher on Linux: fanotify where the process may use it, since it names the
// process behind each change and needs no watch per directory within a user's limit;
// else inotify. Both read a queue of the system's that a poll waits on together with an
// eventfd, which ends a wait early. The emulated registry is watched through its hive
// files: a hive is replaced whole on every change, so a change of the file may be a
// change of any key in it.
#include "platform/posix/change_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/hive_store.h"

namespace velmora::platform::posix {
namespace {

// What both watchers share: the wait on the system's queue and the wake, and the keys
// watched through their hive files.
class QueueWatcher : public ChangeWatcher {
 public:
  QueueWatcher(int queue, int wake) : queue_(queue), wake_(wake) {}
  ~QueueWatcher() override {
    ::close(queue_);
    ::close(wake_);
  }
  QueueWatcher(const QueueWatcher&) = delete;
  QueueWatcher& operator=(const QueueWatcher&) = delete;

  Status WatchKey(RootKey root, const std::string& subKey) override {
    const std::string hive = HiveFile(root).string();
    std::vector<std::string>& keys = hiveKeys_[hive];
    const std::string key = FullKeyName(root, subKey);
    if (std::ranges::find(keys, key) != keys.end()) return {};
    // The directory of the hives: a hive not yet written appears there.
    if (auto watched = Watch(hive.substr(0, hive.rfind('/') + 1)); !watched) return watched;
    keys.push_back(key);
    return {};
  }

  Result<WatchedChanges> Wait(std::chrono::milliseconds timeout) override {
    pollfd ready[2] = {{queue_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int count = ::poll(ready, 2, static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                            std::max<std::chrono::milliseconds::rep>(timeout.count(), 0), INT_MAX)));
    WatchedChanges changes;
    if (count < 0) {
      if (errno == EINTR) return changes;
      return std::unexpected(ErrnoError(errno, "cannot wait for changes of", "the watched directories"));
    }
    if ((ready[1].revents & POLLIN) != 0) {
      std::uint64_t rung = 0;
      (void)!::read(wake_, &rung, sizeof rung);
    }
    if ((ready[0].revents & POLLIN) != 0)
      if (auto read = ReadQueued(changes); !read) return std::unexpected(read.error());
    return changes;
  }

  void Wake() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

 protected:
  // Reads every event queued now into `changes`.
  virtual Status ReadQueued(WatchedChanges& changes) = 0;

  // Hands over the change of `path`, and for a hive file a change of every key watched in it.
  void Emit(const std::string& path, ChangeKind kind, const std::optional<ChangeWriter>& writer,
            WatchedChanges& changes) const {
    if (const auto keys = hiveKeys_.find(path); keys != hiveKeys_.end())
      for (const std::string& key : keys->second)
        changes.changes.push_back({key, ChangeKind::KeyMayHaveChanged, writer});
    changes.changes.push_back({path, kind, writer});
  }

  const int queue_;

 private:
  const int wake_;
  std::unordered_map<std::string, std::vector<std::string>> hiveKeys_;  // watched keys by their hive file
};

template <class Watcher>
Result<std::unique_ptr<ChangeWatcher>> WithWake(int queue) {
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int err = errno;
    ::close(queue);
    return std::unexpected(ErrnoError(err, "cannot start watching", "for changes"));
  }
  return std::make_unique<Watcher>(queue, wake);
}

// inotify: one watch per directory. Written, closed after writing, created, removed,
// renamed in or out, attributes; and the directory itself removed or renamed.
// IN_EXCL_UNLINK: a removed file still held open and written says nothing more.
constexpr std::uint32_t kInotifyEntryEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kInotifyEvents =
    kInotifyEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
constexpr std::uint32_t kInotifyDirectoryLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class InotifyWatcher final : public QueueWatcher {
 public:
  using QueueWatcher::QueueWatcher;

  // Counted over every inotify instance of the user, so the room left may be smaller.
  std::optional<WatchLimit> Limit() const override {
    constexpr const char* kSetting = "fs.inotify.max_user_watches";
    std::ifstream file("/proc/sys/fs/inotify/max_user_watches");
    std::size_t directories = 0;
    if (!(file >> directories)) return std::nullopt;
    return WatchLimit{directories, kSetting};
  }

  Status Watch(const std::string& directory) override {
    const int watch = inotify_add_watch(queue_, directory.c_str(), kInotifyEvents);
    if (watch < 0) {
      const int err = errno;
      Error error = ErrnoError(err, "cannot watch", directory);
      if (err == ENOSPC)
        error.message += " (the limit of watches, fs.inotify.max_user_watches, is reached: raise it with sysctl)";
      return std::unexpected(std::move(error));
    }
    directories_[watch] = directory;
    return {};
  }

 private:
  Status ReadQueued(WatchedChanges& changes) override {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(queue_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        return std::unexpected(ErrnoError(errno, "cannot read the changes of", "the watched directories"));
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        Take(*event, changes);
      }
    }
  }

  void Take(const inotify_event& event, WatchedChanges& changes) {
    if ((event.mask & IN_Q_OVERFLOW) != 0)
      return changes.Lost("the system's queue of changes overflowed (its limit is fs.inotify.max_queued_events)");
    const auto directory = directories_.find(event.wd);
    if (directory == directories_.end()) return;  // a watch lost before
    if ((event.mask & kInotifyDirectoryLost) != 0) {
      changes.Lost("the watched directory " + directory->second + " was removed, renamed or unmounted");
      if ((event.mask & IN_IGNORED) != 0) directories_.erase(directory);
      return;
    }
    if (event.len == 0 || (event.mask & kInotifyEntryEvents) == 0) return;
    const ChangeKind kind = (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0 ? ChangeKind::Written
                            : (event.mask & IN_ATTRIB) != 0                 ? ChangeKind::Attributes
                                                                            : ChangeKind::Named;
    Emit(directory->second + event.name, kind, std::nullopt, changes);
  }

  std::unordered_map<int, std::string> directories_;  // by watch descriptor
};

// fanotify: a mark on each directory, its entries' events reported with the directory's
// file handle and the entry's name. The system merges the events of one entry that wait
// unread, so one event may carry a write, a new name and new attributes at once.
constexpr std::uint64_t kFanotifyWritten = FAN_MODIFY | FAN_CLOSE_WRITE;
constexpr std::uint64_t kFanotifyNamed = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO;
constexpr std::uint64_t kFanotifyLost = FAN_DELETE_SELF | FAN_MOVE_SELF;
constexpr std::uint64_t kFanotifyEvents =
    kFanotifyWritten | kFanotifyNamed | FAN_ATTRIB | kFanotifyLost | FAN_EVENT_ON_CHILD | FAN_ONDIR;

// A directory as fanotify names it: its file system's id and its file handle.
std::string HandleKey(const void* fsid, std::int32_t type, const unsigned char* handle, std::uint32_t bytes) {
  std::string key(static_cast<const char*>(fsid), sizeof(__kernel_fsid_t));
  key.append(reinterpret_cast<const char*>(&type), sizeof type);
  key.append(reinterpret_cast<const char*>(handle), bytes);
  return key;
}

// The process's name and real user id as /proc shows them now.
ChangeWriter LookUpWriter(std::int64_t pid) {
  ChangeWriter writer{pid, {}, -1};
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream comm(proc + "/comm");
  std::getline(comm, writer.command);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Uid:")) {
      writer.uid = std::strtoll(line.c_str() + 4, nullptr, 10);
      break;
    }
  if (writer.command.empty()) writer.uid = -1;  // it ended between the two reads
  return writer;
}

class FanotifyWatcher final : public QueueWatcher {
 public:
  using QueueWatcher::QueueWatcher;

  Status Watch(const std::string& directory) override {
    if (fanotify_mark(queue_, FAN_MARK_ADD | FAN_MARK_ONLYDIR, kFanotifyEvents, AT_FDCWD, directory.c_str()) < 0)
      return std::unexpected(ErrnoError(errno, "cannot watch", directory));
    struct statfs system {};
    union {
      file_handle handle;
      unsigned char room[sizeof(file_handle) + MAX_HANDLE_SZ];
    } named{};
    named.handle.handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (::statfs(directory.c_str(), &system) < 0 ||
        name_to_handle_at(AT_FDCWD, directory.c_str(), &named.handle, &mount, 0) < 0)
      return std::unexpected(ErrnoError(errno, "cannot watch", directory));
    directories_.try_emplace(HandleKey(&system.f_fsid, named.handle.handle_type, named.handle.f_handle,
                                       named.handle.handle_bytes),
                             directory);
    return {};
  }

 private:
  Status ReadQueued(WatchedChanges& changes) override {
    char buffer[64 * 1024];
    std::unordered_map<std::int64_t, ChangeWriter> writers;  // each process looked up once
    for (;;) {
      const ssize_t got = ::read(queue_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        return std::unexpected(ErrnoError(errno, "cannot read the changes of", "the watched directories"));
      }
      if (got == 0) return {};
      // Events follow each other at any byte: each is copied out before it is read.
      for (std::size_t at = 0; at + sizeof(fanotify_event_metadata) <= static_cast<std::size_t>(got);) {
        fanotify_event_metadata event;
        std::memcpy(&event, buffer + at, sizeof event);
        if (event.event_len < sizeof event || at + event.event_len > static_cast<std::size_t>(got)) break;
        Take(event, buffer + at, writers, changes);
        at += event.event_len;
      }
    }
  }

  // `start`: where the event stands in the buffer, its information records after it.
  void Take(const fanotify_event_metadata& event, const char* start,
            std::unordered_map<std::int64_t, ChangeWriter>& writers, WatchedChanges& changes) {
    if (event.fd >= 0) ::close(event.fd);
    if ((event.mask & FAN_Q_OVERFLOW) != 0)
      return changes.Lost("the system's queue of changes overflowed (its limit is fs.fanotify.max_queued_events)");
    const char* const end = start + event.event_len;
    for (const char* at = start + event.metadata_len; at + sizeof(fanotify_event_info_fid) + sizeof(file_handle) <= end;) {
      fanotify_event_info_header header;
      std::memcpy(&header, at, sizeof header);
      if (header.len == 0 || at + header.len > end) return;
      if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME || header.info_type == FAN_EVENT_INFO_TYPE_DFID) {
        const char* handleAt = at + offsetof(fanotify_event_info_fid, handle);
        file_handle handle;
        std::memcpy(&handle, handleAt, sizeof handle);
        const auto* bytes = reinterpret_cast<const unsigned char*>(handleAt + sizeof(file_handle));
        const char* name = reinterpret_cast<const char*>(bytes) + handle.handle_bytes;
        const char* recordEnd = at + header.len;
        if (name > recordEnd) return;
        const std::string_view entry = header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME
                                           ? std::string_view(name, strnlen(name, recordEnd - name))
                                           : std::string_view();
        const auto directory = directories_.find(
            HandleKey(at + offsetof(fanotify_event_info_fid, fsid), handle.handle_type, bytes, handle.handle_bytes));
        if (directory != directories_.end()) Dispatch(event, directory, entry, writers, changes);
        return;
      }
      at += header.len;
    }
  }

  void Dispatch(const fanotify_event_metadata& event, std::unordered_map<std::string, std::string>::iterator directory,
                std::string_view entry, std::unordered_map<std::int64_t, ChangeWriter>& writers,
                WatchedChanges& changes) {
    if (entry.empty() || entry == ".") {  // the directory itself
      if ((event.mask & kFanotifyLost) == 0) return;
      changes.Lost("the watched directory " + directory->second + " was removed, renamed or unmounted");
      if ((event.mask & FAN_DELETE_SELF) != 0) directories_.erase(directory);
      return;
    }
    std::optional<ChangeWriter> writer;
    if (event.pid > 0) {
      auto known = writers.find(event.pid);
      if (known == writers.end()) known = writers.emplace(event.pid, LookUpWriter(event.pid)).first;
      writer = known->second;
    }
    const std::string path = directory->second + std::string(entry);
    if ((event.mask & kFanotifyNamed) != 0) Emit(path, ChangeKind::Named, writer, changes);
    if ((event.mask & kFanotifyWritten) != 0) Emit(path, ChangeKind::Written, writer, changes);
    if ((event.mask & FAN_ATTRIB) != 0) Emit(path, ChangeKind::Attributes, writer, changes);
  }

  std::unordered_map<std::string, std::string> directories_;  // by HandleKey
};

}  // namespace

Result<std::unique_ptr<ChangeWatcher>> CreateFanotifyWatcher() {
  // Marks without the per-user limit, and events that name the directory and the entry.
  const int queue = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME |
                                      FAN_UNLIMITED_MARKS,
                                  O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (queue < 0) return std::unexpected(ErrnoError(errno, "cannot start watching with fanotify", "for changes"));
  return WithWake<FanotifyWatcher>(queue);
}

Result<std::unique_ptr<ChangeWatcher>> CreateInotifyWatcher() {
  const int queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (queue < 0) return std::unexpected(ErrnoError(errno, "cannot start watching", "for changes"));
  return WithWake<InotifyWatcher>(queue);
}

}  // namespace velmora::platform::posix

namespace velmora::platform {

Result<std::unique_ptr<ChangeWatcher>> CreateChangeWatcher() {
  // fanotify needs CAP_SYS_ADMIN; without it, inotify sees the same changes, only not who
  // made them.
  if (auto fanotify = posix::CreateFanotifyWatcher()) return fanotify;
  return posix::CreateInotifyWatcher();
}

}  // namespace velmora::platform
