// SPDX-License-Identifier: Apache-2.0
#include "lists/realtime.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <set>
#include <string_view>

#include "platform/paths.h"
#include "shared/seal.h"

namespace velmora {

// Turns the changes a watcher hands over into checks of the listed objects they touch. RunFor
// waits, Note looks each change up in the index maps and files it in pending_ under its list and
// place, and CheckDue takes out what has been quiet long enough and passes it to CheckPlaces. Load
// reads a list into its Followed, and Rewatch rebuilds the index maps from it; those maps hold
// views into the list's items and numbers of its places, so a Load must be followed by a Rewatch
// before the next Note. The methods take no lock of their own.
struct RealtimeWatch::Followed {
  WatchedList list;
  ObjectItems items;
  std::unique_ptr<ListObjects> objects;  // while the list reads and verifies
};

namespace {

// `base` for the objects of `items`, heard of by `observer`.
VerificationContext ContextFor(const VerificationContext& base, ObjectItems& items, VerificationObserver* observer) {
  // Only the items and the observer differ from `base`. The fields below are copied one by one, so
  // a setting added to the context reaches the real-time checks only when it is copied here as
  // well.
  VerificationContext context{base.log,    base.events,  base.registry, base.privileges, base.hasher,
                              base.sealKey, items,       base.stopRequested, observer};
  context.workers = base.workers;
  context.background = base.background;
  context.listProblems = base.listProblems;
  context.snapshots = base.snapshots;
  return context;
}

// Must give the same text as RestoreCatcher::ObjectChecked builds from an outcome's path and name,
// because the names collected in CheckPlaces are looked up by it.
std::string FullName(const ObjectItems& items, std::size_t entry) {
  std::string name(items.PathAt(entry));
  name.append(items.NameAt(entry));
  return name;
}

// "hh:mm:ss".
std::string ClockText(const platform::LocalTime& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return text;
}

// The most writers an object's report names: a burst of changes by many processes is
// still one line.
constexpr std::size_t kWritersNamed = 4;

// "pid 1234 (vim, uid 1000), pid 99 (a process that has ended)".
std::string WritersText(const std::vector<platform::ChangeWriter>& writers) {
  std::string text;
  for (const platform::ChangeWriter& writer : writers) {
    if (!text.empty()) text += ", ";
    text += "pid " + std::to_string(writer.pid) +
            (writer.command.empty() ? std::string(" (a process that has ended)")
                                    : " (" + writer.command + ", uid " + std::to_string(writer.uid) + ")");
  }
  return text;
}

// Passes every report of a check on, names who changed each object reported where that
// is known, and catches the objects that were seen written, replaced or removed and still
// match: they were changed and put back before their turn.
class RestoreCatcher final : public VerificationObserver {
 public:
  using Writers = std::map<std::string, std::vector<platform::ChangeWriter>, std::less<>>;
  // `context` is the watch's own one, for its log and events; the context of the check itself is
  // built afterwards and has this catcher as its observer.
  RestoreCatcher(VerificationContext& context, RealtimeObserver* outer, std::set<std::string> written,
                 Writers writers)
      : context_(context), outer_(outer), written_(std::move(written)), writers_(std::move(writers)) {}

