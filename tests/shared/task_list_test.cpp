// SPDX-License-Identifier: Apache-2.0
// The task list file: exact bytes written, both readers, saving with its seal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "shared/config.h"
#include "shared/stored_text.h"
#include "shared/task_list.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// VELMORA_TEST_DATA_DIR has to come from the build, and the result is compared as one whole
// string. A change of layout, attribute order or line ends in a stored file therefore fails a test
// just as a wrong value does.
std::string GoldenFile(const char* name) {
  return ReadBytes(std::string(VELMORA_TEST_DATA_DIR) + "/shared/" + name);
}

// The fields of a task run name, path, freq, date, time. The first entry is checked and the second
// is not, so the desktop reader returns both and the service reader only the first. The second
// name holds &, <, > and quotes to make the writer escape them. The entries have to stay in step
// with task_list_two.xml, and other tests count on there being exactly two.
const std::vector<TaskEntry> kTwoTasks = {
    {true, {"System files", "C:\\Lists\\system.xml", 1, 0, 3}},
    {false, {"Mail & <web> \"weekly\"", "D:\\Lists\\web.xml", 2, 6, 23}},
};

TEST(TaskListWriting, BytesMatchTheGoldenFiles) {
  EXPECT_EQ(SerializeTaskList(kTwoTasks), GoldenFile("task_list_two.xml"));
  EXPECT_EQ(SerializeTaskList({}), GoldenFile("task_list_empty.xml"));
}

TEST(TaskListWriting, EverythingSurvivesARoundTrip) {
  // Tab, CR and LF are here because an XML parser turns them into spaces when they stand raw in an
  // attribute; they come back only if written as character references. -32768 and 32767 are the
  // ends of the accepted range, and the time of -1 shows that the reader does not check for a
  // sensible hour.
  const std::vector<TaskEntry> entries = {
      {true, {platform::Utf8ToAnsi("Grüße, Œuvre"), platform::Utf8ToAnsi("C:\\Lists\\Ünïcode.xml"), 0, 4, 17}},
      {false, {"quotes ' \" and\ttab\r\nnew line", "", 2, 6, 23}},
      {true, {"extremes", "p", -32768, 32767, -1}},
  };
  const std::string bytes = SerializeTaskList(entries);
  auto desktop = ParseTaskListForDesktop(bytes);
  ASSERT_TRUE(desktop) << desktop.error().message;
  EXPECT_EQ(*desktop, entries);

  auto service = ParseTaskListForService(bytes);
  ASSERT_TRUE(service) << service.error().message;
  // entries[1] is unchecked, so the service gets the first and third tasks, still in list order.
  EXPECT_EQ(*service, (std::vector<vtvtask>{entries[0].task, entries[2].task}));
}

TEST(TaskListReading, GoldenFileReadsBackForBothPrograms) {
  auto desktop = ParseTaskListForDesktop(GoldenFile("task_list_two.xml"));
  ASSERT_TRUE(desktop) << desktop.error().message;
  EXPECT_EQ(*desktop, kTwoTasks);
  auto service = ParseTaskListForService(GoldenFile("task_list_two.xml"));
  ASSERT_TRUE(service) << service.error().message;
  EXPECT_EQ(*service, std::vector<vtvtask>{kTwoTasks[0].task});
  EXPECT_TRUE(ParseTaskListForService(GoldenFile("task_list_empty.xml")).value().empty());
}

// A hand-written list (UTF-8: readers follow the declaration) with one child under test.
std::string ListWith(const std::string& child) {
  // The child goes in verbatim, so it may also be a comment, bare text or several elements.
  return "<?xml version=\"1.0\"?>\n<VLTaskList>\n  " + child + "\n</VLTaskList>\n";
}

