// SPDX-License-Identifier: Apache-2.0
// VLTaskManager.exe under Wine, driven through its window messages from this process.
// wine_gui_test.sh prepares the prefix: task_manager_file_dir points at VELMORA_GUI_TASKS,
// and the seal key lies beside the program.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "checksum/hash_manager.h"
#include "shared/config.h"
#include "shared/seal.h"
#include "shared/seal_key.h"
#include "shared/task_list.h"
#include "taskmanager/form_layout.h"
#include "taskmanager/win32/control_ids.h"
#include "taskmanager/win32/form_support.h"
#include "gui_driver.h"

namespace velmora {
// Readable failures: a task entry as the task list stores it.
void PrintTo(const TaskEntry& entry, std::ostream* out) {
  *out << (entry.checked ? "[x] " : "[ ] ") << entry.task.name << " | " << entry.task.path
       << " | freq " << entry.task.freq << ", day " << entry.task.date << ", hour "
       << entry.task.time;
}
}  // namespace velmora

namespace velmora::taskmanager::win32::testing {
namespace {

// An unset variable gives the same empty string as one set to nothing, so callers test `empty()`
// to decide whether the script configured the run.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Binary mode keeps line ends as they are on disk, so two reads compare byte for byte. A file that
// cannot be opened reads as an empty string, not as an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Takes plain ints so that the tests can write literals. The casts are needed because brace
// initialization refuses a narrowing conversion from int to `std::int16_t`.
vtvtask Task(std::string name, std::string path, int freq = 0, int date = 0, int time = 0) {
  return {std::move(name), std::move(path), static_cast<std::int16_t>(freq),
          static_cast<std::int16_t>(date), static_cast<std::int16_t>(time)};
}

// When `GetClientRect` fails, the rectangle stays zeroed and the result is {0, 0}, which fails the
// size checks rather than comparing garbage.
std::pair<LONG, LONG> ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

// Gives each test a directory without a list or seal. Tests that need a list call WriteSealedList
// before they construct RunningProgram, because the program reads the file while starting.
// SealedListOnDisk then reads back, under the same key, what the program has saved.
class TaskManagerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Setting("VELMORA_GUI_PROGRAM");
    directory_ = Setting("VELMORA_GUI_TASKS");
    objectList_ = Setting("VELMORA_GUI_OBJECT_LIST");
    // A fatal failure in SetUp keeps the test body from running, so no test starts a program from
    // an empty path.
    ASSERT_FALSE(program_.empty() || directory_.empty() || objectList_.empty())
        << "run through wine_gui_test.sh";
    platform::Result<std::string> key = LoadSealKey(std::nullopt, ProgramDirectory(program_));
    ASSERT_TRUE(key) << key.error().message;
    key_ = *key;
    // The results are ignored because the files are normally absent on a first run. Without the
    // deletion a test would start with the list that the previous one saved, and
    // FirstStartWithoutFilesSavesAnEmptySealedList would not see a first start.
    DeleteFileA(ListPath().c_str());
    DeleteFileA(SealPath().c_str());
  }

  std::string ListPath() const { return JoinPath(directory_, kTaskListFileName); }
  std::string SealPath() const { return SealFileName(ListPath()); }

  // ASSERT_EQ returns from this helper only. The calling test is marked as failed but goes on with
  // its next statement.
  void WriteSealedList(const std::vector<TaskEntry>& entries) {
    ASSERT_EQ(velmora::SaveTaskList(hasher_, directory_, entries, key_).outcome,
              SaveTaskListOutcome::Saved);
  }

  // The list on disk, read only when its seal matches.
  std::optional<std::vector<TaskEntry>> SealedListOnDisk() {
    // Parses the content returned by the seal check instead of opening the file again, so the
    // entries compared are the ones the seal covers. A wrong seal and an unreadable list both give
    // nullopt, which never equals a vector, not even an empty one.
    SealedFile sealed = ReadSealedFile(hasher_, ListPath(), key_);
    if (sealed.result != SealResult::Match) return std::nullopt;
    platform::Result<std::vector<TaskEntry>> entries = ParseTaskListForDesktop(sealed.content);
    if (!entries) return std::nullopt;
    return *entries;
  }

  static std::string StatusBar(const RunningProgram& gui) {
    return Text(gui.Control(kStatusBar1));
  }
  // Commands are posted, so the status line changes some time after Command returns. Polling with
  // WaitUntil's default limit replaces a fixed sleep.
  static bool StatusBecomes(const RunningProgram& gui, const std::string& text) {
    return WaitUntil([&] { return StatusBar(gui) == text; });
  }

  // Presses Save in the editor and expects a notification with `text`, then OK.
  static void ExpectNotification(const RunningProgram& gui, HWND editor, const std::string& text) {
    gui.Command(editor, kForm2Layout.button1.id);
    // The box is found by its caption alone, so the previous notification must be gone before the
    // next one is awaited. That is why this helper ends by waiting for the box to close.
    HWND box = gui.WaitForDialog("Notification");
    ASSERT_NE(box, nullptr) << "no notification for: " << text;
    EXPECT_EQ(MessageBoxText(box), text);
    // Ownership by the editor, not by the main window, keeps the box in front of the dialog whose
    // input it is about.
    EXPECT_EQ(GetWindow(box, GW_OWNER), editor);
    gui.Command(box, IDOK);
    ASSERT_TRUE(gui.WaitForDialogGone(box));
    EXPECT_TRUE(IsWindowVisible(editor)) << "the editor must stay open";
  }

