// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_editor.h"

#include <gtest/gtest.h>

#include "taskmanager/task_manager_session.h"
#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager {
namespace {

class TaskEditorTest : public ::testing::Test {
 protected:
  // One entry for each frequency, none of them selected. FormCreate runs once per editor, while
  // Show may run many times.
  TaskEditorTest() {
    list.Append({"Daily", "/lists/daily.xml", 1, 3, 5}, true);
    list.Append({"Weekly", "/lists/weekly.xml", 2, 6, 23}, false);
    list.Append({"Start", "/lists/start.xml", 0, 0, 0}, true);
    editor.FormCreate();
  }
  // The mode has to be set before FormActivate, which uses it to choose the captions and the
  // fields.
  void Show(bool createMode) {
    editor.CreateMode = createMode;
    editor.FormActivate();
  }

  // Declared before the editor, because members are initialised in this order and the editor is
  // built on the list.
  TaskEntries list;
  TaskEditor editor{list};
};

// With both fields empty only the missing name is reported, which fixes the order of the two
// checks.
TEST_F(TaskEditorTest, ValidationChecksTheNameFirstAndOnlyForEmptiness) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string_view> message;
  } cases[] = {
      {"", "", kNameMissing},
      {"", "/lists/x.xml", kNameMissing},
      {"Task", "", kFileMissing},
      {"   ", "/does/not/exist.xml", std::nullopt},  // blanks and unknown files pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.name + "' path '" + c.path + "'");
    // A copy to restore from; assigning it back below keeps the same list object, which the editor
    // goes on using.
    TaskEntries before = list;
    Show(true);
    editor.fields.name = c.name;
    editor.FileChosen(c.path);
    EXPECT_EQ(editor.Button1Click(), c.message);
    // The list grows by one only when no message came back, so a rejected task leaves no trace.
    EXPECT_EQ(list.Count(), before.Count() + (c.message ? 0 : 1));
    list = before;
  }
}

TEST_F(TaskEditorTest, NewTaskIsAppendedCheckedAndUnselected) {
  list.At(0).selected = true;
  Show(true);
  EXPECT_EQ(editor.windowCaption, "New task creating");
  EXPECT_EQ(editor.groupCaption, "New task");
  editor.fields.name = "Weekly web";
  editor.FileChosen("/lists/web.xml");
  // Sets the frequency and enables both boxes; the stored task then ends in 2, 4, 6 for weekly,
  // Friday, 6:00.
  editor.ComboBox1Change(kFreqWeekly);
  editor.fields.day = 4;   // Friday
  editor.fields.hour = 6;  // 6:00
  ASSERT_EQ(editor.Button1Click(), std::nullopt);

  ASSERT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.At(3), (ListEntry{true, false, {"Weekly web", "/lists/web.xml", 2, 4, 6}}));
  // Entry 0 is still the first selected one, so adding a task does not disturb the selection.
  EXPECT_EQ(list.FirstSelected(), 0u);
}

// Indices 1 and 2 are both selected; only index 1 is loaded and written, and index 2 keeps its
// name.
TEST_F(TaskEditorTest, EditChangesTheFirstSelectedEntryAndKeepsItsCheckMark) {
  list.At(1).selected = true;
  list.At(2).selected = true;
  Show(false);
  EXPECT_EQ(editor.windowCaption, "Task editing");
  EXPECT_EQ(editor.groupCaption, "Task description");
  EXPECT_EQ(editor.fields.name, "Weekly");
  EXPECT_EQ(editor.fields.path, "/lists/weekly.xml");
  EXPECT_EQ(editor.fields.frequency, 2);
  EXPECT_EQ(editor.fields.day, 6);
  EXPECT_EQ(editor.fields.hour, 23);

  editor.fields.name = "Weekly, renamed";
  editor.fields.hour = 1;
  ASSERT_EQ(editor.Button1Click(), std::nullopt);
  EXPECT_EQ(list.At(1), (ListEntry{false, true, {"Weekly, renamed", "/lists/weekly.xml", 2, 6, 1}}));
  EXPECT_EQ(list.At(2).task.name, "Start");
}

