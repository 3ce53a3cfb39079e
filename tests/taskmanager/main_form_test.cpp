// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/main_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/task_list.h"
#include "test_system.h"

namespace velmora::taskmanager {
namespace {

using velmora::testing::ReadBytes;

// Two starts unchecked, and the tests that tick index 1 depend on that. Three has values unlike
// the others, so hour 23 or its path in a description can only have come from it.
const std::vector<TaskEntry> kThreeTasks = {
    {true, {"One", "/lists/1.xml", 0, 0, 0}},
    {false, {"Two", "/lists/2.xml", 1, 0, 7}},
    {true, {"Three", "/lists/3.xml", 2, 6, 23}},
};

// A view that records what the layer asks it to show and answers its questions as told.
class RecordingForm : public MainForm {
 public:
  // The load runs in this constructor's body, when the recording members exist and virtual calls
  // already reach the overrides below. The files a test wants loaded must therefore be on disk
  // before the form is constructed.
  RecordingForm(velmora::testing::TestSystem& system)
      : MainForm(system.Platform(), system.ProgramDirectory()) {
    LoadAndShowTaskList();
  }
  using MainForm::FormShown;

  // Left empty, it means the test expects no such question; one that comes anyway fails the test.
  std::optional<SaveChangesAnswer> answer;  // for the unsaved-changes question
  std::vector<std::string> questions, errors;
  std::string caption, status;
  std::optional<Description> description;
  int closeRequests = 0;

 private:
  void ShowEntries() override {}
  void ShowStatus(const std::string& line) override { status = line; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowCaption(const std::string& text) override { caption = text; }
  void ShowDescription(const Description& shown) override { description = shown; }
  void RunEditor(bool) override {}
  // Records the question and answers no, so an action that needs a yes here does not go ahead.
  bool Ask(const std::string& question) override {
    questions.push_back(question);
    return false;
  }
  // ADD_FAILURE does not leave the function, so an answer is still needed; Cancel stands in for
  // the missing one.
  SaveChangesAnswer AskSaveChanges(const std::string& question) override {
    questions.push_back(question);
    if (!answer) ADD_FAILURE() << "unexpected question: " << question;
    return answer.value_or(SaveChangesAnswer::Cancel);
  }
  // Just counts the request. FormCloseQuery is not run from here, so tests call it themselves.
  void CloseForm() override { ++closeRequests; }
  void ShowServiceStatus(const std::string&) override {}
};

class MainFormTest : public ::testing::Test {
 protected:
  // Puts a sealed list on disk for the forms to load. A failed ASSERT here makes googletest skip
  // the test body.
  void SetUp() override {
    CHashManager hasher;
    ASSERT_EQ(SaveTaskList(hasher, system.TaskDirectory(), kThreeTasks, system.Key()).outcome,
              SaveTaskListOutcome::Saved);
  }
  // Sets the flag straight on the session's entry and leaves other selections alone, so selecting
  // a second entry adds to the first.
  static void Select(RecordingForm& form, std::size_t index) {
    form.Session().Entries().At(index).selected = true;
  }

