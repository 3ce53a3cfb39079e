// SPDX-License-Identifier: Apache-2.0
// The object list writer: what it collects from real directories, that ReadObjectItems
// reads back exactly what it renders, and how it computes entries.
#include "lists/object_collection.h"
#include "lists/entry_maker.h"
#include "lists/object_list_text.h"
#include "lists/list_transactions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/platform.h"
#include "support/fixed_clock.h"
#include "shared/seal.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteBytes;

// make_preferred turns the slash into the platform's own separator, so the expected paths and the
// exclude pattern built from it hold on Windows and POSIX alike.
const std::string kSeparator = fs::path("/").make_preferred().string();

// Keeps the order of collected.objects, so comparing the result with a list checks the order and
// the absence of duplicates as well as the names.
std::vector<std::string> Names(const CollectedObjects& collected) {
  std::vector<std::string> names;
  for (std::size_t index = 0; index < collected.objects.size(); ++index)
    names.push_back(ObjectDisplayName(collected.objects[index]));
  return names;
}

// A root is taken in its short or long form and in either case, and comes back long and in
// capitals. A trailing backslash is dropped, spaces inside the name stay, and a root alone gives
// an empty name. The root must be a whole first component: HKLMX is refused, and so is a file path
// that merely contains HKLM.
TEST(ObjectListWriterTest, KeyOperandsTakeFullHiveNames) {
  struct Case {
    const char* text;
    // The expected path (the hive) and then the name (the subkey); nullopt marks text that must
    // not be taken for a key.
    std::optional<std::pair<const char*, const char*>> pathAndName;
  };
  const Case cases[] = {
      {"HKLM\\SOFTWARE\\Vendor", {{"HKEY_LOCAL_MACHINE", "SOFTWARE\\Vendor"}}},
      {"hkey_current_user\\Software\\A b\\", {{"HKEY_CURRENT_USER", "Software\\A b"}}},
      {"HKU", {{"HKEY_USERS", ""}}},
      {"HKCC\\x", {{"HKEY_CURRENT_CONFIG", "x"}}},
      {"HKCR\\.txt", {{"HKEY_CLASSES_ROOT", ".txt"}}},
      {"HKLMX\\SOFTWARE", std::nullopt},
      {"/etc/HKLM\\x", std::nullopt},
      {"SOFTWARE\\Vendor", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto object = ParseKeyObject(c.text);
    ASSERT_EQ(object.has_value(), c.pathAndName.has_value()) << c.text;
    // The assertion above has tied the two optionals together, so past this line both hold a value
    // and may be dereferenced.
    if (!object) continue;
    EXPECT_TRUE(object->obj);
    EXPECT_EQ(object->path, c.pathAndName->first) << c.text;
    EXPECT_EQ(object->name, c.pathAndName->second) << c.text;
  }
}

TEST(ObjectListWriterTest, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.log", "a.log", true},     {"*.log", "a.log.1", false}, {"*.log", ".log", true},
      {"a?c", "abc", true},         {"a?c", "ac", false},        {"*", "", true},
      {"a*b*c", "aXbYbZc", true},   {"a*b*c", "aXbYbZ", false},  {"", "a", false},
      {"*/cache/*", "/x/cache/f", true}, {"*/cache/*", "/x/cachef", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

TEST(ObjectListWriterTest, CollectsFilesInPathOrderOnceEachWithExcludesAndProblems) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  fs::create_directories(root / "b" / "deep");
  fs::create_directories(root / "cache");
  fs::create_directories(root / "a b");
  for (const char* file : {"z.txt", "b/deep/1.txt", "b/0.txt", "cache/c.txt", "a b/x.txt",
                           "skip.log", "b/keep.log.1", "list.xml", "list.xml.hmac"})
    WriteBytes((root / file).string(), "x");

  // Appending an empty component leaves the path ending in a separator, which is the form an
  // object's path has.
  const std::string prefix = (root / "").string();
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    // The inputs overlap on purpose: z.txt is named and also lies in the tree, and the key comes
    // twice in different case, yet both are expected once. The patterns drop skip.log and, by
    // excluding the directory, cache/c.txt. The third argument leaves out list.xml and its seal by
    // exact path.
    const CollectedObjects collected = CollectObjects(
        {root.string(), (root / "z.txt").string(), "HKLM\\SOFTWARE\\V", "hklm\\SOFTWARE\\V",
         dir.File("absent")},
        {"*.log", "*" + kSeparator + "cache"},
        {root / "list.xml", root / "list.xml.hmac"}, workers);

    const std::string& sep = kSeparator;
    // Files come sorted by full path: the space in "a b" puts it after no other name here, and
    // b/0.txt precedes b/deep because 0 sorts before d. The key follows the files, under its long
    // hive name.
    const std::vector<std::string> expected = {
        prefix + "a b" + sep + "x.txt", prefix + "b" + sep + "0.txt",
        prefix + "b" + sep + "deep" + sep + "1.txt", prefix + "b" + sep + "keep.log.1",
        prefix + "z.txt", "HKEY_LOCAL_MACHINE\\SOFTWARE\\V"};
    EXPECT_EQ(Names(collected), expected);
    // A path that does not exist is noted as a problem and does not stop the rest from being
    // collected. Excluded files leave no problem behind.
    ASSERT_EQ(collected.problems.size(), 1u);
    EXPECT_NE(collected.problems[0].find(dir.File("absent")), std::string::npos);
    // The directory part ends in its separator and the name has none.
    EXPECT_EQ(collected.objects[4].path, prefix);
    EXPECT_EQ(collected.objects[4].name, "z.txt");
  }
}

#ifndef _WIN32
TEST(ObjectListWriterTest, LinksToDirectoriesAreNotFollowedAndPipesAreSkipped) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  fs::create_directories(root / "real");
  WriteBytes((root / "real" / "f.txt").string(), "x");
  fs::create_directory_symlink(root / "real", root / "dirlink");
  // A link back to the top: a walk that followed it would enter real again and again without end.
  fs::create_directory_symlink(root, root / "real" / "loop");
  fs::create_symlink(root / "real" / "f.txt", root / "filelink");
  fs::create_symlink(root / "nowhere", root / "dangling");
  // Opening a pipe for reading blocks until something writes to it, so it has to be recognised by
  // its type and never opened as content.
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);

  const std::string prefix = (root / "").string();
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    const CollectedObjects collected = CollectObjects({root.string()}, {}, {}, workers);
    // A link to a file is collected under its own name beside its target, while nothing appears
    // below dirlink, although real/f.txt could be reached through it.
    EXPECT_EQ(Names(collected), (std::vector<std::string>{prefix + "filelink", prefix + "real/f.txt"}));
    EXPECT_TRUE(collected.problems.empty());
    // In byte order, whichever thread found them.
    EXPECT_EQ(collected.passedOver,
              (std::vector<std::string>{prefix + "dangling: a link that leads to no file",
                                        prefix + "dirlink: a link to a directory, not followed",
                                        prefix + "pipe: not a regular file (a pipe, device or socket)",
                                        prefix + "real/loop: a link to a directory, not followed"}));
  }
}

