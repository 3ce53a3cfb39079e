/*
 * Builds lists of files and registry keys with their checksums, refreshes existing lists and
 * writes them sealed. CollectObjects turns operands into objects without checksums,
 * EntryMaker::Make completes one object at a time, and RenderObjectList produces the XML that
 * WriteSealedObjectList hands to WriteSealedFile. UpdateObjectList starts from the bytes of an old
 * list instead, but sends its items through the same Make. An EntryMaker keeps one hasher and one
 * snapshot directory for all its calls, so each call has to reset the first and empty the second.
 */
#include "service/object_list_writer.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <system_error>

#include <pugixml.hpp>

#include "checksum/slots.h"
#include "platform/hex.h"
#include "platform/system.h"
#include "service/verification.h"
#include "shared/seal.h"
#include "shared/stored_text.h"

namespace velmora {

namespace fs = std::filesystem;
using platform::Fail;

namespace {

// Decides whether an exclude pattern is held against the full path or just the name. '/' counts on
// every platform, even where it is not among the platform's own separators.
bool HasSeparator(std::string_view text) {
  return text.find_first_of(platform::PathSeparators()) != std::string_view::npos ||
         text.find('/') != std::string_view::npos;
}

// Walks the directories of one operand; collects files and problems.
class TreeWalker {
 public:
  // All three arguments are kept by reference and must outlive the walker; problems and
  // passed-over entries go straight into `out`.
  TreeWalker(const std::vector<std::string>& excludes, const std::vector<fs::path>& skipFiles,
             CollectedObjects& out)
      : excludes_(excludes), skipFiles_(skipFiles), out_(out) {}

