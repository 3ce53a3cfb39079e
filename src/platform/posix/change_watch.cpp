// ChangeWatcher on inotify: one watch per directory, an eventfd to end a wait early. The
// emulated registry is watched through its hive files: a hive is replaced whole on every
// change, so a change of the file is a change of any key in it.
#include "platform/change_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/hive_store.h"

namespace velmora::platform {
namespace {

// Written, closed after writing, created, removed, renamed in or out, attributes; and the
// directory itself removed or renamed. IN_EXCL_UNLINK: a removed file still held open
// and written says nothing more.
constexpr std::uint32_t kEntryEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWatchedEvents = kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
constexpr std::uint32_t kDirectoryLost = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class InotifyWatcher final : public ChangeWatcher {
 public:
  InotifyWatcher(int notify, int wake) : notify_(notify), wake_(wake) {}
  ~InotifyWatcher() override {
    ::close(notify_);
    ::close(wake_);
  }

  Status Watch(const std::string& directory) override {
    const int watch = inotify_add_watch(notify_, directory.c_str(), kWatchedEvents);
    if (watch < 0) {
      const int err = errno;
      Error error = posix::ErrnoError(err, "cannot watch", directory);
      if (err == ENOSPC)
        error.message += " (the limit of watches, fs.inotify.max_user_watches, is reached: raise it with sysctl)";
      return std::unexpected(std::move(error));
    }
    directories_[watch] = directory;
    return {};
  }

  Status WatchKey(RootKey root, const std::string& subKey) override {
    const std::string hive = posix::HiveFile(root).string();
    std::vector<std::string>& keys = hiveKeys_[hive];
    const std::string key = FullKeyName(root, subKey);
    if (std::ranges::find(keys, key) != keys.end()) return {};
    // The directory of the hives: a hive not yet written appears there.
    if (auto watched = Watch(hive.substr(0, hive.rfind('/') + 1)); !watched) return watched;
    keys.push_back(key);
    return {};
  }

  Result<WatchedChanges> Wait(std::chrono::milliseconds timeout) override {
    pollfd ready[2] = {{notify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int count = ::poll(ready, 2, static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                            std::max<std::chrono::milliseconds::rep>(timeout.count(), 0), INT_MAX)));
    WatchedChanges changes;
    if (count < 0) {
      if (errno == EINTR) return changes;
      return std::unexpected(posix::ErrnoError(errno, "cannot wait for changes of", "the watched directories"));
    }
    if ((ready[1].revents & POLLIN) != 0) {
      std::uint64_t rung = 0;
      (void)!::read(wake_, &rung, sizeof rung);
    }
    if ((ready[0].revents & POLLIN) != 0)
      if (auto read = ReadEvents(changes); !read) return std::unexpected(read.error());
    return changes;
  }

  void Wake() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

 private:
  // Reads every event queued now.
  Status ReadEvents(WatchedChanges& changes) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(notify_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        return std::unexpected(posix::ErrnoError(errno, "cannot read the changes of", "the watched directories"));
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
    if ((event.mask & kDirectoryLost) != 0) {
      changes.Lost("the watched directory " + directory->second + " was removed, renamed or unmounted");
      if ((event.mask & IN_IGNORED) != 0) directories_.erase(directory);
      return;
    }
    if (event.len == 0 || (event.mask & kEntryEvents) == 0) return;
    const ChangeKind kind = (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0 ? ChangeKind::Written
                            : (event.mask & IN_ATTRIB) != 0                 ? ChangeKind::Attributes
                                                                            : ChangeKind::Named;
    std::string path = directory->second + event.name;
    if (const auto keys = hiveKeys_.find(path); keys != hiveKeys_.end())
      for (const std::string& key : keys->second) changes.changes.push_back({key, ChangeKind::KeyMayHaveChanged});
    changes.changes.push_back({std::move(path), kind});
  }


  int notify_;
  int wake_;
  std::unordered_map<int, std::string> directories_;  // by watch descriptor
  std::unordered_map<std::string, std::vector<std::string>> hiveKeys_;  // watched keys by their hive file
};

}  // namespace

Result<std::unique_ptr<ChangeWatcher>> CreateChangeWatcher() {
  const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify < 0) return std::unexpected(posix::ErrnoError(errno, "cannot start watching", "for changes"));
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int err = errno;
    ::close(notify);
    return std::unexpected(posix::ErrnoError(err, "cannot start watching", "for changes"));
  }
  return std::make_unique<InotifyWatcher>(notify, wake);
}

}  // namespace velmora::platform