  void ListRead(const ObjectItems& objects, const std::vector<vtvitem>& ignored) override {
    if (outer_ != nullptr) outer_->ListRead(objects, ignored);
  }
  void ListNotRead(const platform::Error& error) override {
    if (outer_ != nullptr) outer_->ListNotRead(error);
  }
  // The outer observer hears ChangedBy, then ObjectChecked, then Restored. A file written and put
  // back arrives as Matched with its name in written_, so it is reported as restored and its
  // writers are named. A file with only its attributes touched that still matches is passed on as
  // it is, without naming its writers.
  void ObjectChecked(const ObjectOutcome& outcome) override {
    const std::string name = outcome.item.path + outcome.item.name;
    const bool restored = outcome.status == ObjectStatus::Matched && written_.contains(name);
    const auto writers = outcome.status != ObjectStatus::Matched || restored ? writers_.find(name) : writers_.end();
    const bool named = writers != writers_.end();
    if (named && outer_ != nullptr) outer_->ChangedBy(outcome.item, writers->second);
    if (outer_ != nullptr) outer_->ObjectChecked(outcome);
    if (restored) {
      const std::string message = "Object changed and restored: " + ObjectDisplayName(outcome.item);
      context_.log.Write(message);
      context_.events.ReportWarning(message);
      if (outer_ != nullptr) outer_->Restored(outcome.item);
    }
    if (!named) return;
    // Once per object, after its first report.
    context_.log.Write("Object changed by " + WritersText(writers->second) + ": " + ObjectDisplayName(outcome.item));
    // Comes last because the log line above still reads the writers through this iterator.
    writers_.erase(writers);
  }

 private:
  VerificationContext& context_;
  RealtimeObserver* outer_;
  std::set<std::string> written_;  // full names of the objects seen written, replaced or removed
  Writers writers_;                // by full name, of the objects whose writers are known
};

}  // namespace

// Sets no watch yet; Follow and WatchFiles do that. The start time in sinceTrack_ is the beginning
// of the span a warning names if changes are lost in the very first wait.
RealtimeWatch::RealtimeWatch(VerificationContext& context, const platform::Clock& clock,
                             platform::ChangeWatcher& watcher, RealtimeObserver* observer, RealtimeSettings settings)
    : context_(context), clock_(clock), watcher_(watcher), observer_(observer), settings_(settings),
      sinceTrack_(ClockText(clock.Now())) {}

// Defined here because Followed is incomplete in the header, and the unique_ptrs in lists_ need
// the whole type to delete it.
RealtimeWatch::~RealtimeWatch() = default;

// A list's number is its index in `lists`, so reordering or dropping lists changes the numbers in
// pending_ and in the index maps. Lists are matched by path, and those already known move over
// with their items and objects, without being read again.
void RealtimeWatch::Follow(const std::vector<WatchedList>& lists) {
  std::vector<std::unique_ptr<Followed>> kept;
  std::vector<std::uint32_t> fresh;
  std::map<std::uint32_t, std::uint32_t> renumbered;  // a list kept: its number before, now
  for (const WatchedList& list : lists) {
    // Entries already moved to `kept` are null and skipped here. A path given twice thus takes two
    // entries of lists_, or becomes a fresh list the second time.
    const auto known = std::ranges::find_if(lists_, [&](const auto& f) { return f && f->list.path == list.path; });
    const auto number = static_cast<std::uint32_t>(kept.size());
    if (known != lists_.end()) {
      renumbered.emplace(static_cast<std::uint32_t>(known - lists_.begin()), number);
      (*known)->list.subject = list.subject;
      kept.push_back(std::move(*known));
      continue;
    }
    kept.push_back(std::make_unique<Followed>());
    kept.back()->list = list;
    fresh.push_back(number);
  }
  // Each part of the test is needed. From A, B to B, A nothing is fresh and the size is equal, but
  // the numbers go 0 to 1 and 1 to 0; from A, B to A the numbers agree, but the size falls from 2
  // to 1. A changed subject has been taken over above either way.
  const bool same = fresh.empty() && kept.size() == lists_.size() &&
                    std::ranges::all_of(renumbered, [](const auto& entry) { return entry.first == entry.second; });
  lists_ = std::move(kept);
  if (same) return;
  // The changes that wait keep their turn under the lists' new numbers; those of a list
  // no longer followed go with it.
  std::map<Ref, Pending> pending;
  for (const auto& [ref, waiting] : pending_) {
    if (ref.first == kOtherFiles) {
      pending.emplace(ref, waiting);
    } else if (const auto now = renumbered.find(ref.first); now != renumbered.end()) {
      // The place stays valid because a kept list is not read again: with lists A, B reordered to
      // B, A, a change waiting at {1, 7} moves to {0, 7}.
      pending.emplace(Ref{now->second, ref.second}, waiting);
    }
  }
  pending_ = std::move(pending);
  for (const std::uint32_t list : fresh) Load(list);
  // Needed even when no list is fresh: the index maps still hold the old list numbers, and views
  // into the items of lists that were just dropped.
  Rewatch();
  for (const std::uint32_t list : fresh) CheckWhole(list, "every object");
}

// The names are compared with those of the changes exactly as given, while list paths are made
// absolute in Rewatch. All the files share one Ref, so a burst over several of them ends in a
// single call of `changed`.
void RealtimeWatch::WatchFiles(std::vector<std::string> files, std::function<void()> changed) {
  otherFiles_ = std::move(files);
  otherFilesChanged_ = std::move(changed);
  Rewatch();
}

platform::Status RealtimeWatch::RunFor(std::chrono::milliseconds timeout) {
  auto changes = watcher_.Wait(timeout);
  // Nothing has been touched yet, so the changes already waiting keep their turn for a later call.
  if (!changes) return std::unexpected(changes.error());
  const Clock::time_point now = Clock::now();
  for (const platform::WatchedChange& change : changes->changes) Note(change, now);
  if (changes->overflow) {
    LostTrack(changes->overflowReason);
  } else if (pending_.size() > settings_.maxPending) {
    LostTrack("more than " + std::to_string(settings_.maxPending) + " changed objects waited at once");
  } else {
    // Moves on only after a wait that lost nothing, also when it brought no change, so a later
    // warning names the shortest span known.
    sinceTrack_ = ClockText(clock_.Now());
  }
  CheckDue(Clock::now(), false);
  return {};
}

platform::Status RealtimeWatch::RunUntilDue() {
  // With nothing waiting the wait is as long as the watcher allows; a change ends it.
  constexpr std::chrono::milliseconds kIdleWait{60 * 60 * 1000};
  // A change that ends the wait has only just been noted and is not due before its quiet time is
  // over. This call then returns without checking it, and the next one waits for the rest, so
  // callers need to call in a loop.
  return RunFor(NextDue().value_or(kIdleWait));
}

std::optional<std::chrono::milliseconds> RealtimeWatch::NextDue() const {
  std::optional<Clock::time_point> next;
  for (const auto& [ref, pending] : pending_) {
    // The same rule as in CheckDue. With the default 200 and 1000 ms, an object first changed at 0
    // and last at 300 is due at 500; last changed at 900, it is due at 1000 rather than 1100.
    const Clock::time_point due = std::min(pending.last + settings_.quiet, pending.first + settings_.longest);
    if (!next || due < *next) next = due;
  }
  if (!next) return std::nullopt;
  // Something overdue gives zero instead of a negative wait. Rounding up matters: 0.4 ms left
  // becomes 1 ms, where cutting it to 0 would make the caller spin through empty waits until the
  // object is due.
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()));
}