  std::string program_, directory_, objectList_, key_;
  CHashManager hasher_;
};

TEST_F(TaskManagerWindow, NewTaskFromTheEditorIsSavedWithItsSeal) {
  // Frequency 2, day 6 and hour 23 are also the combo box indexes expected further down, so a
  // mix-up between the three fields would show.
  const vtvtask first = Task("First", "C:\\lists\\first.xml", 2, 6, 23);
  WriteSealedList({{true, first}});
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  EXPECT_EQ(ClientSize(gui.Form()), (std::pair<LONG, LONG>{582, 380}));
  ASSERT_EQ(gui.ListCount(), 1);
  EXPECT_EQ(gui.ListText(0), "First");
  EXPECT_TRUE(gui.ListChecked(0));

  // The toolbar's buttons in their order, each with its hint and its key as tooltip.
  HWND toolbar = gui.Control(kToolBar1);
  // The position in this vector is the expected position on the toolbar, while the number given to
  // ToolButtonCommand is the button's own. Number 11 must therefore stand at index 0 and number 4
  // at index 6.
  const std::vector<std::pair<int, std::string>> buttons = {
      {ToolButtonCommand(11), "New task (Insert)"},   {ToolButtonCommand(6), "Edit task (Enter)"},
      {ToolButtonCommand(2), "Delete task (Delete)"}, {ToolButtonCommand(5), "Save task list (Ctrl+S)"},
      {ToolButtonCommand(3), "Down (Ctrl+Down)"},     {ToolButtonCommand(1), "Up (Ctrl+Up)"},
      {ToolButtonCommand(4), "Exit (Alt+F4)"}};
  // The count includes separators, so equality with the seven entries also means that the toolbar
  // has none. These toolbar messages carry only numbers, so they can be sent to another process
  // without a shared buffer.
  ASSERT_EQ(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0), static_cast<LRESULT>(buttons.size()));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(SendMessageA(toolbar, TB_COMMANDTOINDEX, buttons[i].first, 0),
              static_cast<LRESULT>(i));
    EXPECT_EQ(gui.ToolTip(toolbar, buttons[i].first), buttons[i].second);
  }

  // Selecting the entry shows its schedule in the disabled description group.
  gui.SelectOnly(0);
  EXPECT_EQ(Text(gui.Control(kForm1Layout.edit1.id)), first.path);
  EXPECT_EQ(Selection(gui.Control(kForm1Layout.schedule.comboBox1.id)), 2);  // everyweek
  EXPECT_EQ(Selection(gui.Control(kForm1Layout.schedule.comboBox2.id)), 6);  // Sunday
  EXPECT_EQ(Selection(gui.Control(kForm1Layout.schedule.comboBox3.id)), 23);
  EXPECT_FALSE(IsWindowEnabled(gui.Control(kForm1Layout.schedule.comboBox1.id)));

  // The mouse over the disabled Edit1 reaches Panel1, which sets Edit1's tooltip.
  HWND panel = gui.Control(kPanel1);
  RECT edit;
  // `GetWindowRect` gives screen coordinates, but WM_MOUSEMOVE carries client coordinates of the
  // window that receives it. The call below converts the rectangle as two points, its top left and
  // bottom right corners.
  GetWindowRect(gui.Control(kForm1Layout.edit1.id), &edit);
  MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&edit), 2);
  // A disabled window gets no mouse input; the system gives it to the parent, so the message goes
  // to the panel. The offset of 5 pixels lands inside the edit. Because the message is sent, not
  // posted, the panel has handled it before the tooltip is read.
  SendMessageA(panel, WM_MOUSEMOVE, 0, MAKELPARAM(edit.left + 5, edit.top + 5));
  EXPECT_EQ(gui.ToolTipOf(panel, kForm1Layout.edit1.id), first.path);

  // Opens a modal dialog, so the command has to be posted: a sent message would not return until
  // the editor closed, and this test is what closes it.
  gui.Command(gui.Form(), ToolButtonCommand(11));
  HWND editor = gui.WaitForDialog("New task creating");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(ClientSize(editor), (std::pair<LONG, LONG>{387, 263}));
  EXPECT_EQ(Text(gui.Control(kForm2Layout.groupBox1.id, editor)), "New task");
  EXPECT_FALSE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox2.id, editor)));

  // Validation: the name first, then the file; the dialog stays open.
  ExpectNotification(gui, editor, "Name is not specified!");
  // With both fields empty only the name was reported. Filling in the name lets the next Save get
  // as far as the check for the file.
  SetText(gui.Control(kForm2Layout.edit2.id, editor), "Weekly check");
  ExpectNotification(gui, editor, "File with objects is not selected!");

  // The object list comes only through the file dialog.
  gui.Command(editor, kForm2Layout.button3.id);
  HWND open = gui.WaitForDialog("Open");
  ASSERT_NE(open, nullptr) << "no file dialog";
  // The file name box: an edit inside the name combo (its id cmb13 is repeated on every
  // level of the combo), or a plain edit edt1 in older dialog layouts.
  HWND fileName = gui.Control(cmb13, open, "Edit");
  if (!fileName) fileName = gui.Control(edt1, open, "Edit");
  ASSERT_NE(fileName, nullptr) << "no file name box in the file dialog";
  // The path is typed into the dialog's own file name box and confirmed with its OK button, so no
  // folder has to be browsed to.
  SetText(fileName, objectList_);
  gui.Command(open, IDOK);
  ASSERT_TRUE(gui.WaitForDialogGone(open));
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit1.id, editor)), objectList_);
  // The name entered before the file dialog opened must survive the choice of a file.
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit2.id, editor)), "Weekly check");

  gui.Choose(editor, kForm2Layout.schedule.comboBox1.id, 2);  // Everyweek: day and time apply
  EXPECT_TRUE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox2.id, editor)));
  EXPECT_TRUE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox3.id, editor)));
  // The day box was disabled when the editor opened, so the frequency has to be chosen before the
  // day and the hour.
  gui.Choose(editor, kForm2Layout.schedule.comboBox2.id, 4);  // Friday
  gui.Choose(editor, kForm2Layout.schedule.comboBox3.id, 6);  // 6:00
  gui.Command(editor, kForm2Layout.button1.id);
  ASSERT_TRUE(gui.WaitForDialogGone(editor));

  // The editor's Save changes only the list in the program's memory. The entry count grows to two
  // here while the sealed file still holds one entry, until the toolbar's Save writes it.
  ASSERT_EQ(gui.ListCount(), 2);
  EXPECT_EQ(gui.ListText(1), "Weekly check");
  EXPECT_TRUE(gui.ListChecked(1));
  const std::vector<TaskEntry> before = {{true, first}};
  EXPECT_EQ(SealedListOnDisk(), before) << "nothing reaches the disk before Save";

  gui.Command(gui.Form(), ToolButtonCommand(5));
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  // The new entry carries the three indexes chosen above, 2, 4 and 6, and is active although the
  // test never checked it.
  const std::vector<TaskEntry> expected = {{true, first},
                                           {true, Task("Weekly check", objectList_, 2, 4, 6)}};
  EXPECT_EQ(SealedListOnDisk(), expected);
  EXPECT_TRUE(gui.Exit());
}