  // Every listable file below `dir`, in byte order of the full path; `listed` false when
  // `dir` itself cannot be listed.
  std::vector<fs::path> FilesBelow(const fs::path& dir, bool& listed) {
    std::vector<fs::path> files;
    listed = Walk(dir, files);
    // Directory iteration has no fixed order, so the complete list is sorted once at the end.
    // Comparing strings matters: by bytes "/x/a-b" comes before "/x/a/b", whereas comparing paths
    // element by element would put it after.
    std::ranges::sort(files, [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return files;
  }

  // The names are compared first, which spares most files the file system query. equivalent then
  // recognises the same file under another spelling of its directory, and gives false for a skip
  // file that does not exist yet.
  bool Skipped(const fs::path& file) const {
    std::error_code error;
    for (const fs::path& skip : skipFiles_)
      if (file.filename() == skip.filename() && fs::equivalent(file, skip, error)) return true;
    return false;
  }

 private:
  bool Excluded(const fs::path& entry) const {
    const std::string name = entry.filename().string();
    const std::string full = entry.string();
    return std::ranges::any_of(excludes_, [&](const std::string& pattern) {
      return GlobMatch(pattern, HasSeparator(pattern) ? full : name);
    });
  }

  // False when the top directory itself cannot be listed.
  bool Walk(const fs::path& dir, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    // Remembered now because `error` is reused by the loop: a listing that breaks off halfway is a
    // problem, but the directory still counts as opened.
    const bool opened = !error;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path entry = it->path();
      // Comes before any status query, so an excluded entry that cannot be examined causes no
      // problem, and an excluded directory is never entered.
      if (Excluded(entry)) continue;
      std::error_code statusError;
      const fs::file_status own = it->symlink_status(statusError);
      if (statusError) {
        out_.problems.push_back(entry.string() + ": cannot be examined: " + statusError.message());
        continue;
      }
      // A link is listed only when it leads to a regular file; links to directories are
      // not followed, which also keeps a link loop from walking forever.
      const fs::file_status target = fs::is_symlink(own) ? fs::status(entry, statusError) : own;
      if (fs::is_directory(target) && !fs::is_symlink(own)) {
        // The result can be ignored: a subdirectory that cannot be listed has already recorded its
        // own problem, and only the top directory decides whether the operand is unreadable.
        Walk(entry, files);
      } else if (fs::is_regular_file(target)) {
        if (!Skipped(entry)) files.push_back(entry);
      } else {
        out_.passedOver.push_back(entry.string() + ": " + PassedOverReason(own, target));
      }
    }
    // Reached both when opening fails and when a later step fails; files found up to then stay in
    // the list.
    if (error) out_.problems.push_back(dir.string() + ": cannot list the directory: " + error.message());
    return opened;
  }

  static std::string PassedOverReason(const fs::file_status& own, const fs::file_status& target) {
    if (fs::is_symlink(own))
      return fs::is_directory(target) ? "a link to a directory, not followed" : "a link that leads to no file";
    return "not a regular file (a pipe, device or socket)";
  }

  const std::vector<std::string>& excludes_;
  const std::vector<fs::path>& skipFiles_;
  CollectedObjects& out_;
};

vtvitem FileObject(const fs::path& file) {
  const std::string full = file.string();
  // For "/etc/hosts" the last separator is at 4, so cut is 5 and the parts are "/etc/" and
  // "hosts". Without a separator, npos + 1 wraps to 0 and the whole text becomes the name. Either
  // way path + name gives back the full text.
  const std::size_t cut = full.find_last_of(platform::PathSeparators()) + 1;
  vtvitem object;
  object.path = full.substr(0, cut);
  object.name = full.substr(cut);
  object.obj = false;
  return object;
}

// Keys are named as the service names them; files by their full path.
std::string IdentityOf(const vtvitem& object) { return (object.obj ? "K" : "F") + ObjectDisplayName(object); }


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
  // Takes the hive's name from the parsed root, not from the operand, so "HKLM\X" and the same key
  // under the long hive name get one identity in CollectObjects.
  object.path = std::string(platform::RootKeyName(key->root));
  object.name = key->subKey;
  while (object.name.ends_with('\\')) object.name.pop_back();
  object.obj = true;
  return object;
}

bool SlotGivesChecksumText(std::int32_t slot) {
  // The range is checked before the cast and the lookup, so a negative or too large slot never
  // indexes kSlots.
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) &&
         kSlots[static_cast<std::size_t>(slot)].form != TextForm::kNothing;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the most recent '*'.
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  // "a*bc" against "abbc": the star first takes nothing, "b" matches, then "c" fails on the second
  // "b". The match returns to the star, lets it take one character, and "bc" fits the rest.
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      // Lets the last star swallow one more character and retries the pattern just after it.
      // Earlier stars need no second try, since the latest one can absorb whatever they could.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so the pattern matches only if nothing but stars was left: "a*"
  // matches "a", "a?" does not.
  return p == pattern.size();
}

CollectedObjects CollectObjects(const std::vector<std::string>& operands,
                                const std::vector<std::string>& excludes,
                                const std::vector<fs::path>& skipFiles) {
  CollectedObjects out;
  TreeWalker walker(excludes, skipFiles, out);
  // Operands may overlap, such as a directory and a file inside it; the object keeps the place
  // where it was first found. The K or F in front of the identity keeps a key and a file of the
  // same name apart.
  std::set<std::string> seen;
  auto add = [&](vtvitem object) {
    if (seen.insert(IdentityOf(object)).second) out.objects.push_back(std::move(object));
  };
  for (const std::string& operand : operands) {
    // Keys are tried first, so an operand that reads as a key is never looked up as a file.
    if (auto key = ParseKeyObject(operand)) {
      add(std::move(*key));
      continue;
    }
    std::error_code error;
    // Makes the path absolute and removes "." and ".." so that different spellings of one operand
    // lead to the same identity in `seen`.
    const fs::path absolute = fs::absolute(fs::path(operand), error).lexically_normal();
    const fs::file_status status = fs::status(absolute, error);
    auto unreadable = [&](const std::string& why) {
      out.problems.push_back(operand + ": " + why);
      out.unreadableRoots.push_back(operand);
    };
    if (fs::is_directory(status)) {
      bool listed = true;
      for (const fs::path& file : walker.FilesBelow(absolute, listed)) add(FileObject(file));
      // Only the root is added here, because Walk has already recorded the problem with its
      // reason; calling `unreadable` would report it twice.
      if (!listed) out.unreadableRoots.push_back(operand);
    } else if (fs::is_regular_file(status)) {
      // Opened now so that an unreadable operand is reported as such. Files found below a
      // directory are not probed, so one that cannot be read shows up only in Make.
      if (auto readable = platform::ProbeReadable(absolute.string()); !readable) unreadable(readable.error().message);
      else if (!walker.Skipped(absolute)) add(FileObject(absolute));
    } else if (status.type() == fs::file_type::not_found) {
      unreadable("no such file, directory or registry hive");
    } else {
      unreadable(error ? "cannot be examined: " + error.message() : "not a regular file or directory");
    }
  }
  return out;
}

namespace {

// The prefix and the digit count are used both to create directories and to recognise old ones, so
// both sides must change together.
constexpr std::string_view kSnapshotDirPrefix = "velmora-make-list-";
constexpr std::size_t kSnapshotDirRandomDigits = 16;
// A directory this old belongs to a run that was killed: no run takes that long to
// snapshot one key, and a live run's directory is younger, since it is made on first use.
constexpr auto kStaleSnapshotAge = std::chrono::hours(1);

// Matches the whole name, prefix and exactly 16 hex digits, because a match may be deleted with
// its contents. "velmora-make-list-old" is left alone.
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
  // Taken from the file clock because last_write_time is measured on it; times of another clock
  // could not be compared directly.
  const auto cutoff = fs::file_time_type::clock::now() - kStaleSnapshotAge;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    if (!IsSnapshotDirName(it->path().filename().string())) continue;
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored) && it->last_write_time(ignored) < cutoff)
      fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