// Many directories listed by many threads give what one thread gives: the same objects
// in the same order and the same notes.
TEST(ObjectListWriterTest, AnyNumberOfListingThreadsCollectsTheSame) {
  TempDir dir;
  const fs::path root = dir.path() / "tree";
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 6; ++b) {
      const fs::path leaf = root / ("d" + std::to_string(a)) / ("e" + std::to_string(b));
      fs::create_directories(leaf);
      for (int f = 0; f < 5; ++f) WriteBytes((leaf / ("f" + std::to_string(f))).string(), "x");
      // A pipe in the leaves gives the runs notes to compare, so the passedOver check below is not
      // one between empty lists.
      ASSERT_EQ(mkfifo((leaf / "pipe").c_str(), 0600), 0);
    }
  const CollectedObjects one = CollectObjects({root.string()}, {"e3"}, {}, 1);
  // The pattern e3 has no wildcard, so it can only match a directory's bare name, not its full
  // path. It removes one of the six e directories under each of the 12 d directories, leaving 12 *
  // 5 leaves of 5 files, 300 objects.
  ASSERT_EQ(one.objects.size(), 12u * 5u * 5u);
  for (const unsigned workers : {2u, 15u}) {
    const CollectedObjects many = CollectObjects({root.string()}, {"e3"}, {}, workers);
    EXPECT_EQ(Names(many), Names(one)) << workers;
    EXPECT_EQ(many.passedOver, one.passedOver) << workers;
    EXPECT_EQ(many.problems, one.problems) << workers;
  }
}
#endif