// Follows one list through every change before a single save. A, B, C becomes C, A, B by the
// wrapping move, then C edited, B, A, and after the deletion C edited, A. The differing schedules
// show whether each one stays with its entry.
TEST_F(TaskManagerWindow, ReorderEditUncheckAndDeleteReachTheFile) {
  WriteSealedList({{true, Task("A", "C:\\a.xml")},
                   {true, Task("B", "C:\\b.xml", 1, 0, 5)},
                   {true, Task("C", "C:\\c.xml", 2, 3, 9)}});
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  ASSERT_EQ(gui.ListCount(), 3);

  gui.SetListChecked(0, false);          // A inactive
  gui.SelectOnly(2);
  gui.Command(gui.Form(), ToolButtonCommand(3));  // Down on the last entry: C goes to the top
  // The command was posted, so the new order has to be waited for. It is now C, A, B, which is why
  // B is selected as item 2 later on.
  ASSERT_TRUE(WaitUntil([&] { return gui.ListText(0) == "C"; }));

  // Changes left by the close box (the same as Cancel) do not reach the list.
  gui.Command(gui.Form(), ToolButtonCommand(6));
  HWND cancelled = gui.WaitForDialog("Task editing");
  ASSERT_NE(cancelled, nullptr);
  // Both the name and the frequency are changed before closing. The name is checked just below and
  // again in the next editor; the frequency shows in the saved entry, which must still have 2 and
  // not the 0 chosen here.
  SetText(gui.Control(kForm2Layout.edit2.id, cancelled), "C cancelled");
  gui.Choose(cancelled, kForm2Layout.schedule.comboBox1.id, 0);
  // Posted like the commands, so the test does not depend on how long the dialog takes to close
  // itself.
  PostMessageA(cancelled, WM_CLOSE, 0, 0);
  ASSERT_TRUE(gui.WaitForDialogGone(cancelled));
  EXPECT_EQ(gui.ListText(0), "C");

  gui.Command(gui.Form(), ToolButtonCommand(6));  // Edit task: the first selected entry, C
  HWND editor = gui.WaitForDialog("Task editing");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Text(gui.Control(kForm2Layout.groupBox1.id, editor)), "Task description");
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit2.id, editor)), "C");
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit1.id, editor)), "C:\\c.xml");
  EXPECT_EQ(Selection(gui.Control(kForm2Layout.schedule.comboBox2.id, editor)), 3);
  SetText(gui.Control(kForm2Layout.edit2.id, editor), "C edited");
  gui.Command(editor, kForm2Layout.button1.id);
  ASSERT_TRUE(gui.WaitForDialogGone(editor));
  EXPECT_EQ(gui.ListText(0), "C edited");

  gui.SelectOnly(2);                      // B
  gui.Command(gui.Form(), ToolButtonCommand(1));  // Up: C edited, B, A
  ASSERT_TRUE(WaitUntil([&] { return gui.ListText(1) == "B"; }));
  // No new selection is made after the move, so this also needs the selection to have travelled
  // with B from item 2 to item 1.
  gui.Command(gui.Form(), ToolButtonCommand(2));  // Delete the selected B
  ASSERT_TRUE(WaitUntil([&] { return gui.ListCount() == 2; }));

  gui.Command(gui.Form(), ToolButtonCommand(5));
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  const std::vector<TaskEntry> expected = {{true, Task("C edited", "C:\\c.xml", 2, 3, 9)},
                                           {false, Task("A", "C:\\a.xml")}};
  EXPECT_EQ(SealedListOnDisk(), expected);
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, FirstStartWithoutFilesSavesAnEmptySealedList) {
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  // Neither file exists, and the message names the seal file, not the list.
  EXPECT_EQ(StatusBar(gui), "Unable to read HMAC file " + SealPath());
  EXPECT_EQ(gui.ListCount(), 0);

  gui.Command(gui.Form(), ToolButtonCommand(5));  // no file to protect: no question
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  // An empty vector is a list that was written, sealed and parsed with no entries. A missing or
  // unsealed file would give nullopt and fail here.
  EXPECT_EQ(SealedListOnDisk(), std::vector<TaskEntry>{});
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, ListThatFailedToLoadIsNotReplacedUnasked) {
  WriteSealedList({{true, Task("Kept", "C:\\kept.xml")}});
  {
    // The inner block closes the stream, so the extra byte is on disk before the files are read
    // back and the program starts. A line break after the root element is still well-formed XML,
    // so only the seal can reject this list.
    std::ofstream tamper(ListPath(), std::ios::binary | std::ios::app);
    tamper << '\n';
  }
  // Taken after the change, because refusing to save must leave even the altered list and its no
  // longer matching seal exactly as they were.
  const std::string list = ReadBytes(ListPath()), seal = ReadBytes(SealPath());

  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  EXPECT_EQ(StatusBar(gui), "Incorrect file format " + ListPath());
  EXPECT_EQ(gui.ListCount(), 0);

  gui.Command(gui.Form(), ToolButtonCommand(5));
  HWND question = gui.WaitForDialog("Notification");
  ASSERT_NE(question, nullptr) << "saving over the unloaded list must ask first";
  // Only the path is looked for, so the wording of the question may change without breaking the
  // test.
  EXPECT_NE(MessageBoxText(question).find(ListPath()), std::string::npos)
      << MessageBoxText(question);
  EXPECT_EQ(GetWindow(question, GW_OWNER), gui.Form());
  gui.Command(question, IDNO);
  ASSERT_TRUE(gui.WaitForDialogGone(question));
  EXPECT_TRUE(StatusBecomes(gui, "Task list is not saved")) << StatusBar(gui);
  EXPECT_EQ(ReadBytes(ListPath()), list);
  EXPECT_EQ(ReadBytes(SealPath()), seal);
  EXPECT_TRUE(gui.Exit());
}