  velmora::testing::TestSystem system;
};

TEST_F(MainFormTest, ClosingWithUnsavedChangesDoesWhatTheAnswerSays) {
  // Taken before any edit, so the No and Cancel cases can show that both files kept their exact
  // bytes.
  const std::string list = ReadBytes(system.TaskListPath());
  const std::string seal = ReadBytes(system.SealPath());
  const std::vector<TaskEntry> edited = {kThreeTasks[1], kThreeTasks[0], kThreeTasks[2]};
  // closes is the result expected from FormCloseQuery; saved tells whether the edited order must
  // have reached the disk.
  const struct Case {
    const char* what;
    SaveChangesAnswer answer;
    bool closes;
    bool saved;
  } cases[] = {
      {"Yes saves and closes", SaveChangesAnswer::Yes, true, true},
      {"No drops the changes", SaveChangesAnswer::No, true, false},
      {"Cancel keeps the window", SaveChangesAnswer::Cancel, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingForm form(system);
    Select(form, 1);
    form.ToolButton1Click();  // Up: Two, One, Three
    ASSERT_EQ(form.caption, "*Velmora - Task Manager");
    form.answer = c.answer;
    EXPECT_EQ(form.FormCloseQuery(), c.closes);
    EXPECT_EQ(form.questions, std::vector<std::string>{"Save the changes to the task list?"});
    if (c.saved) {
      EXPECT_EQ(ReadBytes(system.TaskListPath()), SerializeTaskList(edited));
      EXPECT_EQ(form.caption, "Velmora - Task Manager");
    } else {
      EXPECT_EQ(ReadBytes(system.TaskListPath()), list);
      EXPECT_EQ(ReadBytes(system.SealPath()), seal);
    }
    CHashManager hasher;
    // Each case loads its form from disk, and Yes has just left Two, One, Three there. Without
    // this save the No case would find that order instead of the bytes in list. Comparing with the
    // old seal also relies on the same list and key giving the same seal again.
    ASSERT_EQ(SaveTaskList(hasher, system.TaskDirectory(), kThreeTasks, system.Key()).outcome,
              SaveTaskListOutcome::Saved);
  }
}

TEST_F(MainFormTest, NoQuestionWithoutChangesAndNoClosingAfterAFailedSave) {
  RecordingForm unchanged(system);
  Select(unchanged, 0);
  // One moves to index 1 and stays selected, so Up brings the same entry back to index 0. The
  // restored order must count as unchanged, although two edits were made.
  unchanged.ToolButton3Click();
  unchanged.ToolButton1Click();  // down and up again: the loaded list
  EXPECT_TRUE(unchanged.FormCloseQuery());
  EXPECT_TRUE(unchanged.questions.empty());

  RecordingForm form(system);
  form.ToolButton4Click();  // Exit only asks the window to close
  EXPECT_EQ(form.closeRequests, 1);
  form.VirtualStringTree1Checked(1, true);
  EXPECT_EQ(form.status, "Task list is not saved");
  // The seal file has to go first, because a directory cannot be created where a file of that name
  // exists.
  std::filesystem::remove(system.SealPath());
  std::filesystem::create_directories(system.SealPath());  // the seal cannot be written
  form.answer = SaveChangesAnswer::Yes;
  // Yes was answered, but the save failed, so closing is refused and the edits stay in the window,
  // still marked by the asterisk.
  EXPECT_FALSE(form.FormCloseQuery());
  EXPECT_EQ(form.status, "Unable to HMAC save: " + system.SealPath());
  EXPECT_EQ(form.caption, "*Velmora - Task Manager");
}

TEST_F(MainFormTest, ChangesMarkTheCaptionAndTheStatusUntilSaved) {
  RecordingForm form(system);
  EXPECT_EQ(form.caption, "Velmora - Task Manager");
  EXPECT_EQ(form.status, "");
  form.VirtualStringTree1Checked(1, false);  // as it already was: no change
  EXPECT_EQ(form.caption, "Velmora - Task Manager");
  EXPECT_EQ(form.status, "");

  form.VirtualStringTree1Checked(1, true);
  EXPECT_EQ(form.caption, "*Velmora - Task Manager");
  EXPECT_EQ(form.status, "Task list is not saved");
  form.ToolButton5Click();
  EXPECT_EQ(form.caption, "Velmora - Task Manager");
  EXPECT_EQ(form.status, "Task list is saved");

  Select(form, 0);
  // Ask would answer no, so the deletion expected here must happen without a confirmation.
  form.ToolButton2Click();  // Delete
  EXPECT_EQ(form.caption, "*Velmora - Task Manager");
  EXPECT_EQ(form.status, "Task list is not saved");
}

TEST_F(MainFormTest, UpAndDownShowTheMovedEntryInTheDescription) {
  RecordingForm form(system);
  form.ToolButton3Click();  // nothing selected: the group keeps what it shows
  EXPECT_FALSE(form.description);
  Select(form, 2);
  form.ToolButton3Click();  // Three wraps to the top
  ASSERT_TRUE(form.description);
  EXPECT_EQ(form.description->path, "/lists/3.xml");
  EXPECT_EQ(form.description->hour, 23);
  // Cleared so that the next check needs a fresh ShowDescription call and cannot pass on the old
  // value. Three is still selected, now at index 0, and Up does not wrap it to the end as Down did
  // from the last place.
  form.description.reset();
  form.ToolButton1Click();  // Up on the first: it stays, and is shown again
  ASSERT_TRUE(form.description);
  EXPECT_EQ(form.description->path, "/lists/3.xml");
}

TEST_F(MainFormTest, AStartUpErrorWaitsUntilTheWindowIsShown) {
  system.WriteFile("tasks/vl_tm.xml", "<VLTaskList><Node check=\"2\"/></VLTaskList>");
  CHashManager hasher;
  // The new content no longer matches the seal from SetUp. Sealing it again leaves the check value
  // 2 as the cause of the error, not a seal mismatch.
  ASSERT_EQ(WriteSeal(hasher, system.TaskListPath(), system.Key()), WriteSealResult::Sealed);
  RecordingForm form(system);
  EXPECT_TRUE(form.errors.empty());
  form.FormShown();
  EXPECT_EQ(form.errors.size(), 1u);
  form.FormShown();  // once only
  EXPECT_EQ(form.errors.size(), 1u);
}

// The button numbers match the ToolButton click handlers used above, such as 1 for Up and 3 for
// Down. Button 99 has no shortcut, so its hint comes back without parentheses.
TEST(ShortcutTest, TooltipsNameTheFirstKeyOfEachButton) {
  const struct {
    std::string_view hint;
    int button;
    const char* tooltip;
  } cases[] = {
      {"New task", 11, "New task (Insert)"},     {"Edit task", 6, "Edit task (Enter)"},
      {"Delete task", 2, "Delete task (Delete)"}, {"Save task list", 5, "Save task list (Ctrl+S)"},
      {"Down", 3, "Down (Ctrl+Down)"},            {"Up", 1, "Up (Ctrl+Up)"},
      {"Exit", 4, "Exit (Alt+F4)"},               {"No keys", 99, "No keys"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToolTipText(c.hint, c.button), c.tooltip);
}

}  // namespace
}  // namespace velmora::taskmanager
