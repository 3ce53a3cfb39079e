#include "lists/object_list_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "checksum/side_by_side.h"
#include "checksum/slots.h"
#include "platform/hex.h"
#include "platform/input_file.h"
#include "platform/privileges.h"
#include "platform/paths.h"
#include "platform/code_page.h"
#include "platform/random_bytes.h"
#include "platform/file_probe.h"
#include "lists/verification.h"
#include "shared/ordered_work.h"
#include "shared/seal.h"
#include "shared/stored_text.h"

namespace velmora {

namespace fs = std::filesystem;
using platform::Fail;

namespace {

bool HasSeparator(std::string_view text) {
  return text.find_first_of(platform::PathSeparators()) != std::string_view::npos ||
         text.find('/') != std::string_view::npos;
}

// The directory part of a file's full path ends at its last separator.
std::size_t PathLengthOf(std::string_view full) { return full.find_last_of(platform::PathSeparators()) + 1; }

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
  // False when the directory itself cannot be listed.
  template <class Below>
  bool List(const fs::path& dir, Below&& below) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    const bool opened = !error;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path& entry = it->path();
      const std::string full = entry.string();
      if (Excluded(full)) continue;
      std::error_code statusError;
      const bool link = it->is_symlink(statusError);
      // A link is listed only when it leads to a regular file.
      std::error_code ignored;
      const fs::file_type type = statusError ? fs::file_type::none
                                 : link      ? fs::status(entry, ignored).type()
                                             : RecordedType(*it, statusError);
      if (statusError) {
        out_.problems.push_back(full + ": cannot be examined: " + statusError.message());
      } else if (type == fs::file_type::directory && !link) {
        below(entry);
      } else if (type == fs::file_type::regular) {
        if (!Skipped(entry, full)) AddFile(full);
      } else {
        out_.passedOver.push_back(full + ": " + PassedOverReason(link, type));
      }
    }
    if (error) out_.problems.push_back(dir.string() + ": cannot list the directory: " + error.message());
    return opened;
  }

 private:
  // The file name of an entry the walk made: what follows the last separator.
  static std::string_view NameOf(std::string_view full) { return full.substr(PathLengthOf(full)); }

  bool Excluded(const std::string& full) const {
    return std::ranges::any_of(excludes_, [&](const std::string& pattern) {
      return GlobMatch(pattern, HasSeparator(pattern) ? std::string_view(full) : NameOf(full));
    });
  }

  // The kind of a directory entry as the directory records it, so that a plain file or
  // directory costs no look of its own (only on a file system that records no kinds).
  static fs::file_type RecordedType(const fs::directory_entry& entry, std::error_code& error) {
    if (entry.is_directory(error)) return fs::file_type::directory;
    if (error) return fs::file_type::none;
    return entry.is_regular_file(error) ? fs::file_type::regular : fs::file_type::unknown;
  }

  static std::string PassedOverReason(bool link, fs::file_type target) {
    if (link)
      return target == fs::file_type::directory ? "a link to a directory, not followed" : "a link that leads to no file";
    return "not a regular file (a pipe, device or socket)";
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
  std::vector<CollectedObjects> found(std::max(1u, workers));
  DirectoryStack stack(top);
  std::atomic<bool> topListed{true};
  const auto listInto = [&](CollectedObjects& mine) {
    TreeWalker walker(excludes, skipFiles, mine);
    while (const auto dir = stack.Take()) {
      const bool listed = walker.List(*dir, [&](const fs::path& below) { stack.Push(below); });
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
    std::ranges::move(mine.problems, std::back_inserter(out.problems));
    std::ranges::move(mine.passedOver, std::back_inserter(out.passedOver));
  }
  out.objects.AppendMerged(sortedRuns);
  std::sort(out.problems.begin() + static_cast<std::ptrdiff_t>(firstProblem), out.problems.end());
  std::sort(out.passedOver.begin() + static_cast<std::ptrdiff_t>(firstPassedOver), out.passedOver.end());
  return topListed.load();
}

// The size recorded in an entry; the service does not use it, so an unknown size is 0.
std::int64_t SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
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

bool SlotGivesChecksumText(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) &&
         kSlots[static_cast<std::size_t>(slot)].form != TextForm::kNothing;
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

vtvitem ObjectNames::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  const std::string_view text = Text(entry);
  vtvitem object;
  object.path = text.substr(0, entry.pathLength);
  object.name = text.substr(entry.pathLength);
  object.obj = entry.obj;
  return object;
}