// Returns a new vector on each call, so a test can alter its copy to describe the expected result.
// C is the inactive entry, which lets the closing test make a change by checking it.
std::vector<TaskEntry> ThreeTasks() {
  return {{true, Task("A", "C:\\a.xml")},
          {true, Task("B", "C:\\b.xml", 1, 0, 5)},
          {false, Task("C", "C:\\c.xml", 2, 3, 9)}};
}

// `inner`'s centre lies within a pixel or two of `outer`'s.
::testing::AssertionResult CentredOver(HWND inner, HWND outer) {
  // Both rectangles are in screen coordinates, so they compare directly whatever the windows'
  // parents are. An inner window from 100 to 300 and an outer one from 0 to 402 have centres 200
  // and 201, giving -1, which is within the tolerance.
  RECT a{}, b{};
  GetWindowRect(inner, &a);
  GetWindowRect(outer, &b);
  const long dx = (a.left + a.right) / 2 - (b.left + b.right) / 2;
  const long dy = (a.top + a.bottom) / 2 - (b.top + b.bottom) / 2;
  if (std::labs(dx) <= 2 && std::labs(dy) <= 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "off centre by " << dx << ", " << dy;
}

// Pairs each way of closing with one answer instead of trying all nine combinations. Yes must
// write the change, No must leave both files untouched, and Cancel must leave both the files and
// the window.
TEST_F(TaskManagerWindow, ClosingWithUnsavedChangesKeepsWhatTheAnswerPromises) {
  WriteSealedList(ThreeTasks());
  // These bytes are compared in rounds that follow a rewrite of the list, so saving the same
  // entries with the same key has to produce identical files.
  const std::string list = ReadBytes(ListPath()), seal = ReadBytes(SealPath());
  {  // Nothing changed: Exit asks nothing.
    RunningProgram gui(program_);
    ASSERT_NE(gui.Form(), nullptr) << "no main window";
    EXPECT_TRUE(gui.Exit());
  }
  const struct Case {
    const char* way;
    int answer;
  } cases[] = {{"Exit", IDYES}, {"close box", IDNO}, {"Alt+F4", IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    RunningProgram gui(program_);
    ASSERT_NE(gui.Form(), nullptr) << "no main window";
    gui.SelectOnly(2);
    // A real key press goes to whatever has the focus, so this also depends on the list having it
    // once the entry is selected.
    gui.PressKey(VK_SPACE);  // C becomes active
    ASSERT_TRUE(WaitUntil([&] { return gui.ListChecked(2); })) << "Space did not check C";
    EXPECT_TRUE(WaitUntil([&] { return Text(gui.Form()) == "*Velmora - Task Manager"; }))
        << Text(gui.Form());
    EXPECT_EQ(StatusBar(gui), "Task list is not saved");

    const std::string way = c.way;
    if (way == "Exit")
      gui.Command(gui.Form(), ToolButtonCommand(4));
    else if (way == "close box")
      PostMessageA(gui.Form(), WM_SYSCOMMAND, SC_CLOSE, 0);
    else
      gui.PressKey(VK_F4, false, true);
    // The form's title has a leading star at this point, so an exact match on the caption without
    // it cannot return the form itself.
    HWND question = gui.WaitForDialog("Velmora - Task Manager");
    ASSERT_NE(question, nullptr) << "closing with unsaved changes must ask";
    EXPECT_EQ(MessageBoxText(question), "Save the changes to the task list?");
    EXPECT_EQ(GetWindow(question, GW_OWNER), gui.Form());
    EXPECT_TRUE(CentredOver(question, gui.Form()));
    gui.Command(question, c.answer);
    // After Cancel the program is still running with its change unsaved. It is closed a second
    // time with No, so that the wait for the exit below applies to all three cases.
    if (c.answer == IDCANCEL) {
      ASSERT_TRUE(gui.WaitForDialogGone(question));
      EXPECT_TRUE(IsWindowVisible(gui.Form())) << "Cancel keeps the window";
      EXPECT_EQ(ReadBytes(ListPath()), list);
      EXPECT_EQ(ReadBytes(SealPath()), seal);
      gui.Command(gui.Form(), ToolButtonCommand(4));
      HWND again = gui.WaitForDialog("Velmora - Task Manager");
      ASSERT_NE(again, nullptr);
      gui.Command(again, IDNO);
    }
    ASSERT_TRUE(gui.WaitForExit());
    if (c.answer == IDYES) {
      std::vector<TaskEntry> expected = ThreeTasks();
      // The Space key checked C, the only difference from the list written at the start.
      expected[2].checked = true;
      EXPECT_EQ(SealedListOnDisk(), expected);
      // Puts the starting list back, because the next round expects C to be unchecked and compares
      // the files with the bytes read before the loop.
      WriteSealedList(ThreeTasks());
    } else {
      EXPECT_EQ(ReadBytes(ListPath()), list);
      EXPECT_EQ(ReadBytes(SealPath()), seal);
    }
  }
}

TEST_F(TaskManagerWindow, KeysDriveEveryCommandThroughTheMessageLoop) {
  WriteSealedList(ThreeTasks());
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  gui.SelectOnly(0);
  // Key presses reach the focused control of the foreground window, so everything below relies on
  // the list having the focus first.
  ASSERT_TRUE(WaitUntil([&] { return gui.Focus() == gui.List(); })) << "the list has no focus";

  // Insert: a new task; Esc in the editor cancels it.
  gui.PressKey(VK_INSERT);
  HWND created = gui.WaitForDialog("New task creating");
  ASSERT_NE(created, nullptr) << "Insert did not open the editor";
  gui.PressKey(VK_ESCAPE);
  ASSERT_TRUE(gui.WaitForDialogGone(created)) << "Esc did not cancel";
  EXPECT_EQ(gui.ListCount(), 3);

  // Enter, F2 and a double-click edit the selected task; Enter in the editor saves, and
  // the description group shows what was saved.
  gui.SelectOnly(1);
  // B starts with frequency 1 and goes to 2, 0 and back to 1, so every round makes a visible
  // change and the last one restores the original schedule. The openers are functions because they
  // must run inside the loop, when the list is in front again.
  const struct Edit {
    const char* how;
    std::function<void()> open;
    int frequency;
  } edits[] = {
      {"Enter", [&] { gui.PressKey(VK_RETURN); }, 2},
      {"F2", [&] { gui.PressKey(VK_F2); }, 0},
      {"double-click", [&] { gui.DoubleClick(gui.List(), gui.ListItemCentre(1)); }, 1},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.how);
    edit.open();
    HWND editor = gui.WaitForDialog("Task editing");
    ASSERT_NE(editor, nullptr) << "no editor";
    SetText(gui.Control(kForm2Layout.edit2.id, editor), std::string("B by ") + edit.how);
    gui.Choose(editor, kForm2Layout.schedule.comboBox1.id, edit.frequency);
    gui.PressKey(VK_RETURN);
    ASSERT_TRUE(gui.WaitForDialogGone(editor)) << "Enter did not save";
    EXPECT_TRUE(WaitUntil([&] { return gui.ListText(1) == std::string("B by ") + edit.how; }));
    // The entry is not selected again, so the description group has to refresh itself after the
    // edit.
    EXPECT_EQ(Selection(gui.Control(kForm1Layout.schedule.comboBox1.id)), edit.frequency);
  }
  EXPECT_EQ(Text(gui.Form()), "*Velmora - Task Manager");

  gui.PressKey(VK_DOWN, true);  // "B by double-click" behind C
  ASSERT_TRUE(WaitUntil([&] { return gui.ListText(2) == "B by double-click"; })) << gui.ListText(2);
  // Selection and focus must both follow the moved entry, since the next keys act on it without
  // another click.
  EXPECT_TRUE(gui.ListSelected(2));
  EXPECT_TRUE(gui.ListFocused(2));
  // The order goes from A, C, B to A, B, C and then to B, A, C. Keys are handled in the order they
  // were pressed, so only the final state needs a wait.
  gui.PressKey(VK_UP, true);
  gui.PressKey(VK_UP, true);  // now first
  ASSERT_TRUE(WaitUntil([&] { return gui.ListText(0) == "B by double-click"; })) << gui.ListText(0);
  gui.PressKey(VK_SPACE);  // unchecks the moved entry, which has the focus
  EXPECT_TRUE(WaitUntil([&] { return !gui.ListChecked(0); }));

  gui.PressKey('S', true);
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  EXPECT_EQ(Text(gui.Form()), "Velmora - Task Manager");
  // B keeps day 0 and hour 5 although its frequency passed through 2 and 0 on the way, and it is
  // inactive because of the Space key.
  const std::vector<TaskEntry> saved = {{false, Task("B by double-click", "C:\\b.xml", 1, 0, 5)},
                                        {true, Task("A", "C:\\a.xml")},
                                        {false, Task("C", "C:\\c.xml", 2, 3, 9)}};
  EXPECT_EQ(SealedListOnDisk(), saved);

  gui.PressKey(VK_DELETE);
  EXPECT_TRUE(WaitUntil([&] { return gui.ListCount() == 2; }));
  EXPECT_EQ(gui.ListText(0), "A");
  EXPECT_EQ(StatusBar(gui), "Task list is not saved");

  // Tab leaves the list for the toolbar.
  gui.PressKey(VK_TAB);
  EXPECT_TRUE(WaitUntil([&] { return gui.Focus() == gui.Control(kToolBar1); }))
      << "focus on control " << GetDlgCtrlID(gui.Focus());
  // Ctrl+S must work with the focus on the toolbar as well as on the list. It also leaves nothing
  // unsaved, so the Exit that follows is not held up by a question.
  gui.PressKey('S', true);
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, LongListKeepsItsScrollPositionAndNeedsNoHorizontalBar) {
  std::vector<TaskEntry> many;
  // Forty entries are more than the list can show at once, which gives it the vertical scroll bar
  // that the checks below need. Every third entry, starting with Task 0, is inactive.
  for (int i = 0; i < 40; ++i)
    many.push_back({i % 3 != 0, Task("Task " + std::to_string(i), "C:\\l" + std::to_string(i) + ".xml")});
  WriteSealedList(many);
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  ASSERT_EQ(gui.ListCount(), 40);
  RECT client{};
  GetClientRect(gui.List(), &client);
  EXPECT_EQ(GetWindowLongA(gui.List(), GWL_STYLE) & WS_HSCROLL, 0) << "a horizontal scroll bar";
  EXPECT_NE(GetWindowLongA(gui.List(), GWL_STYLE) & WS_VSCROLL, 0);
  // The client area already leaves out the vertical scroll bar, so a column of exactly this width
  // fills the list without needing a horizontal one.
  EXPECT_EQ(gui.ListColumnWidth(), client.right);

  SendMessageA(gui.List(), LVM_ENSUREVISIBLE, 30, FALSE);
  const int top = gui.ListTopIndex();
  // A list still near its top could not reveal an unwanted jump back to the first entry, so the
  // test insists on a real scroll offset.
  ASSERT_GT(top, 10);
  gui.SelectOnly(top + 5);
  const std::string moved = gui.ListText(top + 5);
  // With top at 20 the moved entry is Task 25. Rows 23 to 25 read 23, 24, 25 at first, then 23,
  // 25, 24, then 25, 23, 24, and finally 23, 25, 24. Deleting row 24 brings Task 24 back to it,
  // which is what the last text check expects.
  const std::pair<int, int> moves[] = {{1, top + 4}, {1, top + 3}, {3, top + 4}};  // Up, Up, Down
  for (const auto& [command, row] : moves) {
    gui.Command(gui.Form(), ToolButtonCommand(command));
    // Here `row` is a structured binding, which not every compiler lets a lambda capture directly,
    // so the init-capture makes an ordinary copy of it.
    EXPECT_TRUE(WaitUntil([&, row = row] { return gui.ListText(row) == moved; })) << row;
  }
  EXPECT_EQ(gui.ListText(top + 4), moved);
  EXPECT_TRUE(gui.ListSelected(top + 4));
  EXPECT_TRUE(gui.ListFocused(top + 4));
  EXPECT_EQ(gui.ListTopIndex(), top) << "the list scrolled";
  gui.Command(gui.Form(), ToolButtonCommand(2));  // Delete
  ASSERT_TRUE(WaitUntil([&] { return gui.ListCount() == 39; }));
  EXPECT_EQ(gui.ListTopIndex(), top) << "the list scrolled";
  // The moved entry is gone; the one it last changed places with follows it up.
  EXPECT_EQ(gui.ListText(top + 4), many[static_cast<std::size_t>(top + 4)].task.name);
  gui.Command(gui.Form(), ToolButtonCommand(5));
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  EXPECT_EQ(gui.ListTopIndex(), top) << "the list scrolled";
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, CutStatusLineEndsInAnEllipsisAndShowsAllAsTooltip) {
  // The file name is appended without a separator, so the directory has to end in one.
  const std::string keyFile = ProgramDirectory(program_) + "vl_seal.key";
  const std::string aside = keyFile + ".aside";
  ASSERT_TRUE(MoveFileA(keyFile.c_str(), aside.c_str()));
  RunningProgram gui(program_);
  // The key goes back before anything is asserted, because a fatal failure would otherwise leave
  // the later tests without it. The program has to have looked for the key by the time its window
  // appears.
  MoveFileA(aside.c_str(), keyFile.c_str());
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  HWND status = gui.Control(kStatusBar1);
  // Read as UTF-16, since the ellipsis is a single character there and may have no equivalent in
  // the ANSI code page.
  const std::wstring shown = WideText(status);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), L'\u2026') << "the line is not cut: the test needs a longer message";
  const std::string whole = gui.ToolTipOf(status, kStatusBar1);
  EXPECT_TRUE(whole.starts_with("No usable seal key, the task list cannot be saved: ")) << whole;
  // One length counts bytes and the other UTF-16 units; for ASCII text they are the same.
  EXPECT_GT(whole.size(), shown.size());
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, StartUpErrorIsCentredOverTheShownWindow) {
  const std::string malformed = "<VLTaskList><Node check=\"2\"/></VLTaskList>";
  // The temporary stream is destroyed at the end of this statement, so the content is complete on
  // disk before the seal is calculated over it.
  std::ofstream(ListPath(), std::ios::binary) << malformed;
  // The seal is valid for the malformed list, so the program gets past the seal check and fails on
  // the content instead.
  ASSERT_EQ(WriteSeal(hasher_, ListPath(), key_), WriteSealResult::Sealed);
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "the main window must show before the error";
  HWND box = gui.WaitForDialog("Velmora - Task Manager");
  ASSERT_NE(box, nullptr) << "no error box";
  // An unchanged form has the same caption as the error box. The owner check shows that the window
  // found is a box belonging to the form and not the form itself.
  EXPECT_EQ(GetWindow(box, GW_OWNER), gui.Form());
  EXPECT_TRUE(IsWindowVisible(gui.Form()));
  EXPECT_TRUE(CentredOver(box, gui.Form()));
  gui.Command(box, IDOK);
  ASSERT_TRUE(gui.WaitForDialogGone(box));
  EXPECT_EQ(gui.ListCount(), 0);
  EXPECT_TRUE(gui.Exit());
}

