// SPDX-License-Identifier: Apache-2.0
#pragma once
// RealtimeWatch: the objects of sealed object lists checked as soon as they change,
// between the runs of their schedule. Every directory that holds a listed file or is
// recorded by a list is watched (platform::ChangeWatcher), and so are the lists and their
// seals; a change is verified against its entry by the same code and with the same lines
// and reports as a scheduled run (CheckListedObjects), in a frame of its own. Nothing is
// lost without a word: when the watcher loses track of changes, a warning says which
// lists and which span of time, and those lists are checked whole at once. Registry keys
// are watched with their subkeys and saved to the context's private snapshot directory,
// never the scheduled runs' snapshot file.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lists/verification.h"
#include "platform/change_watch.h"
#include "platform/clock.h"

namespace velmora {

// A list to watch and how its frames name it ("the task NAME", "the object list PATH").
struct WatchedList {
  std::string path;
  std::string subject;
  bool operator==(const WatchedList&) const = default;
};

struct RealtimeSettings {
  // A changed object is checked once nothing has changed it for this long...
  std::chrono::milliseconds quiet{200};
  // ... and at least this often while it keeps changing.
  std::chrono::milliseconds longest{1000};
  // The most changed objects that wait for their check at once; one more, and the watch
  // counts the changes as lost and checks every list whole (memory stays bounded in a
  // storm of changes).
  std::size_t maxPending = 65536;
};

// Hears, beyond what every check tells its observer, of what only the watch finds.
class RealtimeObserver : public VerificationObserver {
 public:
  // Before each check: the list whose objects the reports that follow are of.
  virtual void CheckBegins(const WatchedList& list) = 0;
  // An object seen written, replaced or removed that matched its entry when checked.
  virtual void Restored(const vtvitem& item) = 0;
  // Before the report of an object found changed or restored: the processes that changed
  // it, where the system named them (the first few).
  virtual void ChangedBy(const vtvitem& item, const std::vector<platform::ChangeWriter>& writers) = 0;
  // Changes of the objects of `lists` may have been missed; `message` (the warning's
  // text) says when and why. Their whole checks follow.
  virtual void Gap(const std::vector<std::string>& lists, const std::string& message) = 0;
};

class RealtimeWatch {
 public:
  // Each check runs with `context` (its log, events, hasher, key, workers, stop request,
  // list problems and snapshot directory, which must be set; its objectItems and observer
  // are not used); `observer` (optional)
  // hears of every object checked and of what only the watch finds. `clock` gives the
  // times a lost track of changes names.
  RealtimeWatch(VerificationContext& context, const platform::Clock& clock, platform::ChangeWatcher& watcher,
                RealtimeObserver* observer, RealtimeSettings settings = {});
  ~RealtimeWatch();
  RealtimeWatch(const RealtimeWatch&) = delete;
  RealtimeWatch& operator=(const RealtimeWatch&) = delete;

  // Watches `lists` from now on, and no others: a list not watched before is read and
  // then checked whole (what changed before it was watched is not known); one watched
  // before keeps its state and its changes waiting. The watches are set before the first
  // check, so a change during it is seen. The same lists again cost nothing.
  void Follow(const std::vector<WatchedList>& lists);

  // Watches `files` too, which are no objects of a list (the service's task list and its
  // seal): `changed` is called, as a changed object is checked, once they have been
  // quiet for a while after a change. Replaces the files given before.
  void WatchFiles(std::vector<std::string> files, std::function<void()> changed);

  // Waits up to `timeout` for changes and checks the objects whose turn has come; ends
  // early on the watcher's Wake. An error of the watcher itself is returned (the caller
  // decides whether to go on); a lost track of changes is handled here.
  platform::Status RunFor(std::chrono::milliseconds timeout);

  // How long until the next changed object is due, if one waits.
  std::optional<std::chrono::milliseconds> NextDue() const;
  // RunFor until the next changed object is due, or, with none waiting, until a change
  // or a Wake.
  platform::Status RunUntilDue();

 private:
  using Clock = std::chrono::steady_clock;
  struct Followed;
  // A place in a followed list's sequence, or the list file itself (kListPlace).
  using Ref = std::pair<std::uint32_t, std::size_t>;
  static constexpr std::size_t kListPlace = static_cast<std::size_t>(-1);
  // The list number of the files of WatchFiles.
  static constexpr std::uint32_t kOtherFiles = static_cast<std::uint32_t>(-1);
  struct Pending {
    Clock::time_point first;
    Clock::time_point last;
    bool content = false;  // written, replaced or removed, not only its attributes
    std::vector<platform::ChangeWriter> writers;  // where the system names them, each once
  };

  void Load(std::uint32_t list);
  void Rewatch();
  void Note(const platform::WatchedChange& change, Clock::time_point now);
  void CheckDue(Clock::time_point now, bool all);
  void CheckWhole(std::uint32_t list, const std::string& why);
  // `why` names the check in its frame; empty: the number of changed objects does.
  void CheckPlaces(std::uint32_t list, std::vector<std::pair<std::size_t, Pending>> places,
                   const std::string& why = {});
  void LostTrack(const std::string& reason);

  VerificationContext& context_;
  const platform::Clock& clock_;
  platform::ChangeWatcher& watcher_;
  RealtimeObserver* observer_;
  RealtimeSettings settings_;
  std::vector<std::unique_ptr<Followed>> lists_;
  // Where each watched name stands. Files by their directory, each directory's names
  // sorted, as views into the lists' own storage (so a million names cost little beyond
  // the lists; every reading of a list is followed by Rewatch); recorded directories by
  // their paths; the lists, their seals and the files of WatchFiles by their names.
  using Places = std::vector<Ref>;
  std::map<std::string, std::vector<std::pair<std::string_view, Ref>>, std::less<>> filesByDirectory_;
  std::map<std::string, Places, std::less<>> records_;
  std::map<std::string, Places, std::less<>> ownFiles_;
  struct ListedKeys {
    platform::KeyPath key;
    Places places;
  };
  std::map<std::string, ListedKeys, std::less<>> keys_;  // by FullKeyName
  std::set<std::string> watchedKeys_;
  std::map<Ref, Pending> pending_;
  std::set<std::string> watched_;      // directories the watcher watches
  std::set<std::string> unwatchable_;  // directories it refused, each named once
  std::size_t warnedBeyondLimit_ = 0;  // the number of directories a shortfall was said for
  std::string sinceTrack_;  // when the watcher last handed over changes without losing any
  std::vector<std::string> otherFiles_;
  std::function<void()> otherFilesChanged_;
};

}  // namespace velmora
