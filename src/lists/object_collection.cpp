// SPDX-License-Identifier: Apache-2.0
#include "lists/object_collection.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/directory_names.h"
#include "platform/file_probe.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/ordered_work.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

bool HasSeparator(std::string_view text) {
  return text.find_first_of(platform::PathSeparators()) != std::string_view::npos ||
         text.find('/') != std::string_view::npos;
}


// A set of names for lookups that cost one hash each, whatever their number: open
// addressing over a copy of the names side by side, which the lookups then find close
// together wherever the names stood.
class NameSet {
 public:
  explicit NameSet(std::span<const std::string_view> names) : slots_(std::bit_ceil(2 * names.size() + 2)) {
    std::size_t total = 0;
    for (const std::string_view name : names) total += name.size();
    bytes_.reserve(total + 1);  // never moved while views into it are made
    bytes_ += '\0';           // the empty name's place, so that every view has data
    for (const std::string_view name : names) {
      std::size_t at = SlotOf(name);
      while (slots_[at].data() != nullptr && slots_[at] != name) at = Next(at);
      if (slots_[at].data() != nullptr) continue;
      const std::size_t start = bytes_.size();
      bytes_ += name;
      slots_[at] = std::string_view(bytes_).substr(name.empty() ? 0 : start, name.size());
    }
  }
  NameSet(const NameSet&) = delete;  // the slots point into its own bytes
  NameSet& operator=(const NameSet&) = delete;
  bool Empty() const { return slots_.size() == 2; }
  bool Contains(std::string_view name) const {
    for (std::size_t at = SlotOf(name);; at = Next(at)) {
      if (slots_[at].data() == nullptr) return false;  // an empty slot ends every run
      if (slots_[at] == name) return true;
    }
  }

 private:
  std::size_t SlotOf(std::string_view name) const { return std::hash<std::string_view>{}(name) & (slots_.size() - 1); }
  std::size_t Next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }
  std::string bytes_;                    // the names, one after another
  std::vector<std::string_view> slots_;  // no data: empty; at least half are
};

// A directory's path as entries hold it: ending in its separator.
std::string DirectoryPath(const fs::path& dir) { return (dir / "").string(); }

// Lists the directories of one operand; collects files and problems.
class TreeWalker {
 public:
  TreeWalker(const std::vector<std::string>& excludes, const std::vector<fs::path>& skipFiles,
             CollectedObjects& out)
      : excludes_(excludes), skipFiles_(skipFiles), out_(out) {
    for (const fs::path& skip : skipFiles_) skipNames_.push_back(skip.filename().string());
  }

  void AddFile(const std::string& full) { out_.objects.Add(full, PathLengthOf(full), false); }

  // Whether `file` is one of the files never listed. Its name is compared first, so only a
  // file of the same name is looked at.
  bool Skipped(const fs::path& file, std::string_view full) const {
    const std::string_view name = NameOf(full);
    std::error_code error;
    for (std::size_t i = 0; i < skipFiles_.size(); ++i)
      if (name == skipNames_[i] && fs::equivalent(file, skipFiles_[i], error)) return true;
    return false;
  }