// Reads the list and its items anew. When that fails, `objects` stays null, which Rewatch,
// CheckWhole and CheckPlaces take as a list with nothing to check.
void RealtimeWatch::Load(std::uint32_t list) {
  Followed& followed = *lists_[list];
  // Dropped before the read, because the old ListObjects was built on the items that are about to
  // be filled again.
  followed.objects.reset();
  VerificationContext context = ContextFor(context_, followed.items, nullptr);
  const auto loaded = LoadObjectList(context, followed.list.path);
  if (!loaded) {
    const std::string problem = "Unable to load object list " + loaded.error().message;
    context_.log.Write(problem);
    if (context_.listProblems != nullptr) context_.listProblems->Problem(followed.list.path, problem);
    return;
  }
  // A read during which the hasher was told to abort does not count, even if it ends as Checked.
  if (*loaded == ListCheckResult::Checked && !context_.hasher.AbortFlag)
    followed.objects = std::make_unique<ListObjects>(followed.items, followed.list.path);
}

// Builds the index maps from nothing, then asks the watcher only for the directories and keys not
// yet in watched_ or watchedKeys_. Calling it again with the same lists therefore sets no watch
// twice.
void RealtimeWatch::Rewatch() {
  filesByDirectory_.clear();
  records_.clear();
  keys_.clear();
  ownFiles_.clear();
  std::set<std::string> directories;
  const auto own = [&](const std::string& file, Ref ref) {
    // One file may stand for several Refs, for example when two lists share a path. Its directory
    // is watched rather than the file, so that a file replaced or created later is noticed too.
    ownFiles_[file].push_back(ref);
    directories.insert(file.substr(0, PathLengthOf(file)));
  };
  for (const std::string& file : otherFiles_) own(file, Ref{kOtherFiles, 0});
  for (std::uint32_t list = 0; list < lists_.size(); ++list) {
    const Followed& followed = *lists_[list];
    // Watched under their full names, as the watcher names changes, also when the list
    // was named relative to the working directory.
    std::error_code unresolved;
    const std::string full = std::filesystem::absolute(followed.list.path, unresolved).string();
    own(full, Ref{list, kListPlace});
    // The seal shares the Ref of its list: a change of either one, or of both within the quiet
    // time, leads to one reading of the list.
    own(SealFileName(full), Ref{list, kListPlace});
    // The list file and its seal are entered above this test, so a list that failed to read is
    // tried again as soon as one of them changes.
    if (!followed.objects) continue;
    const ListSequence& sequence = followed.objects->sequence();
    for (std::size_t place = 0; place < sequence.size(); ++place) {
      if (const ListedDirectory* record = sequence.DirectoryAt(place)) {
        records_[record->path].push_back(Ref{list, place});
        directories.insert(record->path);
        continue;
      }
      const std::size_t entry = sequence.EntryAt(place);
      if (followed.items.IsKeyAt(entry)) {
        const platform::KeyPath key = ListedKey(followed.items.PathAt(entry), followed.items.NameAt(entry));
        // Entries of the same key, from one list or several, gather under its full name and share
        // one watch.
        auto& watched = keys_[platform::FullKeyName(key.root, key.subKey)];
        watched.key = key;
        watched.places.push_back(Ref{list, place});
        continue;
      }
      const std::string_view path = followed.items.PathAt(entry);
      // Looked up by view first, so a string is made once per directory and not once per file.
      auto at = filesByDirectory_.find(path);
      if (at == filesByDirectory_.end()) at = filesByDirectory_.try_emplace(std::string(path)).first;
      at->second.emplace_back(followed.items.NameAt(entry), Ref{list, place});
    }
  }
  for (auto& [directory, files] : filesByDirectory_) {
    // Note searches these names with equal_range, which needs them in order. The same name from
    // several lists ends up side by side, and each of its places is marked.
    std::ranges::sort(files);
    directories.insert(directory);
  }
  // The directories above too: one of them renamed or replaced would put other files in
  // the place of the listed ones without a change in the directories that hold them, and
  // a missing directory appears in the one above it.
  for (const std::string& directory : std::set<std::string>(directories)) {
    // Each round cuts the closing separator and then the last name: "/srv/data/" adds "/srv/" and
    // then "/", and what remains after that is empty and ends the loop.
    std::string_view above = directory;
    while (!above.empty()) {
      above.remove_suffix(1);
      above = above.substr(0, PathLengthOf(above));
      if (!above.empty()) directories.emplace(above);
    }
  }
  // A shortfall of the system's limit is said once, before the watches it refuses.
  const auto limit = watcher_.Limit();
  const bool beyondLimit = limit && directories.size() > limit->directories;
  // The warning is repeated only when the number of directories needed has changed, not at every
  // call.
  if (beyondLimit && warnedBeyondLimit_ != directories.size()) {
    warnedBeyondLimit_ = directories.size();
    const std::string message =
        "The real-time watch needs " + std::to_string(directories.size()) +
        " directories watched, more than the system allows (" + limit->setting + " is " +
        std::to_string(limit->directories) + "): raise it, for example with sysctl -w " + limit->setting + "=" +
        std::to_string(2 * directories.size()) + "; the files of the directories beyond it are checked on their "
        "schedule only.";
    context_.log.Write(message);
    context_.events.ReportWarning(message);
  }
  std::size_t refusedDirectories = 0;
  std::size_t refusedKeys = 0;
  std::string firstRefusal;
  const auto refusal = [&](const std::string& name, const platform::Error& error, std::size_t& count) {
    // A name refused before is neither counted nor reported again until a watch on it has
    // succeeded, which takes it out of unwatchable_.
    if (!unwatchable_.insert(name).second) return;
    ++count;
    if (firstRefusal.empty()) firstRefusal = error.message;
  };
  for (const auto& [name, key] : keys_) {
    if (watchedKeys_.contains(name)) continue;
    auto watched = watcher_.WatchKey(key.key.root, key.key.subKey);
    if (watched) {
      watchedKeys_.insert(name);
      // Forgetting the earlier refusal lets a new one be reported.
      unwatchable_.erase(name);
    } else if (watched.error().code != platform::errc::kFileNotFound &&
               watched.error().code != platform::errc::kPathNotFound) {
      refusal(name, watched.error(), refusedKeys);
    }
  }
  for (const std::string& directory : directories) {
    if (watched_.contains(directory)) continue;
    auto watched = watcher_.Watch(directory);
    if (watched) {
      watched_.insert(directory);
      unwatchable_.erase(directory);
      continue;
    }
    // A missing directory is seen appearing in the one above it.
    const std::uint32_t code = watched.error().code;
    // It stays out of watched_ without a warning, so the next Rewatch asks for it again.
    if (code == platform::errc::kFileNotFound || code == platform::errc::kPathNotFound) continue;
    refusal(directory, watched.error(), refusedDirectories);
  }
  // Beyond the limit the warning above has already covered the refusals, which are still
  // remembered in unwatchable_.
  if (firstRefusal.empty() || beyondLimit) return;
  // One warning however many: a limit of the system refuses them all alike.
  const auto counted = [](std::size_t count, const char* one, const char* many) {
    return count == 0 ? std::string() : std::to_string(count) + " " + (count == 1 ? one : many);
  };
  const std::string directoriesText = counted(refusedDirectories, "directory", "directories");
  const std::string keysText = counted(refusedKeys, "registry key", "registry keys");
  // Reads for example "1 directory and 2 registry keys"; a count of zero gives an empty text and
  // drops the " and " with it.
  const std::string message =
      "Unable to watch " + directoriesText + (directoriesText.empty() || keysText.empty() ? "" : " and ") +
      keysText + " in real time, their objects are checked on their schedule only: " + firstRefusal;
  context_.log.Write(message);
  context_.events.ReportWarning(message);
}