TEST(TaskListReading, CheckValuesMeanTheSameToEveryProgram) {
  // Only check="0" makes a task inactive: the task manager (and velmora task list) show
  // checked exactly the tasks the service runs.
  for (const auto& [check, active] : {std::pair{"0", false}, {"2", true}, {"1", true}, {"9", true}, {"-1", true}}) {
    SCOPED_TRACE(check);
    const std::string list =
        ListWith(std::string("<Node check=\"") + check + R"(" name="n" path="p" freq="1" date="2" time="3"/>)");
    // The desktop reader keeps an inactive task and reports it as unchecked, while the service
    // reader leaves it out of its result altogether.
    EXPECT_EQ(ParseTaskListForDesktop(list).value().at(0).checked, active);
    const std::vector<vtvtask> run = active ? std::vector<vtvtask>{{"n", "p", 1, 2, 3}} : std::vector<vtvtask>{};
    EXPECT_EQ(ParseTaskListForService(list).value(), run);
  }

  // check="0" is skipped by the service before any other attribute is read.
  const std::string off = ListWith(R"(<Node check="0" freq="many"/>)");
  // This element has no name or path and its freq is no number, so reading anything past check
  // would fail. The desktop reader has to show inactive tasks too, reads those attributes, and so
  // rejects the same list.
  EXPECT_TRUE(ParseTaskListForService(off).value().empty());
  EXPECT_FALSE(ParseTaskListForDesktop(off));

  // Names are not examined: any element with the attributes is a task.
  const std::string other = ListWith(R"(<Task check="2" name="n" path="p" freq="0" date="0" time="0"/>)");
  EXPECT_EQ(ParseTaskListForService(other).value().size(), 1u);
}