  // Lists one directory: its files go to the objects, its directories to `below` (links to
  // directories are not followed, which also keeps a link loop from walking forever).
  // The files named in `known` are passed over unexamined. False when the directory itself
  // cannot be listed.
  template <class Below>
  bool List(const fs::path& dir, Below&& below, const NameSet* known = nullptr) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    const bool opened = !error;
    for (; !error && it != fs::directory_iterator(); it.increment(error))
      if (!IsKnownFile(*it, known)) Consider(*it, below);
    if (error) out_.problems.push_back(dir.string() + ": cannot list the directory: " + error.message());
    return opened;
  }

  // Lists one directory as List does, the names of `known` first told from the others in
  // one pass over the directory's names that looks at no entry and makes no path for one;
  // only the others are looked at. Where that pass fails, List says why.
  template <class Below>
  bool ListKnowing(const fs::path& dir, Below&& below, const NameSet& known) {
    using Kind = platform::DirectoryEntryKind;
    std::vector<std::string> others;
    const auto named = platform::ForEachDirectoryName(dir.string(), [&](std::string_view name, Kind kind) {
      const bool noDirectory = kind == Kind::kFile || kind == Kind::kLink || kind == Kind::kOther;
      if (!noDirectory || !known.Contains(name)) others.emplace_back(name);
    });
    if (!named) return List(dir, below, &known);
    for (const std::string& name : others) {
      std::error_code gone;  // since the names were read: as if it had never been there
      const fs::directory_entry entry(dir / name, gone);
      if (!gone && !IsKnownFile(entry, &known)) Consider(entry, below);
    }
    return true;
  }

 private:
  // The file name of an entry the walk made: what follows the last separator.
  static std::string_view NameOf(std::string_view full) { return full.substr(PathLengthOf(full)); }

  // Whether the entry is named in `known` and is no directory (a directory in a known
  // file's place is listed as any other). Costs no look at the entry where the directory
  // records its kind, and no copy of its name where the system's names are bytes.
  static bool IsKnownFile(const fs::directory_entry& entry, const NameSet* known) {
    if (known == nullptr || known->Empty()) return false;
    std::error_code error;
    const bool directory = !entry.is_symlink(error) && !error && entry.is_directory(error);
    if (directory || error) return false;
    return HoldsName(*known, entry.path());
  }

  template <class Path>
  static bool HoldsName(const NameSet& names, const Path& entry) {
    if constexpr (std::is_same_v<typename Path::value_type, char>)
      return names.Contains(NameOf(entry.native()));
    else
      return names.Contains(entry.filename().string());
  }

  bool Excluded(const std::string& full) const {
    return std::ranges::any_of(excludes_, [&](const std::string& pattern) {
      return GlobMatch(pattern, HasSeparator(pattern) ? std::string_view(full) : NameOf(full));
    });
  }

  // One entry of a directory: a file to the objects, a directory to `below`, anything else
  // passed over or a problem.
  template <class Below>
  void Consider(const fs::directory_entry& found, Below&& below) {
    const fs::path& entry = found.path();
    const std::string full = entry.string();
    if (Excluded(full)) return;
    std::error_code statusError;
    const bool link = found.is_symlink(statusError);
    // A link is listed only when it leads to a regular file.
    std::error_code ignored;
    const fs::file_type type = statusError ? fs::file_type::none
                               : link      ? fs::status(entry, ignored).type()
                                           : RecordedType(found, statusError);
    if (statusError) {
      out_.problems.push_back(full + ": cannot be examined: " + statusError.message());
    } else if (type == fs::file_type::directory && !link) {
      below(entry);
    } else if (type == fs::file_type::regular) {
      if (!Skipped(entry, full)) AddFile(full);
    } else {
      out_.passedOver.push_back(full + ": " + std::string(PassedOverReason(link, type)));
    }
  }

  // The kind of a directory entry as the directory records it, so that a plain file or
  // directory costs no look of its own (only on a file system that records no kinds).
  static fs::file_type RecordedType(const fs::directory_entry& entry, std::error_code& error) {
    if (entry.is_directory(error)) return fs::file_type::directory;
    if (error) return fs::file_type::none;
    return entry.is_regular_file(error) ? fs::file_type::regular : fs::file_type::unknown;
  }

  static std::string_view PassedOverReason(bool link, fs::file_type target) {
    if (link) return (target == fs::file_type::directory ? kLinkToDirectory : kLinkToNoFile).reason;
    return kNotRegularFile.reason;
  }

  const std::vector<std::string>& excludes_;
  const std::vector<fs::path>& skipFiles_;
  std::vector<std::string> skipNames_;  // the file names of skipFiles_
  CollectedObjects& out_;
};

// The directories still to be listed below one operand, shared by the threads that list
// them: a thread takes one, lists it and puts back the directories it found.
class DirectoryStack {
 public:
  explicit DirectoryStack(fs::path top) { stack_.push_back(std::move(top)); }

  void Push(const fs::path& dir) {
    {
      const std::lock_guard lock(mutex_);
      stack_.push_back(dir);
    }
    pushed_.notify_one();
  }

  // The next directory to list, or nothing once every directory has been listed. The
  // caller calls Done after listing what it got.
  std::optional<fs::path> Take() {
    std::unique_lock lock(mutex_);
    pushed_.wait(lock, [&] { return !stack_.empty() || listing_ == 0; });
    if (stack_.empty()) return std::nullopt;
    ++listing_;
    fs::path dir = std::move(stack_.back());
    stack_.pop_back();
    return dir;
  }