void ObjectNames::Add(std::string_view text, std::size_t pathLength, bool obj) {
  entries_.push_back({text_.size(), static_cast<std::uint32_t>(pathLength),
                      static_cast<std::uint32_t>(text.size() - pathLength), obj});
  text_.append(text);
}

bool ObjectNames::Before(const Entry& a, const Entry& b) const { return Text(a) < Text(b); }

void ObjectNames::SortFrom(std::size_t first) {
  std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
            [this](const Entry& a, const Entry& b) { return Before(a, b); });
}

void ObjectNames::AppendMerged(const std::vector<ObjectNames>& sortedRuns) {
  std::size_t entryCount = entries_.size(), textBytes = text_.size();
  for (const ObjectNames& run : sortedRuns) {
    entryCount += run.entries_.size();
    textBytes += run.text_.size();
  }
  entries_.reserve(entryCount);
  text_.reserve(textBytes);
  std::vector<std::size_t> bounds{entries_.size()};
  for (const ObjectNames& run : sortedRuns) {
    const std::uint64_t shift = text_.size();
    text_.append(run.text_);
    for (Entry entry : run.entries_) {
      entry.offset += shift;
      entries_.push_back(entry);
    }
    bounds.push_back(entries_.size());
  }
  // Neighbouring runs merged pairwise until one is left; the merges of a round touch
  // separate ranges, so all but the last run on threads of their own.
  const auto at = [&](std::size_t index) { return entries_.begin() + static_cast<std::ptrdiff_t>(index); };
  const auto merge = [&](std::size_t from, std::size_t middle, std::size_t to) {
    std::inplace_merge(at(from), at(middle), at(to), [this](const Entry& a, const Entry& b) { return Before(a, b); });
  };
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{bounds[0]};
    {
      std::vector<std::jthread> merging;
      for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
        if (i + 4 < bounds.size())
          merging.emplace_back(merge, bounds[i], bounds[i + 1], bounds[i + 2]);
        else
          merge(bounds[i], bounds[i + 1], bounds[i + 2]);
        merged.push_back(bounds[i + 2]);
      }
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

void ObjectNames::DropRepeats() {
  // Kind, path and name name an object: the same text may split into path and name only
  // one way, at the last separator or after the hive name.
  const auto key = [this](std::uint32_t index) {
    const Entry& entry = entries_[index];
    return std::tuple(entry.obj, entry.pathLength, Text(entry));
  };
  std::vector<std::uint32_t> order(entries_.size());
  for (std::uint32_t index = 0; index < order.size(); ++index) order[index] = index;
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<bool> repeated(entries_.size());
  for (std::size_t at = 1; at < order.size(); ++at)
    if (key(order[at]) == key(order[at - 1])) repeated[order[at]] = true;
  std::size_t kept = 0;
  for (std::size_t index = 0; index < entries_.size(); ++index)
    if (!repeated[index]) entries_[kept++] = entries_[index];
  entries_.resize(kept);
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
  return out;
}

namespace {

constexpr std::string_view kSnapshotDirPrefix = "velmora-make-list-";
constexpr std::size_t kSnapshotDirRandomDigits = 16;
// A directory this old belongs to a run that was killed: no run takes that long to
// snapshot one key, and a live run's directory is younger, since it is made on first use.
constexpr auto kStaleSnapshotAge = std::chrono::hours(1);

bool IsSnapshotDirName(std::string_view name) {
  if (!name.starts_with(kSnapshotDirPrefix)) return false;
  name.remove_prefix(kSnapshotDirPrefix.size());
  return name.size() == kSnapshotDirRandomDigits &&
         std::ranges::all_of(name, IsHexDigit);
}

// Removes the snapshot directories that killed runs left in `base`. A directory of
// another user cannot be removed from a shared temporary directory and stays.
void RemoveStaleSnapshotDirs(const fs::path& base) {
  std::error_code error;
  const auto cutoff = fs::file_time_type::clock::now() - kStaleSnapshotAge;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    if (!IsSnapshotDirName(it->path().filename().string())) continue;
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored) && it->last_write_time(ignored) < cutoff)
      fs::remove_all(it->path(), ignored);
  }
}