// Each case has to fail in both readers with the same message part. A missing check is an error as
// well, not a way to say inactive. <Other/> fails for its missing attributes, not for its name,
// and the last two inputs fail before there is any child to name.
TEST(TaskListReading, FaultyChildrenAreErrorsNamingThem) {
  // A valid element placed before the faulty one: children are numbered from 1, so the message
  // must say element 2. Its check is not 0, so the service reads it in full before going on.
  const std::string good = R"(<Node check="2" name="a" path="p" freq="1" date="0" time="3"/>)";
  const struct {
    std::string xml;
    const char* messagePart;
  } cases[] = {
      {ListWith(R"(<Node check="2" name="a" path="p" freq="32768" date="0" time="3"/>)"), "\"freq\" value \"32768\""},
      {ListWith(R"(<Node check="2" name="a" path="p" freq="1" date="-32769" time="3"/>)"), "\"date\" value \"-32769\""},
      {ListWith(R"(<Node check="2" name="a" path="p" freq="1" date="0" time="1.5"/>)"), "\"time\" value \"1.5\""},
      {ListWith(R"(<Node check="2" name="a" path="p" freq="" date="0" time="3"/>)"), "\"freq\" value \"\""},
      {ListWith(R"(<Node check="2" name="a" freq="1" date="0" time="3"/>)"), "\"path\" is missing"},
      {ListWith(R"(<Node name="a" path="p" freq="1" date="0" time="3"/>)"), "\"check\" is missing"},
      {ListWith(R"(<Node check="yes" name="a" path="p" freq="1" date="0" time="3"/>)"), "\"check\" value \"yes\""},
      {ListWith(good + "\n  <!-- a comment is a child too -->"), "element 2 (comment)"},
      {ListWith(good + "\n  <Other/>"), "element 2 <Other>"},
      {ListWith(good + "\n  stray text"), "element 2 (text)"},
      {"<VLTaskList><Node check=\"2\"></VLTaskList>", "not well-formed"},
      {"", "not well-formed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    auto desktop = ParseTaskListForDesktop(c.xml);
    auto service = ParseTaskListForService(c.xml);
    // The ASSERT ends the test if a faulty list is accepted, so error() is not called on a
    // successful result.
    ASSERT_FALSE(desktop);
    ASSERT_FALSE(service);
    EXPECT_NE(desktop.error().message.find(c.messagePart), std::string::npos) << desktop.error().message;
    EXPECT_NE(service.error().message.find(c.messagePart), std::string::npos) << service.error().message;
  }
}

// Integer attributes take blanks around the number and a leading '+', as the object
// list's do, so one hand-edited value does not make the whole list unreadable.
TEST(TaskListReading, IntegersTakeBlanksAndALeadingPlus) {
  const std::string edited =
      ListWith(R"(<Node check=" 2 " name="n" path="p" freq="+1" date=" 6" time="23  "/>)");
  EXPECT_EQ(ParseTaskListForService(edited).value(), (std::vector<vtvtask>{{"n", "p", 1, 6, 23}}));
  EXPECT_TRUE(ParseTaskListForDesktop(edited).value().at(0).checked);
  // The skip goes by the number and not by the text: " +0 " counts as 0, and the unreadable freq
  // behind it is not reached.
  EXPECT_TRUE(ParseTaskListForService(ListWith(R"(<Node check=" +0 " freq="x"/>)")).value().empty());
  // A sign needs digits straight after it, and nothing but blanks may follow the number. The last
  // value is a tab given as a character reference, which the XML parser keeps as a tab; a raw tab
  // would reach the reader as a space. Only spaces are skipped, so it is refused.
  for (const char* time : {"+", " ", "++3", "+-3", "- 3", "3 4", "0x3", "&#9;3"}) {
    const auto parsed = ParseTaskListForService(
        ListWith(std::string(R"(<Node check="2" name="n" path="p" freq="1" date="0" time=")") + time + "\"/>"));
    ASSERT_FALSE(parsed) << time;
    EXPECT_NE(parsed.error().message.find("\"time\" value"), std::string::npos) << parsed.error().message;
  }
}

// A list whose declaration names a code page is read in it; an encoding this system
// cannot convert is an error naming it.
TEST(TaskListReading, DeclaredCodePageIsReadAndAnUnknownOneNamed) {
  const std::string cyrillic =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<VLTaskList><Node check=\"2\" "
      "name=\"\xCF\xF0\xE8\xE2\xE5\xF2\" path=\"C:\\\xF1\xEF\xE8\xF1\xEE\xEA.xml\" freq=\"1\" date=\"0\" "
      "time=\"3\"/></VLTaskList>";
  const auto tasks = ParseTaskListForService(cyrillic);
  ASSERT_TRUE(tasks) << tasks.error().message;
  ASSERT_EQ(tasks->size(), 1u);
  // Tasks hold their text in the form Utf8ToAnsi gives, so the expected UTF-8 letters take the
  // same conversion, and the test does not depend on which code page the system uses.
  EXPECT_EQ(tasks->at(0).name, platform::Utf8ToAnsi("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));
  EXPECT_EQ(tasks->at(0).path, platform::Utf8ToAnsi("C:\\\xD1\x81\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA.xml"));

  const auto unknown = ParseTaskListForDesktop(
      "<?xml version='1.0' encoding='x-unknown-page'?><VLTaskList/>");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "task list: the encoding \"x-unknown-page\" is not one this system can convert");
}

// The two directions differ at the ends. Moving the first entry up does nothing, but moving the
// last one down wraps it to the front and shifts the others: index 3 of ABCD gives DABC, not the
// DBCA of a swap. An index past the end, such as 9 of 4, changes nothing.
TEST(TaskListMoves, UpAndDownFollowTheTaskManagerRules) {
  auto names = [](const std::vector<TaskEntry>& entries) {
    std::string text;
    for (const TaskEntry& e : entries) text += e.task.name;
    return text;
  };
  auto list = [](const char* names) {
    std::vector<TaskEntry> entries;
    // Only B is checked. The table compares names alone, so the mark is looked at separately after
    // the loop.
    for (const char* c = names; *c; ++c) entries.push_back({*c == 'B', {std::string(1, *c), "", 0, 0, 0}});
    return entries;
  };
  const struct {
    const char* before;
    bool up;
    std::size_t index;
    const char* after;
  } cases[] = {
      {"ABCD", true, 2, "ACBD"},  {"ABCD", true, 0, "ABCD"},  {"ABCD", false, 1, "ACBD"},
      {"ABCD", false, 3, "DABC"}, {"A", true, 0, "A"},        {"A", false, 0, "A"},
      {"AB", false, 1, "BA"},     {"ABCD", false, 9, "ABCD"},
  };
  for (const auto& c : cases) {
    auto entries = list(c.before);
    if (c.up) MoveTaskUp(entries, c.index);
    else MoveTaskDown(entries, c.index);
    EXPECT_EQ(names(entries), c.after) << c.before << (c.up ? " up " : " down ") << c.index;
  }
  // Moving index 1 of ABC down gives ACB, so B and its mark should now be at index 2.
  auto moved = list("ABC");
  MoveTaskDown(moved, 1);
  EXPECT_TRUE(moved[2].checked);  // a moved entry keeps its check mark
}

TEST(TaskListSaving, WritesTheListAndItsSealAtomically) {
  TempDir dir;
  CHashManager hasher;
  const SaveTaskListResult saved = SaveTaskList(hasher, dir.Prefix(), kTwoTasks, "key");
  ASSERT_EQ(saved.outcome, SaveTaskListOutcome::Saved) << saved.message;
  const std::string path = dir.File(std::string(kTaskListFileName));
  EXPECT_EQ(ReadBytes(path), GoldenFile("task_list_two.xml"));

  const SealedFile sealed = ReadSealedFile(hasher, path, "key");
  ASSERT_TRUE(sealed.Matches());
  EXPECT_EQ(ParseTaskListForDesktop(sealed.content).value(), kTwoTasks);
  // Exactly the list and its seal remain, so no staged file or lock file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  // Saving an empty list over it gives an empty, sealed list.
  ASSERT_EQ(SaveTaskList(hasher, dir.Prefix(), {}, "key").outcome, SaveTaskListOutcome::Saved);
  const SealedFile empty = ReadSealedFile(hasher, path, "key");
  ASSERT_TRUE(empty.Matches());
  EXPECT_TRUE(ParseTaskListForService(empty.content).value().empty());
}

TEST(TaskListLoading, AbsentListAndSealAreAnEmptyListAndASavedListReadsBack) {
  TempDir dir;
  CHashManager hasher;
  const auto none = LoadSealedTaskList(hasher, dir.Prefix(), "key");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // loading writes nothing

  ASSERT_EQ(SaveTaskList(hasher, dir.Prefix(), kTwoTasks, "key").outcome, SaveTaskListOutcome::Saved);
  const auto loaded = LoadSealedTaskList(hasher, dir.Prefix(), "key");
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Loading gives the unchecked task too, as the desktop reader does.
  EXPECT_EQ(*loaded, kTwoTasks);
}

// The steps share one directory and each starts from the files the last one left, so their order
// matters. A mismatch names the list, an unreadable seal names the seal file.
TEST(TaskListLoading, EachFailureSaysWhichAndNamesTheFile) {
  TempDir dir;
  CHashManager hasher;
  const std::string path = dir.File(std::string(kTaskListFileName));
  const std::string seal = SealFileName(path);
  // An ASSERT inside a lambda leaves only the lambda, so the later steps still run after one has
  // failed.
  auto expectFailure = [&](LoadTaskListFailure failure, const std::string& named, const char* trace) {
    SCOPED_TRACE(trace);
    const auto loaded = LoadSealedTaskList(hasher, dir.Prefix(), "key");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().failure, failure);
    EXPECT_NE(loaded.error().message.find(named), std::string::npos) << loaded.error().message;
  };

  ASSERT_EQ(SaveTaskList(hasher, dir.Prefix(), kTwoTasks, "key").outcome, SaveTaskListOutcome::Saved);
  ASSERT_TRUE(LoadSealedTaskList(hasher, dir.Prefix(), "other key").error().failure ==
              LoadTaskListFailure::Mismatch);

  std::string bytes = ReadBytes(path);
  // One byte is overwritten and the length stays the same, so it is the seal computed over the
  // content that shows the edit.
  bytes[bytes.size() - 4] = ' ';  // a hand edit after sealing
  WriteBytes(path, bytes);
  expectFailure(LoadTaskListFailure::Mismatch, path, "edited list");

  // The list is still the edited one, yet the result is no longer Mismatch: a seal of 5 characters
  // instead of 40 is reported before any comparison.
  WriteBytes(seal, "short");
  expectFailure(LoadTaskListFailure::SealUnreadable, seal, "seal of the wrong length");
  std::filesystem::remove(seal);
  expectFailure(LoadTaskListFailure::SealUnreadable, seal, "list without its seal");

  // A seal alone is no empty list: the list it sealed went missing.
  ASSERT_EQ(WriteSeal(hasher, path, "key"), WriteSealResult::Sealed);
  // The list can go only after WriteSeal has run, because a seal is computed from the file and
  // none is written when that file is missing.
  std::filesystem::remove(path);
  expectFailure(LoadTaskListFailure::Mismatch, path, "seal without its list");

  // A sealed file that is no task list.
  WriteBytes(path, ListWith(R"(<Node check="2" name="a"/>)"));
  // Sealing the malformed list anew makes the seal match, which leaves the parse as the only thing
  // that can fail. The colon in the expected text pins the list itself, since the seal's name
  // begins with the same path.
  ASSERT_EQ(WriteSeal(hasher, path, "key"), WriteSealResult::Sealed);
  expectFailure(LoadTaskListFailure::ParseError, path + ": ", "sealed but malformed");
}

TEST(TaskListSaving, ANameThatIsNoTextInTheCodePageWritesNeitherFile) {
  const std::string bad = "caf\xE9";  // no UTF-8; a letter in Windows-1252
  // The test needs a byte that is not valid text. Where the code page has a character for it, the
  // save would rightly succeed and there is nothing to check.
  if (SurvivesStoredForm(bad)) GTEST_SKIP() << "this code page holds every byte of the name";
  TempDir dir;
  CHashManager hasher;
  // The bad bytes stand once in the name and once in the path, so both fields have to be examined.
  for (const vtvtask& task : {vtvtask{bad, "/l.xml", 0, 0, 0}, vtvtask{"ok", "/" + bad, 0, 0, 0}}) {
    // The bad task follows two good ones, and the message counts from 1, hence task 3.
    std::vector<TaskEntry> entries = kTwoTasks;
    entries.push_back({true, task});
    const SaveTaskListResult saved = SaveTaskList(hasher, dir.Prefix(), entries, "key");
    EXPECT_EQ(saved.outcome, SaveTaskListOutcome::XmlNotWritten);
    EXPECT_NE(saved.message.find("task 3"), std::string::npos) << saved.message;
  }
  // Checked after both attempts: the refusal comes without leaving a list, seal, staged file or
  // lock file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TaskListSaving, UnwritableDirectoryWritesNeitherFile) {
  TempDir dir;
  CHashManager hasher;
  // The list's file name is appended directly to this prefix, so it needs the closing slash.
  const std::string missingDir = dir.File("no-such-dir") + "/";
  const SaveTaskListResult saved = SaveTaskList(hasher, missingDir, kTwoTasks, "key");
  EXPECT_EQ(saved.outcome, SaveTaskListOutcome::XmlNotWritten);
  EXPECT_NE(saved.message.find("no-such-dir"), std::string::npos) << saved.message;
  // An empty parent also shows that saving does not create the missing directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmora
