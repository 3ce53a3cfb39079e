// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_manager_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/config.h"
#include "shared/task_list.h"
#include "taskmanager/task_editor.h"
#include "test_system.h"

namespace velmora::taskmanager {
namespace {

using velmora::testing::ReadBytes;

// The entries differ in check mark and in every task field, so a swapped or dropped value shows in
// a comparison.
const std::vector<TaskEntry> kTwoTasks = {
    {true, {"System files", "/lists/system.xml", 1, 0, 3}},
    {false, {"Web", "/lists/web.xml", 2, 6, 23}},
};

class MainWindowTest : public ::testing::Test {
 protected:
  // A new session knows nothing of earlier ones except what they left on disk and in the registry.
  TaskManagerSession Session() {
    return TaskManagerSession(*system.Platform().registry, system.ProgramDirectory());
  }
  // Saves `entries` through a session of its own, as an earlier run would have.
  void SaveEarlier(const std::vector<TaskEntry>& entries) {
    // Meant for a test system whose list is absent or loads properly; otherwise the save would
    // ask, and NeverAsked would fail the test. A failed ASSERT here only leaves this helper, and
    // the calling test carries on.
    TaskManagerSession earlier = Session();
    earlier.LoadTaskList();
    earlier.Entries().Assign(entries);
    ASSERT_EQ(earlier.SaveTaskList(NeverAsked()).status, "Task list is saved");
  }
  // For saves that must not ask. If one does, the test fails and the question is declined, so the
  // file is not replaced.
  static ConfirmOverwrite NeverAsked() {
    return [](const std::string& question) {
      ADD_FAILURE() << "unexpected question: " << question;
      return false;
    };
  }

  velmora::testing::TestSystem system;
  // For tests that write a list or a seal directly, without going through a session.
  CHashManager hasher;
};

TEST_F(MainWindowTest, FirstStartSavesAndTheNextStartLoads) {
  TaskManagerSession session = Session();
  Report loaded = session.LoadTaskList();
  // A first start has no seal yet; that is reported in the status line and not as an error, and
  // the session remains usable with an empty list.
  EXPECT_EQ(loaded.status, "Unable to read HMAC file " + system.SealPath());
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_EQ(session.Entries().Count(), 0u);

  session.Entries().Assign(kTwoTasks);
  // No task list existed, so nothing is replaced and nothing is asked.
  Report saved = session.SaveTaskList(NeverAsked());
  EXPECT_EQ(saved.status, "Task list is saved");
  EXPECT_EQ(ReadBytes(system.TaskListPath()), SerializeTaskList(kTwoTasks));
  EXPECT_EQ(ReadBytes(system.SealPath()).size(), 40u);

  TaskManagerSession next = Session();
  // A successful load reports no status at all, so an empty status here means that the seal
  // matched.
  EXPECT_EQ(next.LoadTaskList().status, std::nullopt);
  EXPECT_EQ(next.Entries().ToTaskEntries(), kTwoTasks);
}

// An empty list is still a file with a seal, so the next start loads it cleanly and does not
// report a missing seal as a first start would.
TEST_F(MainWindowTest, EmptyListSavesWithAValidSeal) {
  TaskManagerSession session = Session();
  session.LoadTaskList();
  EXPECT_EQ(session.SaveTaskList(NeverAsked()).status, "Task list is saved");
  TaskManagerSession next = Session();
  EXPECT_EQ(next.LoadTaskList().status, std::nullopt);
  EXPECT_EQ(next.Entries().Count(), 0u);
}

TEST_F(MainWindowTest, MissingDirectoryValueBecomesTheProgramDirectory) {
  // Removes the whole configuration key, so the load has to create the value again and not merely
  // read it.
  ASSERT_TRUE(system.Platform().registry->DeleteKey(platform::RootKey::LocalMachine, kConfigKey));
  TaskManagerSession session = Session();
  session.LoadTaskList();
  EXPECT_EQ(session.TaskListDirectory(), system.ProgramDirectory());
  EXPECT_EQ(session.TaskListPath(), system.ProgramDirectory() + "vl_tm.xml");
  // Read back from the registry itself, because the session's own path would look right even if
  // nothing had been stored.
  auto value = ReadConfigValue(*system.Platform().registry, kTaskListDirValue);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, system.ProgramDirectory());
}

TEST_F(MainWindowTest, RegistryFailureStopsTheLoadAndLeavesTheProgramDirectory) {
  // A sealed list lies in the program's own directory, but the load must stop at the
  // registry and read nothing.
  ASSERT_EQ(
      velmora::SaveTaskList(hasher, system.ProgramDirectory(), kTwoTasks, system.Key()).outcome,
      SaveTaskListOutcome::Saved);
  // A directory where the hive file belongs denies the full-access open.
  const std::string hive = system.Root() + "/system/registry/HKEY_LOCAL_MACHINE.reg";
  // The hive is a file, and has to be removed before a directory can take its name.
  ASSERT_TRUE(std::filesystem::remove(hive));
  std::filesystem::create_directories(hive);

  TaskManagerSession session = Session();
  Report loaded = session.LoadTaskList();
  ASSERT_TRUE(loaded.error);
  // The message has to name the registry value, so that it differs from errors about the list
  // file.
  EXPECT_NE(loaded.error->find("task_manager_file_dir"), std::string::npos) << *loaded.error;
  EXPECT_EQ(loaded.status, std::nullopt);
  EXPECT_EQ(session.Entries().Count(), 0u);
  EXPECT_EQ(session.TaskListPath(), system.ProgramDirectory() + "vl_tm.xml");

  // The list there was not loaded, so saving over it asks first.
  bool asked = false;
  // The comma expression notes the call and then answers false, which refuses the overwrite.
  EXPECT_EQ(session.SaveTaskList([&asked](const std::string&) { return asked = true, false; })
                .status,
            "Task list is not saved");
  EXPECT_TRUE(asked);
}

// A hive that does not parse leaves the task-list directory unknown: the load says so,
// naming the hive's file and line, and no save goes to the program's directory instead.
TEST_F(MainWindowTest, AHiveThatDoesNotParseLoadsAndSavesNothing) {
  const std::string hive = system.Root() + "/system/registry/HKEY_LOCAL_MACHINE.reg";
  const std::string good = ReadBytes(hive);
  velmora::testing::WriteBytes(hive, good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unrelated]\r\n\"broken\"\r\n");
  const std::string where = "its registry hive is malformed: registry hive " + hive + " line " +
                            std::to_string(std::ranges::count(good, '\n') + 2) + ": ";

  TaskManagerSession session = Session();
  Report loaded = session.LoadTaskList();
  ASSERT_TRUE(loaded.error);
  EXPECT_NE(loaded.error->find(where), std::string::npos) << *loaded.error;
  session.Entries().Assign(kTwoTasks);
  Report saved = session.SaveTaskList(NeverAsked());
  EXPECT_EQ(saved.status, "Task list is not saved");
  ASSERT_TRUE(saved.error);
  EXPECT_TRUE(saved.error->starts_with("The configuration cannot be read")) << *saved.error;
  EXPECT_NE(saved.error->find(where), std::string::npos) << *saved.error;
  EXPECT_FALSE(std::filesystem::exists(system.ProgramDirectory() + "vl_tm.xml"));
  EXPECT_FALSE(std::filesystem::exists(system.TaskListPath()));
}

// Follows one session through a failed load, a refused save, an accepted save and a further save
// that no longer has to ask.
TEST_F(MainWindowTest, FailedLoadAsksBeforeReplacingTheTaskList) {
  SaveEarlier(kTwoTasks);
  // One added space leaves the XML readable but changes its bytes, so they no longer match the
  // seal.
  const std::string changed = ReadBytes(system.TaskListPath()) + " ";
  system.WriteFile("tasks/vl_tm.xml", changed);
  const std::string seal = ReadBytes(system.SealPath());

  TaskManagerSession session = Session();
  EXPECT_EQ(session.LoadTaskList().status, "Incorrect file format " + system.TaskListPath());
  EXPECT_EQ(session.Entries().Count(), 0u);

  std::vector<std::string> questions;
  // Builds a callback with a fixed answer; all of them add to the same list, so questions are
  // counted across several saves.
  auto answer = [&questions](bool yes) {
    return [&questions, yes](const std::string& question) {
      questions.push_back(question);
      return yes;
    };
  };
  EXPECT_EQ(session.SaveTaskList(answer(false)).status, "Task list is not saved");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find(system.TaskListPath()), std::string::npos) << questions[0];
  // Neither file may change on a refusal: writing only one of them would already break the pair.
  EXPECT_EQ(ReadBytes(system.TaskListPath()), changed);
  EXPECT_EQ(ReadBytes(system.SealPath()), seal);

  EXPECT_EQ(session.SaveTaskList(answer(true)).status, "Task list is saved");
  // The failed load left the session empty, so agreeing replaces the old tasks with an empty list.
  EXPECT_EQ(ReadBytes(system.TaskListPath()), SerializeTaskList({}));
  // Once the file holds this list, saving it again replaces nothing unknown.
  EXPECT_EQ(session.SaveTaskList(NeverAsked()).status, "Task list is saved");
  // One question for the refused save and one for the accepted save; the third save added none.
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(MainWindowTest, MalformedListWithMatchingSealIsAnErrorAndAlsoAsks) {
  system.WriteFile("tasks/vl_tm.xml", "<VLTaskList><Node check=\"2\"/></VLTaskList>");
  // With a matching seal the load gets as far as the content, so the bad check value is reported
  // as an error and not as a status line.
  ASSERT_EQ(WriteSeal(hasher, system.TaskListPath(), system.Key()), WriteSealResult::Sealed);

  TaskManagerSession session = Session();
  Report loaded = session.LoadTaskList();
  EXPECT_TRUE(loaded.error.has_value());
  EXPECT_EQ(session.Entries().Count(), 0u);
  bool asked = false;
  session.SaveTaskList([&asked](const std::string&) { return asked = true, false; });
  EXPECT_TRUE(asked);
}