// Finds every place a change concerns and marks it in pending_; nothing is checked here. One
// change can mark many places: a name in several lists, or everything below a renamed directory.
void RealtimeWatch::Note(const platform::WatchedChange& change, Clock::time_point now) {
  const auto mark = [&](const Ref& ref, bool written) {
    // `first` keeps the time of the first change while `last` moves with each one, which lets
    // CheckDue bound the wait of an object that never comes to rest. `content` once true stays
    // true, so an attribute change after a write does not hide the write.
    auto [at, added] = pending_.try_emplace(ref, Pending{now, now, written, {}});
    Pending& pending = at->second;
    if (!added) {
      pending.last = now;
      pending.content = pending.content || written;
    }
    if (change.writer && pending.writers.size() < kWritersNamed &&
        std::ranges::none_of(pending.writers, [&](const auto& known) { return known.pid == change.writer->pid; }))
      pending.writers.push_back(*change.writer);
  };
  const auto markAll = [&](const Places& places, bool written) {
    for (const Ref& ref : places) mark(ref, written);
  };
  using platform::ChangeKind;
  if (change.kind == ChangeKind::KeyChanged || change.kind == ChangeKind::KeyMayHaveChanged) {
    // A key seen changing itself and found as listed was put back; one whose hive or
    // parent changed may simply not have changed.
    if (const auto key = keys_.find(change.path); key != keys_.end())
      markAll(key->second.places, change.kind == ChangeKind::KeyChanged);
    // Keys are found by their full key name alone; the file lookups below are not for them.
    return;
  }
  // Every other kind counts as content, renames included, so an object moved away and back can be
  // reported as restored.
  const bool content = change.kind != ChangeKind::Attributes;
  const std::string_view path = change.path;
  const std::string_view directory = path.substr(0, PathLengthOf(path));
  const std::string_view name = path.substr(directory.size());
  // The object of that name.
  if (const auto files = filesByDirectory_.find(directory); files != filesByDirectory_.end()) {
    const auto byName = [](const std::pair<std::string_view, Ref>& file) { return file.first; };
    for (const auto& file : std::ranges::equal_range(files->second, name, {}, byName)) mark(file.second, content);
  }
  if (const auto files = ownFiles_.find(path); files != ownFiles_.end()) markAll(files->second, content);
  // Everything below it, when it is a directory that was renamed, removed or replaced.
  const std::string below = change.path + platform::PathSeparators().front();
  // The closing separator keeps siblings out: for "/srv/data" the prefix "/srv/data/" takes in
  // "/srv/data/sub/" but not "/srv/database/". In the sorted map all keys with that prefix follow
  // each other from lower_bound on.
  for (auto at = filesByDirectory_.lower_bound(below); at != filesByDirectory_.end() && at->first.starts_with(below);
       ++at)
    for (const auto& file : at->second) mark(file.second, content);
  for (auto at = records_.lower_bound(below); at != records_.end() && at->first.starts_with(below); ++at)
    markAll(at->second, content);
  // The record of the directory it is in, when a file came, went or was renamed there.
  if (change.kind != platform::ChangeKind::Named) return;
  // Only the names in the directory are in question here, not the content of an object, hence
  // false.
  if (const auto record = records_.find(directory); record != records_.end()) markAll(record->second, false);
}

// Takes what is due out of pending_ before the first check, since the work below changes pending_
// itself. `all` takes everything, however recent.
void RealtimeWatch::CheckDue(Clock::time_point now, bool all) {
  std::map<std::uint32_t, std::vector<std::pair<std::size_t, Pending>>> due;
  for (auto at = pending_.begin(); at != pending_.end();) {
    const Pending& pending = at->second;
    if (!all && now - pending.last < settings_.quiet && now - pending.first < settings_.longest) {
      ++at;
      continue;
    }
    // pending_ is ordered by list and then place, so each list's places arrive here in ascending
    // order; the test for kListPlace below relies on it.
    due[at->first.first].emplace_back(at->first.second, pending);
    at = pending_.erase(at);
  }
  bool reloaded = false;
  for (auto& [list, places] : due) {
    if (context_.stopRequested != nullptr && *context_.stopRequested) return;
    if (list == kOtherFiles) {
      // kOtherFiles is the largest list number, so its turn comes after all the lists; a callback
      // that calls Follow cannot shift the numbers of lists still to be checked in this loop.
      if (otherFilesChanged_) otherFilesChanged_();
      continue;
    }
    // A list or seal that changed is read again first; its places are numbered anew, so
    // a list that still verifies is checked whole.
    if (places.back().first == kListPlace) {
      Load(list);
      reloaded = true;
      // Changes that waited for the old numbering are covered by the whole check.
      std::erase_if(pending_, [list](const auto& entry) { return entry.first.first == list; });
      CheckWhole(list, "every object, its list changed");
      continue;
    }
    CheckPlaces(list, std::move(places));
  }
  if (reloaded) Rewatch();
}