EntryMaker::EntryMaker(platform::Registry& registry, platform::Privileges& privileges)
    : registry_(registry) {
  EnableBackupPrivilege(privileges);
}

EntryMaker::~EntryMaker() {
  std::error_code ignored;
  // The path is empty when no key was ever processed, and then there is nothing to remove.
  if (!snapshotDir_.empty()) fs::remove_all(snapshotDir_, ignored);
}

platform::Status EntryMaker::MakeSnapshotDir() {
  // Later keys reuse the directory, so the cleanup of stale ones also runs just until one has been
  // made.
  if (!snapshotDir_.empty()) return {};
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return Fail(platform::errc::kAccessDenied, "no temporary directory: " + error.message());
  RemoveStaleSnapshotDirs(base);
  // A fresh directory of our own: nobody else can plant or swap the snapshot in it.
  for (;;) {
    // Each byte gives two hex digits, so 8 bytes fill the 16 digits that IsSnapshotDirName
    // expects.
    auto random = platform::RandomBytes(kSnapshotDirRandomDigits / 2);
    if (!random) return std::unexpected(random.error());
    const fs::path dir = base / (std::string(kSnapshotDirPrefix) + HexText(*random));
    // True only if this call created the directory. False without an error means the name was
    // already taken, and the loop draws another one.
    if (fs::create_directory(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
      snapshotDir_ = dir;
      return {};
    }
    if (error) return Fail(platform::errc::kAccessDenied,
                           "cannot create the private snapshot directory " + dir.string() + ": " + error.message());
  }
}

platform::Result<vtvitem> EntryMaker::Make(const vtvitem& object, std::int16_t alg) {
  // Checked before anything is opened: the reader skips an entry with an empty hash, so such an
  // object would be listed but not verified.
  if (!SlotGivesChecksumText(alg))
    return Fail(platform::errc::kInvalidParameter,
                "algorithm " + std::to_string(alg) + " gives no checksum text");
  if (!SurvivesStoredForm(object.path) || !SurvivesStoredForm(object.name))
    return Fail(platform::errc::kInvalidName, "the name is not valid text in this code page");

  vtvitem entry = object;
  entry.alg = alg;
  entry.hash.clear();
  // The hasher is shared by all calls, so the algorithm chosen for the previous entry has to be
  // switched off first.
  hasher_.SetAllAlgorithms(false);
  hasher_.SetAlgorithm(alg, true);
  std::error_code error;
  if (entry.obj) {
    if (auto made = MakeSnapshotDir(); !made) return std::unexpected(made.error());
    const std::string snapshot = (snapshotDir_ / "key.snapshot").string();
    auto checksum = RegistryKeyChecksum(registry_, hasher_, entry, snapshot, entry.hash);
    // The size has to be taken before the snapshot is removed, and the snapshot is removed before
    // the checksum is tested, so a failed key leaves no copy behind.
    entry.size = SizeOf(snapshot);
    fs::remove(snapshot, error);
    if (!checksum) return std::unexpected(std::move(checksum.error().error));
    return entry;
  }

  const std::string full = ObjectDisplayName(entry);
  const fs::file_status status = fs::status(full, error);
  // Tested ahead of `error`, which status may also set for a missing path. The distinction matters
  // to UpdateObjectList, which drops an entry on kFileNotFound but keeps it on other errors.
  if (status.type() == fs::file_type::not_found)
    return Fail(platform::errc::kFileNotFound, "no such file");
  if (error) return Fail(platform::errc::kAccessDenied, "cannot be examined: " + error.message());
  // A directory or a pipe would "hash" to a text that stands for no content.
  if (!fs::is_regular_file(status))
    return Fail(platform::errc::kAccessDenied, "not a regular file");
  entry.size = SizeOf(full);
  if (hasher_.HashFile(full, entry.hash) != 0)
    return Fail(platform::errc::kAccessDenied, "cannot be opened for reading");
  return entry;
}

platform::Result<ObjectListUpdate> UpdateObjectList(
    EntryMaker& maker, std::string_view listBytes,
    const std::function<void(std::size_t entryCount, std::uint64_t bytesHashed)>& entryDone) {
  // ReadObjectItems gives only the entries the service verifies, so ignored ones drop out here.
  std::vector<vtvitem> items;
  if (auto read = ReadObjectItems(listBytes, items); !read) return std::unexpected(read.error());
  ObjectListUpdate update;
  for (const vtvitem& item : items) {
    // Uses the entry's own algorithm, so a list may mix several and each entry keeps the one it
    // had.
    auto entry = maker.Make(item, item.alg);
    std::uint64_t hashed = 0;
    if (entry) {
      // The change holds the old item while the new checksum goes into `entries`. The comparison
      // must come before the entry is moved away.
      if (entry->hash != item.hash) update.changes.push_back({ObjectChangeKind::Changed, item, {}});
      hashed = static_cast<std::uint64_t>(entry->size);
      update.entries.push_back(std::move(*entry));
    } else if (entry.error().code == platform::errc::kFileNotFound) {
      // Nothing is added to `entries`, and that is what drops the object from the new list.
      update.changes.push_back({ObjectChangeKind::Missing, item, {}});
    } else {
      update.changes.push_back({ObjectChangeKind::Unreadable, item, std::move(entry.error().message)});
      // The old record is kept whole, so an object that cannot be read at the moment stays listed
      // with its last known checksum.
      update.entries.push_back(item);
    }
    // Called for missing and unreadable objects too, with 0 bytes, so the number of calls reaches
    // items.size().
    if (entryDone) entryDone(items.size(), hashed);
  }
  return update;
}

std::string RenderObjectList(const std::vector<vtvitem>& items) {
  pugi::xml_document document;
  // The declaration has to be the first child, since XML allows nothing before it.
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = document.append_child("objects");
  for (const vtvitem& item : items) {
    pugi::xml_node entry = root.append_child("object");
    // Every item is written as one to be verified; entries with check 0 are not represented in a
    // vtvitem at all.
    entry.append_attribute("check") = "1";
    // pugixml copies the value, so the temporary string may end with the statement. The conversion
    // is the reverse of the one EntryReader::Text makes on reading.
    entry.append_attribute("hash") = platform::AnsiToUtf8(item.hash).c_str();
    entry.append_attribute("name") = platform::AnsiToUtf8(item.name).c_str();
    entry.append_attribute("path") = platform::AnsiToUtf8(item.path).c_str();
    entry.append_attribute("size") = std::to_string(item.size).c_str();
    entry.append_attribute("alg") = std::to_string(item.alg).c_str();
    entry.append_attribute("obj") = item.obj ? "1" : "0";
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

namespace {

// Every outcome other than Written becomes kAccessDenied, so callers can tell the cases apart only
// by the message.
platform::Status ListWritten(const WriteSealedFileResult& written) {
  if (written.outcome != WriteSealedFileOutcome::Written) return Fail(platform::errc::kAccessDenied, written.message);
  return {};
}

}  // namespace

platform::Status WriteSealedObjectList(const std::string& listPath,
                                       const std::vector<vtvitem>& items, std::string_view key) {
  // A hasher of its own keeps the sealing apart from the algorithm selection that an EntryMaker
  // holds in its hasher.
  CHashManager hasher;
  return ListWritten(WriteSealedFile(hasher, listPath, RenderObjectList(items), key));
}

platform::Status WriteSealedObjectList(const SealedFileLock& lock, const std::vector<vtvitem>& items,
                                       std::string_view key) {
  CHashManager hasher;
  return ListWritten(WriteSealedFile(lock, hasher, RenderObjectList(items), key));
}

}  // namespace velmora