TEST_F(MainWindowTest, WithoutSealKeyTheListIsNeitherLoadedNorSaved) {
  SaveEarlier(kTwoTasks);
  const std::string before = ReadBytes(system.TaskListPath());
  // Removed only after the earlier save, so a complete list and seal exist and the key alone is
  // missing.
  system.RemoveKeyFile();

  TaskManagerSession session = Session();
  Report loaded = session.LoadTaskList();
  ASSERT_TRUE(loaded.status);
  EXPECT_TRUE(loaded.status->starts_with("No usable seal key, the task list cannot be saved: "))
      << *loaded.status;
  EXPECT_EQ(session.Entries().Count(), 0u);

  // Differs from the list on disk, so a save that did write would change the bytes compared below.
  session.Entries().Assign({kTwoTasks[1]});
  // The save stops at the missing key before any overwrite question, and repeats the status of the
  // load.
  EXPECT_EQ(session.SaveTaskList(NeverAsked()).status, loaded.status);
  EXPECT_EQ(ReadBytes(system.TaskListPath()), before);
}

TEST_F(MainWindowTest, SaveFailuresAreReportedWithTheirFile) {
  // The seal file cannot be replaced: a directory stands in its place.
  std::filesystem::create_directories(system.SealPath());
  TaskManagerSession session = Session();
  session.LoadTaskList();
  session.Entries().Assign(kTwoTasks);
  EXPECT_EQ(session.SaveTaskList(NeverAsked()).status, "Unable to HMAC save: " + system.SealPath());
  // The list is written before its seal, so the new XML is in place even though sealing failed.
  EXPECT_EQ(ReadBytes(system.TaskListPath()), SerializeTaskList(kTwoTasks));

  // The task-list directory does not exist: the XML write fails as an error.
  system.SetTaskDirectory(system.Root() + "/absent/");
  // A new session is needed to pick up the changed directory through its own load.
  TaskManagerSession elsewhere = Session();
  elsewhere.LoadTaskList();
  Report saved = elsewhere.SaveTaskList(NeverAsked());
  // A failed seal is a status line, but a failed XML write is an error, with the status left
  // empty.
  EXPECT_EQ(saved.status, std::nullopt);
  ASSERT_TRUE(saved.error);
  EXPECT_NE(saved.error->find(system.Root() + "/absent/vl_tm.xml"), std::string::npos) << *saved.error;
}