void RealtimeWatch::CheckWhole(std::uint32_t list, const std::string& why) {
  const Followed& followed = *lists_[list];
  if (!followed.objects) return;
  const ListSequence& sequence = followed.objects->sequence();
  std::vector<std::pair<std::size_t, Pending>> places;
  places.reserve(sequence.size());
  // An empty Pending has no content change and no writers, so a whole check reports mismatches but
  // calls no object restored.
  for (std::size_t place = 0; place < sequence.size(); ++place) places.emplace_back(place, Pending{});
  CheckPlaces(list, std::move(places), why);
}

// Splits the places into positions to check and the names RestoreCatcher needs, then runs the
// check between a start and a completion line. Places of a list without objects are dropped.
void RealtimeWatch::CheckPlaces(std::uint32_t list, std::vector<std::pair<std::size_t, Pending>> places,
                                const std::string& why) {
  Followed& followed = *lists_[list];
  if (!followed.objects || places.empty()) return;
  std::vector<std::size_t> positions;
  std::set<std::string> written;
  RestoreCatcher::Writers writers;
  positions.reserve(places.size());
  for (auto& [place, pending] : places) {
    positions.push_back(place);
    // A directory record has no entry to name; its position was added above, so it is still
    // checked.
    if (followed.objects->sequence().DirectoryAt(place) != nullptr) continue;
    // Spares building the name, which is of use only for the restored test or for naming writers.
    if (!pending.content && pending.writers.empty()) continue;
    const std::string name = FullName(followed.items, followed.objects->sequence().EntryAt(place));
    if (pending.content) written.insert(name);
    if (!pending.writers.empty()) writers.emplace(name, std::move(pending.writers));
  }
  RestoreCatcher catcher(context_, observer_, std::move(written), std::move(writers));
  VerificationContext context = ContextFor(context_, followed.items, &catcher);
  // Set anew for each check, since a flag left standing from an earlier stop would end this one at
  // once. Leaving here, before the start line, keeps a check that never began out of the log.
  context_.hasher.AbortFlag = context_.stopRequested != nullptr && *context_.stopRequested;
  if (context_.hasher.AbortFlag) return;
  if (observer_ != nullptr) observer_->CheckBegins(followed.list);
  context_.log.Write("Start of the real-time check of " + followed.list.subject + ": " +
                     (why.empty() ? std::to_string(positions.size()) + " changed" : why));
  CheckListedObjects(context, *followed.objects, positions);
  // A check broken off has a start line in the log but no completion line.
  if (context_.hasher.Aborted()) return;
  context_.log.Write("Completion of the real-time check of " + followed.list.subject + ".");
}