  void Done() {
    bool finished = false;
    {
      const std::lock_guard lock(mutex_);
      finished = --listing_ == 0 && stack_.empty();
    }
    if (finished) pushed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable pushed_;
  std::vector<fs::path> stack_;
  std::size_t listing_ = 0;  // directories taken and not yet listed
};

// Adds every listable file below `top` to `out`, in byte order of the full path, listing
// directories on up to `workers` threads (one: the calling thread), each sorting what it
// found before the sorted runs are merged; problems and passed-over entries are added
// sorted, so that they read the same whatever the threads' pace. False when `top` itself
// cannot be listed.
bool AddFilesBelow(const fs::path& top, const std::vector<std::string>& excludes,
                   const std::vector<fs::path>& skipFiles, unsigned workers, CollectedObjects& out) {
  std::vector<CollectedObjects> found(UsableWorkers(workers));
  DirectoryStack stack(top);
  std::atomic<bool> topListed{true};
  const auto listInto = [&](CollectedObjects& mine) {
    TreeWalker walker(excludes, skipFiles, mine);
    while (const auto dir = stack.Take()) {
      const bool listed = walker.List(*dir, [&](const fs::path& below) { stack.Push(below); });
      if (listed) mine.directories.push_back(DirectoryPath(*dir));
      if (!listed && *dir == top) topListed = false;
      stack.Done();
    }
    mine.objects.SortFrom(0);
  };
  if (found.size() == 1) {
    listInto(found[0]);
  } else {
    std::vector<std::jthread> pool;
    for (CollectedObjects& mine : found) pool.emplace_back(listInto, std::ref(mine));
  }
  const std::size_t firstProblem = out.problems.size();
  const std::size_t firstPassedOver = out.passedOver.size();
  std::vector<ObjectNames> sortedRuns;
  for (CollectedObjects& mine : found) {
    sortedRuns.push_back(std::move(mine.objects));
    std::ranges::move(mine.directories, std::back_inserter(out.directories));
    std::ranges::move(mine.problems, std::back_inserter(out.problems));
    std::ranges::move(mine.passedOver, std::back_inserter(out.passedOver));
  }
  out.objects.AppendMerged(sortedRuns);
  std::sort(out.problems.begin() + static_cast<std::ptrdiff_t>(firstProblem), out.problems.end());
  std::sort(out.passedOver.begin() + static_cast<std::ptrdiff_t>(firstPassedOver), out.passedOver.end());
  return topListed.load();
}

}  // namespace

std::optional<vtvitem> ParseKeyObject(std::string_view text) {
  const auto key = platform::ParseKeyPath(text);
  if (!key) return std::nullopt;
  vtvitem object;
  object.path = std::string(platform::RootKeyName(key->root));
  object.name = key->subKey;
  while (object.name.ends_with('\\')) object.name.pop_back();
  object.obj = true;
  return object;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the most recent '*'.
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

CollectedObjects CollectObjects(const std::vector<std::string>& operands,
                                const std::vector<std::string>& excludes,
                                const std::vector<fs::path>& skipFiles, unsigned workers) {
  CollectedObjects out;
  TreeWalker walker(excludes, skipFiles, out);
  for (const std::string& operand : operands) {
    if (auto key = ParseKeyObject(operand)) {
      out.objects.Add(key->path + key->name, key->path.size(), true);
      continue;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(operand), error).lexically_normal();
    const fs::file_status status = fs::status(absolute, error);
    auto unreadable = [&](const std::string& why) {
      out.problems.push_back(operand + ": " + why);
      out.unreadableRoots.push_back(operand);
    };
    if (fs::is_directory(status)) {
      if (!AddFilesBelow(absolute, excludes, skipFiles, workers, out)) out.unreadableRoots.push_back(operand);
    } else if (fs::is_regular_file(status)) {
      if (auto readable = platform::ProbeReadable(absolute.string()); !readable) unreadable(readable.error().message);
      else if (const std::string full = absolute.string(); !walker.Skipped(absolute, full)) walker.AddFile(full);
    } else if (status.type() == fs::file_type::not_found) {
      unreadable("no such file, directory or registry hive");
    } else {
      unreadable(error ? "cannot be examined: " + error.message() : "not a regular file or directory");
    }
  }
  // A single operand names each of its objects once.
  if (operands.size() > 1) out.objects.DropRepeats();
  std::ranges::sort(out.directories);
  out.directories.erase(std::unique(out.directories.begin(), out.directories.end()), out.directories.end());
  return out;
}

platform::Result<AppearedObjects> FindAppeared(const ListedDirectory& record, const ListedObjects& listed,
                                               const std::vector<fs::path>& skipFiles) {
  CollectedObjects here;
  TreeWalker walker(record.excludes, skipFiles, here);
  std::vector<fs::path> below;
  // Every file listed here lies directly in the directory: the files the walk adds are
  // the ones the list does not hold.
  const NameSet names(listed.FilesIn(record.path));
  if (!walker.ListKnowing(fs::path(record.path), [&](const fs::path& dir) { below.push_back(dir); }, names)) {
    std::error_code error;
    const bool gone = !fs::exists(fs::symlink_status(record.path, error));
    return platform::Fail(gone ? platform::errc::kPathNotFound : platform::errc::kAccessDenied,
                          here.problems.empty() ? record.path + ": cannot list the directory" : here.problems.back());
  }
  AppearedObjects appeared;
  for (std::size_t index = 0; index < here.objects.size(); ++index) appeared.files.emplace_back(here.objects.FullName(index));
  // A directory without a record of its own appeared since: all it holds is new.
  for (const fs::path& dir : below) {
    if (listed.HasDirectory(DirectoryPath(dir))) continue;
    CollectedObjects inside;
    AddFilesBelow(dir, record.excludes, skipFiles, 1, inside);
    for (std::size_t index = 0; index < inside.objects.size(); ++index)
      appeared.files.emplace_back(inside.objects.FullName(index));
    std::ranges::move(inside.directories, std::back_inserter(appeared.directories));
  }
  std::ranges::sort(appeared.files);
  std::ranges::sort(appeared.directories);
  return appeared;
}

}  // namespace velmora
