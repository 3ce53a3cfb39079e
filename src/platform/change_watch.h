// SPDX-License-Identifier: Apache-2.0
#pragma once
// Change notification for the real-time watch: one watcher over the directories that hold
// watched objects, which hands over what changed in them and says when it lost track
// (an overflow), never dropping a change without saying so; registry keys too. POSIX:
// fanotify where the process may use it (it names the writer), else inotify, the emulated
// registry through its hive files; Windows: ReadDirectoryChangesW and
// RegNotifyChangeKeyValue on an I/O completion port.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/result.h"

namespace velmora::platform {

// What happened to a directory entry: its bytes were written; it was created, removed or
// renamed (in or out); only its attributes changed (mode, owner, times). For a watched
// registry key: it changed (a value, a key below it, or the key itself: created, removed,
// its security); or what holds it changed (its hive, or the parent key watched while the
// key does not exist), so it may have changed.
enum class ChangeKind { Written, Named, Attributes, KeyChanged, KeyMayHaveChanged };

// One change of a directory entry: `path` is the directory's name as it was watched
// (ending in the separator) followed by the entry's name; of a key, its FullKeyName. A change of the watched
// directory itself (removed, renamed) comes as an overflow: what is below it can no
// longer be told apart.
// The process that made a change, where the system names it (Linux with fanotify);
// `command` is empty and `uid` negative when it ended before it could be looked up.
struct ChangeWriter {
  std::int64_t pid = 0;
  std::string command;
  std::int64_t uid = -1;
  bool operator==(const ChangeWriter&) const = default;
};

struct WatchedChange {
  WatchedChange(std::string changed, ChangeKind how, std::optional<ChangeWriter> by = std::nullopt)
      : path(std::move(changed)), kind(how), writer(std::move(by)) {}
  std::string path;
  ChangeKind kind;
  std::optional<ChangeWriter> writer;
};

struct WatchedChanges {
  std::vector<WatchedChange> changes;
  // Changes were lost: the system's queue overflowed, or a watched directory went away
  // or was renamed. Whatever is watched may have changed unseen.
  bool overflow = false;
  std::string overflowReason;  // for a person, when overflow: the first reason met

  void Lost(std::string reason) {
    if (!overflow) overflowReason = std::move(reason);
    overflow = true;
  }
};

// The most directories a watcher may watch where the system sets a limit, and the
// setting that raises it.
struct WatchLimit {
  std::size_t directories = 0;
  std::string setting;
};

class ChangeWatcher {
 public:
  virtual ~ChangeWatcher() = default;
  // Watches the entries of `directory` (a name ending in the separator), not those of
  // its subdirectories, until the watcher ends. Watching a directory twice is watching it
  // once.
  virtual Status Watch(const std::string& directory) = 0;
  // Watches the registry key ROOT\subKey with every key below it, also while it does not
  // exist. Watching a key twice is watching it once.
  virtual Status WatchKey(RootKey root, const std::string& subKey) = 0;
  // Waits up to `timeout` for changes and hands over every change queued by then; empty
  // after the timeout or a Wake.
  virtual Result<WatchedChanges> Wait(std::chrono::milliseconds timeout) = 0;
  // The system's limit on watched directories, read now; nullopt where there is none.
  virtual std::optional<WatchLimit> Limit() const { return std::nullopt; }
  // Ends the Wait in progress, or the next one, at once. Safe from any thread and from a
  // signal handler.
  virtual void Wake() = 0;
};

Result<std::unique_ptr<ChangeWatcher>> CreateChangeWatcher();

}  // namespace velmora::platform