// The rows hold what XML can damage: markup characters, both kinds of quotes, doubled spaces,
// non-ASCII letters, and a tab, which attribute normalisation would turn into a space if it were
// written raw.
TEST(ObjectListWriterTest, RenderedListReadsBackExactly) {
  std::vector<vtvitem> items = {
      {"a  b \"q\" 'r' & <s>.txt", "/data/x&y/", 7, "0 AB  7 C0", 5, false},
      {"Grüße ж ü.txt", "/données/", 0, "0x0000ABCD", 2, false},
      {"tab\there", "/d/", 1, "0x01", 0, false},
      {"SOFTWARE\\Vendor & Co\\\"Product\"", "HKEY_LOCAL_MACHINE", 600, "0 01", 7, true},
  };
  // The literals are UTF-8 but items hold names in the ANSI code page. Converting before rendering
  // means the final comparison is with what the writer was really given.
  for (vtvitem& item : items) {
    item.name = platform::Utf8ToAnsi(item.name);
    item.path = platform::Utf8ToAnsi(item.path);
  }
  const std::string xml = RenderObjectList(items);
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml;
  std::vector<vtvitem> read;
  ASSERT_TRUE(ReadObjectItems(xml, read).has_value());
  EXPECT_EQ(read, items) << xml;
}

// A long list reaches its sink in pieces that join to the whole text; a sink that
// fails is handed nothing more, and the end says why.
TEST(ObjectListWriterTest, LongListGoesToTheSinkInPiecesUntilItFails) {
  // The names alone come to more than 780,000 bytes, enough that the text cannot reach the sink as
  // one piece.
  std::vector<vtvitem> items;
  for (int i = 0; i < 12000; ++i) items.push_back({"file" + std::to_string(i) + std::string(60, 'n'), "/data/", i, "0x01", 0, false});
  // Zero never equals the piece count, which is at least 1 when compared, so that round succeeds;
  // 2 makes the second piece fail.
  for (const int failAt : {0, 2}) {
    std::vector<std::string> pieces;
    ObjectListText text([&](std::string_view piece) -> platform::Status {
      // Recorded before the failure is decided, so the refused piece is counted too, and a count
      // of 2 at the end proves that no third one was offered.
      pieces.emplace_back(piece);
      if (static_cast<int>(pieces.size()) == failAt) return platform::Fail(platform::errc::kAccessDenied, "disk full");
      return {};
    });
    // Adding goes on after the sink has failed; the error is kept and comes out of Finish.
    for (const vtvitem& item : items) text.Add(item);
    const platform::Status finished = text.Finish();
    if (failAt == 0) {
      ASSERT_TRUE(finished.has_value());
      EXPECT_GT(pieces.size(), 1u);
      std::string joined;
      for (const std::string& piece : pieces) joined += piece;
      EXPECT_EQ(joined, RenderObjectList(items));
    } else {
      ASSERT_FALSE(finished.has_value());
      EXPECT_EQ(finished.error().message, "disk full");
      EXPECT_EQ(pieces.size(), 2u);
    }
  }
}

TEST(ObjectListWriterTest, WrittenListIsSealedWithTheKey) {
  TempDir dir;
  const std::string list = dir.File("list.xml");
  // An older file is already there, so the write has to replace it.
  WriteBytes(list, "old");
  ASSERT_TRUE(WriteSealedObjectList(list, {{"a", "/", 1, "0x01", 0, false}}, "k1").has_value());
  CHashManager hasher;
  const SealedFile sealed = ReadSealedFile(hasher, list, "k1");
  EXPECT_TRUE(sealed.Matches());
  EXPECT_EQ(sealed.content, RenderObjectList({{"a", "/", 1, "0x01", 0, false}}));
  // The same bytes under another key must not verify, which shows that the seal depends on the key
  // and not on the content alone.
  EXPECT_EQ(VerifySeal(hasher, list, "k2"), SealResult::Mismatch);
  // No temporary file is left beside the list.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ObjectListWriterTest, EntriesOfFiles) {
  TempDir dir;
  WriteBytes(dir.File("alpha.txt"), "alpha");
  fs::create_directory(dir.path() / "sub");
  auto platform = platform::CreatePlatform();
  EntryMaker maker(*platform->registry, *platform->privileges);
  // Size and hash start out empty, so the values checked below must come from the file itself.
  auto file = [&](const char* name) { return vtvitem{name, dir.Prefix(), 0, "", 0, false}; };

  const auto alpha = maker.Make(file("alpha.txt"), 2);
  ASSERT_TRUE(alpha.has_value()) << alpha.error().message;
  EXPECT_EQ(alpha->hash, "0xD0E0396A");  // CRC-32 of "alpha"
  EXPECT_EQ(alpha->size, 5);
  EXPECT_EQ(alpha->alg, 2);

  // Absence has a code of its own, and the directory below must get a different one: an update
  // drops missing objects from the list but keeps those it cannot read.
  EXPECT_EQ(maker.Make(file("absent.txt"), 2).error().code, platform::errc::kFileNotFound);
  const auto directory = maker.Make(file("sub"), 2);
  ASSERT_FALSE(directory.has_value());
  EXPECT_NE(directory.error().code, platform::errc::kFileNotFound);
  // Slot 15 and numbers outside the table give no text, which the service would ignore.
  for (std::int16_t alg : {15, 16, -1}) EXPECT_FALSE(maker.Make(file("alpha.txt"), alg).has_value());
}