// Every caption, label, button and list item fits its control at the DPI that
// wine_gui_test.sh set for this prefix (VELMORA_GUI_DPI), and no two controls overlap.
class TextsFit : public TaskManagerWindow {
 protected:
  void SetUp() override {
    TaskManagerWindow::SetUp();
    const std::string dpi = Setting("VELMORA_GUI_DPI");
    // Skipping in SetUp also keeps the test body from running, so `dpi_` is never used while it is
    // still 0.
    if (dpi.empty()) GTEST_SKIP() << "wine_gui_test.sh runs this once per DPI";
    dpi_ = static_cast<UINT>(std::stoi(dpi));
    // Rectangles of the program's windows in its own, unscaled pixels.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }

  // Children of `window` with their rectangles in `window`'s client area.
  static std::vector<HWND> Children(HWND window) {
    // Lists direct children only. Controls placed on Panel1 are not among the form's own, so the
    // test has to check the panel separately.
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      children.push_back(child);
    return children;
  }
  static std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
  }
  // In UTF-16: the system carries that form of the item text across processes.
  static std::wstring ComboItem(HWND combo, int item) {
    // The reported length leaves out the terminating null, hence the extra character; the resize
    // afterwards cuts the string to the characters copied. The item must exist, which the loop up
    // to CB_GETCOUNT guarantees.
    std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, item, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(combo, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()))));
    return text;
  }

  // Measures the texts in this process with the font from `controls` and compares them with the
  // real control sizes. The result therefore means something only when `controls` was built for
  // the DPI the program runs at.
  void ExpectTextsFit(HWND window, const ScaledControls& controls) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The previous font is kept because it has to be selected again before the device context is
    // deleted. The font itself belongs to `controls` and is not freed here.
    const HGDIOBJ old = SelectObject(dc, controls.Font());
    const auto extent = [dc](const std::wstring& text) {
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      return size;
    };
    const std::vector<HWND> children = Children(window);
    for (HWND child : children) {
      const std::string kind = ClassOf(child);
      RECT client{};
      GetClientRect(child, &client);
      const LONG style = GetWindowLongA(child, GWL_STYLE);
      // Uses EXPECT, not ASSERT, so one run reports every text that is too wide, with the class
      // and id of its control.
      const auto fits = [&](const std::wstring& text, LONG room) {
        EXPECT_LE(extent(text).cx, room)
            << kind << " " << GetDlgCtrlID(child) << " '" << Narrow(text) << "'";
      };
      if (kind == "Static") {
        const std::wstring text = WideText(child);
        fits(text, client.right);
        // Labels are checked for height too, because a larger font can fit in width and still lose
        // its lower edge.
        EXPECT_LE(extent(text).cy, client.bottom) << "'" << text << "' is cut below";
      } else if (kind == "Button") {
        // Button types are numbers within a bit field, not separate flags. Testing the BS_GROUPBOX
        // bits alone would also match BS_AUTOCHECKBOX, as 3 & 7 is not zero.
        const bool group = (style & BS_TYPEMASK) == BS_GROUPBOX;
        fits(WideText(child), client.right - controls.Scale(group ? 16 : 6));
      } else if (kind == "ComboBox") {
        // The text shares the box with the drop-down arrow, taken to be as wide as a vertical
        // scroll bar at the tested DPI, and with a small scaled margin. Every item is measured,
        // not just the selected one.
        const LONG room = client.right - GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) - controls.Scale(6);
        const int count = static_cast<int>(SendMessageA(child, CB_GETCOUNT, 0, 0));
        for (int item = 0; item < count; ++item) fits(ComboItem(child, item), room);
      }
    }
    // Group boxes frame other controls; every other pair must stay apart.
    for (std::size_t i = 0; i < children.size(); ++i)
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        const auto framed = [](HWND w) {
          return ClassOf(w) == "Button" && (GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        };
        if (framed(children[i]) || framed(children[j])) continue;
        RECT a{}, b{}, both{};
        GetWindowRect(children[i], &a);
        GetWindowRect(children[j], &b);
        // Rectangles that only share an edge do not intersect: one ending at x = 100 and another
        // starting at x = 100 pass.
        EXPECT_FALSE(IntersectRect(&both, &a, &b))
            << "controls " << GetDlgCtrlID(children[i]) << " and " << GetDlgCtrlID(children[j])
            << " overlap";
      }
    SelectObject(dc, old);
    DeleteDC(dc);
  }

  // Used for failure messages only, so a character that the ANSI code page lacks changes the
  // message but not the measurement. The length of -1 makes the conversion include the terminating
  // null.
  static std::string Narrow(const std::wstring& text) {
    char ansi[1024] = {};
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
    return ansi;
  }

  UINT dpi_ = 0;
};