// Checks that hold for every entry; gives the entry to fill, with `alg` set.
platform::Result<vtvitem> EntryToFill(const vtvitem& object, std::int16_t alg) {
  if (!SlotGivesChecksumText(alg))
    return Fail(platform::errc::kInvalidParameter,
                "algorithm " + std::to_string(alg) + " gives no checksum text");
  if (!SurvivesStoredForm(object.path) || !SurvivesStoredForm(object.name))
    return Fail(platform::errc::kInvalidName, "the name is not valid text in this code page");
  vtvitem entry = object;
  entry.alg = alg;
  entry.hash.clear();
  return entry;
}

// Why a file could not be opened for hashing; only then is it looked at by name.
platform::Error WhyNotOpened(const std::string& full) {
  std::error_code error;
  const fs::file_status status = fs::status(full, error);
  if (status.type() == fs::file_type::not_found) return {platform::errc::kFileNotFound, "no such file"};
  if (error) return {platform::errc::kAccessDenied, "cannot be examined: " + error.message()};
  // A directory or a pipe would "hash" to a text that stands for no content.
  if (!fs::is_regular_file(status)) return {platform::errc::kAccessDenied, "not a regular file"};
  return {platform::errc::kAccessDenied, "cannot be opened for reading"};
}

// Opens the entry's file for hashing when it is a regular file and takes its size from
// the open handle, so that size and content come from the same file.
platform::Result<platform::InputFile> OpenFileEntry(vtvitem& entry) {
  const std::string full = ObjectDisplayName(entry);
  auto opened = platform::InputFile::OpenRegular(full);
  if (!opened) return std::unexpected(WhyNotOpened(full));
  entry.size = static_cast<std::int64_t>(opened->size());
  return opened;
}

platform::Result<vtvitem> MakeFileEntry(CHashManager& hasher, vtvitem entry) {
  auto opened = OpenFileEntry(entry);
  if (!opened) return std::unexpected(std::move(opened.error()));
  hasher.SelectOnly(entry.alg);
  hasher.HashInput(*opened, entry.hash);
  return entry;
}

}  // namespace

EntryMaker::EntryMaker(platform::Registry& registry, platform::Privileges& privileges, unsigned workers)
    : registry_(registry), workers_(std::max(1u, workers)) {
  EnableBackupPrivilege(privileges);
}

EntryMaker::~EntryMaker() {
  std::error_code ignored;
  if (!snapshotDir_.empty()) fs::remove_all(snapshotDir_, ignored);
}