// What re-baselining the list `xml` gives: its changes, and the new list's entries as
// read back from its text.
struct Rebaselined {
  std::vector<ObjectChange> changes;
  std::vector<vtvitem> entries;
};

// Reads the list, updates it into a string and reads that string back, so tests compare entries as
// a later reader would see them. entryDone is passed on to the update and may be left out.
Rebaselined Rebaseline(EntryMaker& maker, const std::string& xml,
                       const std::function<void(std::size_t, std::uint64_t)>& entryDone = {}) {
  ObjectItems items;
  EXPECT_TRUE(ReadObjectItems(std::string(xml), items).has_value()) << xml;
  std::string rendered;
  ObjectListText text([&](std::string_view piece) {
    rendered += piece;
    return platform::Status{};
  });
  Rebaselined result{UpdateObjectList(maker, items, text, entryDone), {}};
  // Finish has to come before rendered is read, since the text is handed over in pieces and is
  // complete only once this returns.
  EXPECT_TRUE(text.Finish().has_value());
  EXPECT_TRUE(ReadObjectItems(rendered, result.entries).has_value());
  return result;
}

TEST(ObjectListWriterTest, UpdateTakesChangesDropsMissingKeepsUnreadableAndDropsIgnored) {
  TempDir dir;
  // The content of a file is its own name, so same.txt holds 8 bytes, a number checked further
  // down.
  for (const char* name : {"same.txt", "edited.txt", "gone.txt", "blocked.txt"}) WriteBytes(dir.File(name), name);
  auto platform = platform::CreatePlatform();
  EntryMaker maker(*platform->registry, *platform->privileges);
  std::vector<vtvitem> old;
  for (const char* name : {"same.txt", "edited.txt", "gone.txt", "blocked.txt"}) {
    // Only edited.txt gets algorithm 7, so an update that recomputed entries with one fixed
    // algorithm would be noticed.
    auto entry = maker.Make(vtvitem{name, dir.Prefix(), 0, "", 0, false}, name[0] == 'e' ? 7 : 2);
    ASSERT_TRUE(entry) << entry.error().message;
    old.push_back(std::move(*entry));
  }
  std::string xml = RenderObjectList(old);
  // An entry the service ignores, which an update must not carry over.
  const std::string ignored = "<object check=\"0\" hash=\"0x01\" name=\"same.txt\" path=\"" +
                              platform::AnsiToUtf8(dir.Prefix()) + "\" size=\"1\" alg=\"2\" obj=\"0\"/>";
  xml.insert(xml.find("</objects>"), ignored);

  WriteBytes(dir.File("edited.txt"), "edited by hand");
  fs::remove(dir.File("gone.txt"));
  fs::remove(dir.File("blocked.txt"));
  fs::create_directory(dir.File("blocked.txt"));  // there, but no file to hash

  std::vector<std::uint64_t> hashed;
  const Rebaselined update = Rebaseline(maker, xml, [&](std::size_t count, std::uint64_t bytes) {
    // Four, not five: the ignored entry is not counted among the objects.
    EXPECT_EQ(count, 4u);
    hashed.push_back(bytes);
  });
  // Changes come in list order, and the unchanged same.txt gives none. The object in a change is
  // the old entry, while a reason is given only for the unreadable one.
  ASSERT_EQ(update.changes.size(), 3u);
  EXPECT_EQ(update.changes[0].kind, ObjectChangeKind::Changed);
  EXPECT_EQ(update.changes[0].object, old[1]);
  EXPECT_EQ(update.changes[1].kind, ObjectChangeKind::Missing);
  EXPECT_EQ(update.changes[1].object, old[2]);
  EXPECT_EQ(update.changes[2].kind, ObjectChangeKind::Unreadable);
  EXPECT_EQ(update.changes[2].object, old[3]);
  EXPECT_NE(update.changes[2].reason, "");
  for (std::size_t i : {0u, 1u}) EXPECT_EQ(update.changes[i].reason, "") << i;

  // gone.txt has left the list; the other three keep their order.
  ASSERT_EQ(update.entries.size(), 3u);
  EXPECT_EQ(update.entries[0], old[0]);
  EXPECT_EQ(update.entries[1].name, "edited.txt");
  EXPECT_EQ(update.entries[1].alg, 7);  // recomputed with its own algorithm
  EXPECT_EQ(update.entries[1].hash, maker.Make(old[1], 7).value().hash);
  EXPECT_NE(update.entries[1].hash, old[1].hash);
  EXPECT_EQ(update.entries[2], old[3]);  // the old checksum kept
  // Bytes per object and not a running total: 8 for same.txt, 14 for the new text of edited.txt,
  // and 0 for the missing and the unreadable one, which are still reported as done.
  EXPECT_EQ(hashed, (std::vector<std::uint64_t>{8, 14, 0, 0}));

  // A second pass over the result finds nothing new to take, so an update settles after one run.
  const Rebaselined again = Rebaseline(maker, RenderObjectList(update.entries));
  ASSERT_EQ(again.changes.size(), 1u);  // only the still unreadable object
  EXPECT_EQ(again.changes[0].kind, ObjectChangeKind::Unreadable);
  EXPECT_EQ(update.changes[0].actual, update.entries[1].hash);  // what the report shows as found

  // Bytes that are no object list give no entries to re-baseline.
  ObjectItems broken;
  // A size that is not a number fails the whole read; the entry is not skipped or taken with size
  // 0.
  EXPECT_FALSE(ReadObjectItems(
      std::string("<objects><o check=\"1\" name=\"a\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/></objects>"),
      broken));
}