TEST_F(TextsFit, InBothFormsAtTheDpiOfTheirMonitor) {
  WriteSealedList(ThreeTasks());
  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  const ScaledControls controls(dpi_);
  // This check needs the thread awareness set in SetUp, since a process that is not DPI aware is
  // told 96 whatever the real setting is.
  ASSERT_EQ(GetDpiForSystem(), dpi_) << "the prefix is not at the DPI asked for";
  // Declared in its manifest, so the system neither stretches it nor lies about the DPI.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(gui.Form())),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  // The sizes are the 582 by 380 of the first test, scaled, so a change to the form's layout has
  // to be made in both places.
  EXPECT_EQ(ClientSize(gui.Form()),
            (std::pair<LONG, LONG>{controls.Scale(582), controls.Scale(380)}));
  gui.SelectOnly(2);  // the longest texts in the boxes
  ExpectTextsFit(gui.Form(), controls);
  // The panel is a child of the form with controls of its own, which the call above does not
  // reach.
  ExpectTextsFit(gui.Control(kPanel1), controls);
  // The reply packs the width into the low word and the height into the high word, matching the
  // order of MAKELONG's arguments.
  EXPECT_EQ(SendMessageA(gui.Control(kToolBar1), TB_GETBUTTONSIZE, 0, 0),
            MAKELONG(controls.Scale(40), controls.Scale(38)));

  gui.Command(gui.Form(), ToolButtonCommand(6));
  HWND editor = gui.WaitForDialog("Task editing");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(ClientSize(editor), (std::pair<LONG, LONG>{controls.Scale(387), controls.Scale(263)}));
  ExpectTextsFit(editor, controls);
  gui.Command(editor, kForm2Layout.button2.id);
  ASSERT_TRUE(gui.WaitForDialogGone(editor));
  EXPECT_TRUE(gui.Exit());
}

// The status line for the state of VLService that wine_gui_test.sh has arranged in this
// prefix (VELMORA_GUI_EXPECTED_STATUS), as Timer1 shows it.
TEST(ServiceStatusLine, ShowsTheStateOfTheInstalledService) {
  // Runs without the fixture, so it neither needs the seal key nor clears the task directory.
  const std::string expected = Setting("VELMORA_GUI_EXPECTED_STATUS");
  if (expected.empty()) GTEST_SKIP() << "wine_gui_test.sh runs this once per service state";
  RunningProgram gui(Setting("VELMORA_GUI_PROGRAM"));
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  HWND label = gui.Control(kForm1Layout.label5.id);
  // The label is filled in by a timer after the window has appeared, so the text is polled and not
  // read once.
  EXPECT_TRUE(WaitUntil([&] { return Text(label) == expected; })) << Text(label);
  EXPECT_TRUE(gui.Exit());
}

}  // namespace
}  // namespace velmora::taskmanager::win32::testing