// Modified compares the entries with those last loaded or saved and does not count edits, so
// undoing a change by hand clears it again. The steps run in order on one session, and each relies
// on the list and selection left by the one before.
TEST_F(MainWindowTest, ModifiedFollowsEveryEditUntilTheListIsSavedOrReloaded) {
  SaveEarlier(kTwoTasks);
  TaskManagerSession session = Session();
  // Works on the session's own entries, so what the editor writes is seen by Modified without a
  // further call.
  TaskEditor editor(session.Entries());
  // Selects exactly one entry and clears the rest, because moves and edits act on the first
  // selected one.
  const auto select = [&session](std::size_t index) {
    for (std::size_t i = 0; i < session.Entries().Count(); ++i)
      session.Entries().At(i).selected = i == index;
  };
  // Renames the selected entry through the editor; after select(1) that is Web, so edit of Web
  // writes back the same values.
  const auto edit = [&editor](const std::string& name) {
    editor.CreateMode = false;
    editor.FormActivate();
    editor.fields.name = name;
    ASSERT_EQ(editor.Button1Click(), std::nullopt);
  };
  // Flips the mark directly on the entry, so calling it twice restores the first state.
  const auto toggle = [&session](std::size_t index) {
    session.Entries().At(index).checked = !session.Entries().At(index).checked;
  };
  const struct Step {
    const char* what;
    std::function<void()> act;
    bool modified;
  } steps[] = {
      {"loaded", [&] { session.LoadTaskList(); }, false},
      {"selecting is no change", [&] { select(1); }, false},
      {"an edit that keeps every value", [&] { edit("Web"); }, false},
      {"edit", [&] { edit("Web, renamed"); }, true},
      {"edited back to the loaded values", [&] { edit("Web"); }, false},
      {"add", [&] {
         // The new task goes to the end as index 2, which is the entry the toggle steps use later.
         editor.CreateMode = true;
         editor.FormActivate();
         editor.fields.name = "New";
         editor.FileChosen("/lists/new.xml");
         ASSERT_EQ(editor.Button1Click(), std::nullopt);
       }, true},
      {"save", [&] { ASSERT_EQ(session.SaveTaskList(NeverAsked()).status, "Task list is saved"); }, false},
      {"move down", [&] { select(0); session.Entries().MoveFirstSelectedDown(); }, true},
      {"and up again", [&] { session.Entries().MoveFirstSelectedUp(); }, false},
      {"up on the first entry moves nothing", [&] { session.Entries().MoveFirstSelectedUp(); }, false},
      {"toggle", [&] { toggle(2); }, true},
      {"toggled back", [&] { toggle(2); }, false},
      {"delete", [&] { select(1); session.Entries().DeleteSelected(); }, true},
      {"delete with nothing selected", [&] { session.Entries().DeleteSelected(); }, true},
      {"reload drops the unsaved edits", [&] { session.LoadTaskList(); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // After the save the three-entry list is the new reference. Moving entry 0 down and up again
    // therefore returns to unmodified, while the delete stays modified until the reload.
    EXPECT_EQ(session.Modified(), step.modified);
  }
  EXPECT_EQ(session.Entries().Count(), 3u);  // the saved list, with the added task
}

// Covers two ways a save can fall short: the list written without a seal, and no write at all for
// want of a key. In both the star must stay.
TEST_F(MainWindowTest, ASaveThatDidNotSealOrWasRefusedLeavesTheListModified) {
  TaskManagerSession session = Session();
  session.LoadTaskList();
  session.Entries().Assign(kTwoTasks);
  // The load found no list, so the reference is empty and two assigned entries already count as a
  // change.
  ASSERT_TRUE(session.Modified());
  std::filesystem::create_directories(system.SealPath());  // the seal cannot be replaced
  EXPECT_EQ(session.SaveTaskList(NeverAsked()).status, "Unable to HMAC save: " + system.SealPath());
  EXPECT_TRUE(session.Modified());

  // Takes away the directory blocking the seal, so that the missing key is the only obstacle for
  // the second session.
  std::filesystem::remove(system.SealPath());
  system.RemoveKeyFile();
  TaskManagerSession keyless = Session();
  keyless.LoadTaskList();
  keyless.Entries().Assign(kTwoTasks);
  keyless.SaveTaskList(NeverAsked());
  EXPECT_TRUE(keyless.Modified());
}

TEST(MainWindowCaptionTest, UnsavedChangesPutAStarBeforeTheCaption) {
  EXPECT_EQ(MainWindowCaption(false), "Velmora - Task Manager");
  EXPECT_EQ(MainWindowCaption(true), "*Velmora - Task Manager");
}

}  // namespace
}  // namespace velmora::taskmanager