// Starts over after lost changes: the warning goes out first, then every list is read again,
// watched and checked whole.
void RealtimeWatch::LostTrack(const std::string& reason) {
  std::string subjects;
  std::vector<std::string> paths;
  for (const auto& followed : lists_) {
    subjects += (subjects.empty() ? "" : ", ") + followed->list.subject;
    paths.push_back(followed->list.path);
  }
  const std::string message = "Changes may have been missed between " + sinceTrack_ + " and " +
                              ClockText(clock_.Now()) + " (" + reason + "); every object of " + subjects +
                              " is checked now.";
  context_.log.Write(message);
  context_.events.ReportWarning(message);
  if (observer_ != nullptr) observer_->Gap(paths, message);
  // The whole checks cover these changes, and their places would not fit lists that are read
  // again.
  pending_.clear();
  // A watched directory that went away is watched again where it stands now.
  watched_.clear();
  // Three steps in this order: all lists are read, one Rewatch serves them all, and only then do
  // the checks run, with the watches already set.
  for (std::uint32_t list = 0; list < lists_.size(); ++list) Load(list);
  Rewatch();
  for (std::uint32_t list = 0; list < lists_.size(); ++list) CheckWhole(list, "every object, after the lost changes");
  // Called without a known change, because one of these files may be among what was lost.
  if (otherFilesChanged_) otherFilesChanged_();
  sinceTrack_ = ClockText(clock_.Now());
}

}  // namespace velmora