platform::Status EntryMaker::MakeSnapshotDir() {
  if (!snapshotDir_.empty()) return {};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return Fail(platform::errc::kAccessDenied, "no temporary directory: " + error.message());
  RemoveStaleSnapshotDirs(base);
  // A fresh directory of our own: nobody else can plant or swap the snapshot in it.
  for (;;) {
    auto random = platform::RandomBytes(kSnapshotDirRandomDigits / 2);
    if (!random) return std::unexpected(random.error());
    const fs::path dir = base / (std::string(kSnapshotDirPrefix) + HexText(*random));
    if (fs::create_directory(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
      snapshotDir_ = dir;
      return {};
    }
    if (error) return Fail(platform::errc::kAccessDenied,
                           "cannot create the private snapshot directory " + dir.string() + ": " + error.message());
  }
}

platform::Result<vtvitem> EntryMaker::MakeKey(vtvitem entry) {
  if (auto made = MakeSnapshotDir(); !made) return std::unexpected(made.error());
  hasher_.SelectOnly(entry.alg);
  const std::string snapshot = (snapshotDir_ / "key.snapshot").string();
  auto checksum = RegistryKeyChecksum(registry_, hasher_, entry, snapshot, entry.hash);
  entry.size = SizeOf(snapshot);
  std::error_code error;
  fs::remove(snapshot, error);
  if (!checksum) return std::unexpected(std::move(checksum.error().error));
  return entry;
}

platform::Result<vtvitem> EntryMaker::Make(const vtvitem& object, std::int16_t alg) {
  auto entry = EntryToFill(object, alg);
  if (!entry) return entry;
  return entry->obj ? MakeKey(std::move(*entry)) : MakeFileEntry(hasher_, std::move(*entry));
}

void EntryMaker::MakeInOrder(std::size_t count, const ObjectAt& objectAt, const EntryDone& done) {
  struct Made {
    vtvitem object;
    platform::Result<vtvitem> entry;
    bool keyPending = false;  // a key: made on this thread when its turn comes
    std::string element;      // the entry's list element, rendered where it was made
  };
  // Each worker hashes with an engine of its own and several files in hand (side by side
  // where the algorithm allows), opening them in a file table of its own; keys use the
  // calling thread's engine.
  std::vector<CHashManager> engines(workers_);
  RunInOrderTaking<Made>(
      count, workers_,
      [&](unsigned worker, auto& hand) {
        std::map<std::size_t, Made> inHand;  // entries whose files are being hashed
        HashSideBySide(
            engines[worker],
            [&](bool mayWait) -> std::optional<QueuedInput> {
              while (const auto index = hand.Take(mayWait)) {
                Made made{objectAt(*index), {}, false, {}};
                made.entry = EntryToFill(made.object, made.object.alg);
                if (made.entry && made.entry->obj) {
                  made.keyPending = true;
                } else if (made.entry) {
                  if (auto opened = OpenFileEntry(*made.entry)) {
                    const std::int32_t slot = made.entry->alg;
                    inHand.emplace(*index, std::move(made));
                    return QueuedInput{std::move(*opened), slot, *index};
                  } else {
                    made.entry = std::unexpected(std::move(opened.error()));
                  }
                }
                hand.Post(*index, std::move(made));
              }
              return std::nullopt;
            },
            [&](std::size_t index, std::string text) {
              auto hashed = inHand.extract(index);
              Made& made = hashed.mapped();
              made.entry->hash = std::move(text);
              made.element = ObjectListText::Element(*made.entry);
              hand.Post(index, std::move(made));
            });
      },
      [&](std::size_t index, Made&& made) {
        if (made.keyPending) {
          made.entry = MakeKey(std::move(*made.entry));
          if (made.entry) made.element = ObjectListText::Element(*made.entry);
        }
        done(index, made.object, std::move(made.entry), made.element);
        return true;
      },
      [] {
        platform::UseOwnFileTable();
        return 0;
      });
}

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// How much rendered text an ObjectListText gathers before handing it on.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// An attribute value escaped as pugixml escapes it, so that lists keep their bytes:
// '&', '<' and '"' as entities, control characters as two-digit character references,
// '>' and '\'' as they are. Runs of plain characters are appended whole.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 32; ++c) table[c] = true;
  table['&'] = table['<'] = table['"'] = true;
  return table;
}();

bool NeedsEscape(char c) { return kNeedsEscape[static_cast<unsigned char>(c)]; }

void AppendAttribute(std::string& out, std::string_view name, std::string_view utf8) {
  out += ' ';
  out += name;
  out += "=\"";
  for (;;) {
    const std::size_t plain = static_cast<std::size_t>(std::ranges::find_if(utf8, NeedsEscape) - utf8.begin());
    out.append(utf8.substr(0, plain));
    if (plain == utf8.size()) break;
    const char c = utf8[plain];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += {'&', '#', static_cast<char>('0' + byte / 10), static_cast<char>('0' + byte % 10), ';'};
    utf8.remove_prefix(plain + 1);
  }
  out += '"';
}