TEST_F(TaskEditorTest, EditWithoutSelectionShowsThePreviousFieldsAndChangesNothing) {
  list.At(0).selected = true;
  // Fills the fields from Daily, so that there is something to carry over once the selection is
  // gone.
  Show(false);
  list.At(0).selected = false;
  const TaskEntries before = list;

  Show(false);
  EXPECT_EQ(editor.fields.name, "Daily");  // carried over from the previous showing
  EXPECT_EQ(editor.fields.path, "/lists/daily.xml");
  // The carried-over name and path pass validation, so no message appears, but there is no
  // selected entry to write to.
  ASSERT_EQ(editor.Button1Click(), std::nullopt);
  EXPECT_EQ(list.Entries(), before.Entries());
}

TEST_F(TaskEditorTest, FrequencyAloneDecidesWhichBoxesAreEnabled) {
  EXPECT_FALSE(editor.dayEnabled);  // as created
  EXPECT_FALSE(editor.timeEnabled);
  struct Case {
    int frequency;
    bool day;
    bool time;
  } cases[] = {{2, true, true}, {1, false, true}, {0, false, false}, {2, true, true}};
  // Starts and ends with weekly, so each box is seen switching both on and off, and both are
  // enabled for the check that follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    editor.ComboBox1Change(c.frequency);
    EXPECT_EQ(editor.dayEnabled, c.day);
    EXPECT_EQ(editor.timeEnabled, c.time);
  }

  // Weekly left both enabled; a new task resets the fields but not the enabled state,
  Show(true);
  EXPECT_EQ(editor.fields.frequency, 0);
  EXPECT_EQ(editor.fields.day, 0);
  EXPECT_EQ(editor.fields.hour, 0);
  EXPECT_TRUE(editor.dayEnabled);
  EXPECT_TRUE(editor.timeEnabled);
  // and neither does editing a daily task.
  editor.ComboBox1Change(0);
  list.At(0).selected = true;
  Show(false);
  EXPECT_EQ(editor.fields.frequency, 1);
  // The daily task would allow a time, but FormActivate does not recompute the boxes: they still
  // follow the at-start choice made before it.
  EXPECT_FALSE(editor.timeEnabled);
}

TEST_F(TaskEditorTest, TaskAtStartKeepsTheDayAndHourTheBoxesShowed) {
  Show(true);
  editor.fields.name = "At start";
  editor.FileChosen("/lists/start.xml");
  editor.ComboBox1Change(kFreqWeekly);
  editor.fields.day = 6;
  editor.fields.hour = 23;
  // Disables both boxes but leaves their values, so 6 and 23 are stored although a task at start
  // has no use for them.
  editor.ComboBox1Change(kFreqAtStart);
  ASSERT_EQ(editor.Button1Click(), std::nullopt);
  EXPECT_EQ(list.At(3).task, (vtvtask{"At start", "/lists/start.xml", 0, 6, 23}));
}

TEST(DescribeTest, StoredValuesAreTheItemIndices) {
  // The indices count from zero: day 6 is the seventh item, Sunday, and hour 23 the last of 24.
  const Description weekly = Describe({"W", "/lists/w.xml", 2, 6, 23});
  EXPECT_EQ(kMainFrequencyItems.at(weekly.frequency), "everyweek");
  EXPECT_EQ(kDayItems.at(weekly.day), "Sunday");
  EXPECT_EQ(TimeItems().at(weekly.hour), "23:00");
  EXPECT_EQ(TimeItems().size(), 24u);
  EXPECT_EQ(TimeItems().front(), "0:00");

  // Values no item stands for (a list sealed by another tool) select nothing.
  const Description odd = Describe({"X", "/x.xml", 3, -1, 24});
  // Each value lies just outside its range: 3 is past the last frequency, -1 is below the first
  // day and 24 is past hour 23.
  EXPECT_EQ(odd.frequency, -1);
  EXPECT_EQ(odd.day, -1);
  EXPECT_EQ(odd.hour, -1);
}

}  // namespace
}  // namespace velmora::taskmanager