#ifndef _WIN32
// The key entries need the POSIX emulation's system root; the CLI tests check that the
// service computes the same checksum.
TEST(ObjectListWriterTest, KeyEntriesUseAPrivateSnapshotAndTellMissingKeys) {
  TempDir dir;
  ASSERT_EQ(setenv("VELMORA_SYSTEM_ROOT", dir.File("root").c_str(), 1), 0);
  // Makes an otherwise unused directory current, so that a snapshot file written to the working
  // directory would show up in the check at the end.
  const testing::WorkingDirectory cwd(dir.path() / "work");
  auto platform = platform::CreatePlatform();
  {
    auto key = platform->registry->Open(platform::RootKey::LocalMachine, "SOFTWARE\\Demo",
                                        platform::RegAccess::AllAccess, true);
    ASSERT_TRUE(key.has_value()) << key.error().message;
    ASSERT_TRUE((*key)->WriteString("v", "1").has_value());
  }
  // A temporary directory of this test's own, to see the snapshot directory come and go.
  const fs::path temp = dir.path() / "tmp";
  fs::create_directory(temp);
  const testing::ScopedEnvironment tmpdir("TMPDIR", temp.string());
  auto snapshotDirs = [&] {
    return std::distance(fs::directory_iterator(temp), fs::directory_iterator());
  };
  {
    // The snapshot directory lives as long as the maker, so this block's end is what removes it.
    EntryMaker maker(*platform->registry, *platform->privileges);
    const auto entry = maker.Make(*ParseKeyObject("HKLM\\SOFTWARE\\Demo"), 5);
    ASSERT_TRUE(entry.has_value()) << entry.error().message;
    EXPECT_TRUE(entry->hash.starts_with("0 ")) << entry->hash;
    EXPECT_GT(entry->size, 512);
    // A second snapshot of the unchanged key must hash the same, or an untouched key would be
    // reported as changed.
    const auto again = maker.Make(*ParseKeyObject("HKLM\\SOFTWARE\\Demo"), 5);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->hash, entry->hash);
    EXPECT_EQ(maker.Make(*ParseKeyObject("HKLM\\SOFTWARE\\Absent"), 5).error().code,
              platform::errc::kFileNotFound);
    // Three calls, one of them for a missing key, have shared a single directory.
    EXPECT_EQ(snapshotDirs(), 1);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "work" / "~registry.tmp"));
  EXPECT_EQ(snapshotDirs(), 0);
}

TEST(ObjectListWriterTest, NamesThatAreNotTextAreRefused) {
  TempDir dir;
  // The byte 0xFF cannot occur in UTF-8. The file does exist, so a refusal can only be about its
  // name.
  const std::string name = "bad\xff.txt";
  WriteBytes(dir.File(name), "x");
  auto platform = platform::CreatePlatform();
  EntryMaker maker(*platform->registry, *platform->privileges);
  const auto entry = maker.Make(vtvitem{name, dir.Prefix(), 0, "", 0, false}, 2);
  ASSERT_FALSE(entry.has_value());
  // The code must not be the one for a missing file, which would make an update drop the object
  // from its list.
  EXPECT_NE(entry.error().code, platform::errc::kFileNotFound);
}
#endif

}  // namespace
}  // namespace velmora