// The same for a text in the ANSI code page. ASCII, which checksum texts always are and
// most names are, is the same in every ANSI code page and in UTF-8, so it needs no
// conversion.
void AppendAnsiAttribute(std::string& out, std::string_view name, std::string_view ansi) {
  if (std::ranges::all_of(ansi, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    AppendAttribute(out, name, ansi);
  else
    AppendAttribute(out, name, platform::AnsiToUtf8(ansi));
}

}  // namespace

void ObjectListText::Render(const vtvitem& item, std::string& out) {
  out += "  <object";
  AppendAttribute(out, "check", "1");
  AppendAnsiAttribute(out, "hash", item.hash);
  AppendAnsiAttribute(out, "name", item.name);
  AppendAnsiAttribute(out, "path", item.path);
  AppendAttribute(out, "size", std::to_string(item.size));
  AppendAttribute(out, "alg", std::to_string(item.alg));
  AppendAttribute(out, "obj", item.obj ? "1" : "0");
  out += " />\n";
}

std::string ObjectListText::Element(const vtvitem& item) {
  std::string element;
  // Room for the texts and the markup around them at once; a text that needs escaping
  // grows it once more.
  constexpr std::size_t kMarkupBytes = 112;
  element.reserve(kMarkupBytes + item.hash.size() + item.name.size() + item.path.size());
  Render(item, element);
  return element;
}

void ObjectListText::Add(const vtvitem& item) {
  BeginElement();
  Render(item, text_);
  EndElement();
}

void ObjectListText::AddRendered(std::string_view element) {
  BeginElement();
  text_ += element;
  EndElement();
}

void ObjectListText::BeginElement() {
  if (count_++ == 0) text_.append(kDeclaration).append("<objects>\n");
}

void ObjectListText::EndElement() {
  if (text_.size() >= kPieceBytes) Hand();
}

void ObjectListText::Hand() {
  if (handed_) handed_ = sink_(text_);
  text_.clear();
}

platform::Status ObjectListText::Finish() {
  if (count_ == 0)
    text_.append(kDeclaration).append("<objects />\n");
  else
    text_ += "</objects>\n";
  Hand();
  return handed_;
}

std::vector<ObjectChange> UpdateObjectList(
    EntryMaker& maker, const ObjectItems& items, ObjectListText& out,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone) {
  std::vector<ObjectChange> changes;
  maker.MakeInOrder(
      items.size(), [&](std::size_t index) { return items[index]; },
      [&](std::size_t, const vtvitem& item, platform::Result<vtvitem>&& entry, std::string_view element) {
        std::uint64_t hashed = 0;
        if (entry) {
          if (entry->hash != item.hash) changes.push_back({ObjectChangeKind::Changed, item, {}, entry->hash});
          hashed = static_cast<std::uint64_t>(entry->size);
          out.AddRendered(element);
        } else if (entry.error().code == platform::errc::kFileNotFound) {
          changes.push_back({ObjectChangeKind::Missing, item, {}, {}});
        } else {
          changes.push_back({ObjectChangeKind::Unreadable, item, std::move(entry.error().message), {}});
          out.Add(item);
        }
        if (entryDone) entryDone(items.size(), hashed);
      });
  return changes;
}

std::string RenderObjectList(const std::vector<vtvitem>& items) {
  std::string rendered;
  ObjectListText text([&](std::string_view piece) {
    rendered += piece;
    return platform::Status{};
  });
  for (const vtvitem& item : items) text.Add(item);
  (void)text.Finish();  // appending to memory does not fail
  return rendered;
}

namespace {

platform::Status ListWritten(const WriteSealedFileResult& written) {
  if (written.outcome != WriteSealedFileOutcome::Written) return Fail(platform::errc::kAccessDenied, written.message);
  return {};
}

}  // namespace

platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key) {
  CHashManager hasher;
  return ListWritten(WriteSealedFile(hasher, listPath, RenderObjectList(items), key));
}

platform::Status CommitObjectList(ObjectListText& text, SealedFileWriter& writer) {
  if (auto rest = text.Finish(); !rest) return Fail(platform::errc::kAccessDenied, rest.error().message);
  return ListWritten(writer.Commit());
}

}  // namespace velmora
