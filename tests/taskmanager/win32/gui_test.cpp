// VLTaskManager.exe under Wine, driven through its window messages from this process.
// wine_gui_test.sh prepares the prefix: task_manager_file_dir points at VELMORA_GUI_TASKS,
// and the seal key lies beside the program.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <cstdlib>
#include <fstream>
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

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

vtvtask Task(std::string name, std::string path, int freq = 0, int date = 0, int time = 0) {
  return {std::move(name), std::move(path), static_cast<std::int16_t>(freq),
          static_cast<std::int16_t>(date), static_cast<std::int16_t>(time)};
}

std::pair<LONG, LONG> ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

class TaskManagerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Setting("VELMORA_GUI_PROGRAM");
    directory_ = Setting("VELMORA_GUI_TASKS");
    objectList_ = Setting("VELMORA_GUI_OBJECT_LIST");
    ASSERT_FALSE(program_.empty() || directory_.empty() || objectList_.empty())
        << "run through wine_gui_test.sh";
    platform::Result<std::string> key = LoadSealKey(std::nullopt, ProgramDirectory(program_));
    ASSERT_TRUE(key) << key.error().message;
    key_ = *key;
    DeleteFileA(ListPath().c_str());
    DeleteFileA(SealPath().c_str());
  }

  std::string ListPath() const { return JoinPath(directory_, kTaskListFileName); }
  std::string SealPath() const { return SealFileName(ListPath()); }

  void WriteSealedList(const std::vector<TaskEntry>& entries) {
    ASSERT_EQ(velmora::SaveTaskList(hasher_, directory_, entries, key_).outcome,
              SaveTaskListOutcome::Saved);
  }

  // The list on disk, read only when its seal matches.
  std::optional<std::vector<TaskEntry>> SealedListOnDisk() {
    SealedFile sealed = ReadSealedFile(hasher_, ListPath(), key_);
    if (sealed.result != SealResult::Match) return std::nullopt;
    platform::Result<std::vector<TaskEntry>> entries = ParseTaskListForDesktop(sealed.content);
    if (!entries) return std::nullopt;
    return *entries;
  }

  static std::string StatusBar(const RunningProgram& gui) {
    return Text(gui.Control(kStatusBar1));
  }
  static bool StatusBecomes(const RunningProgram& gui, const std::string& text) {
    return WaitUntil([&] { return StatusBar(gui) == text; });
  }

  // Presses Save in the editor and expects a notification with `text`, then OK.
  static void ExpectNotification(const RunningProgram& gui, HWND editor, const std::string& text) {
    gui.Command(editor, kForm2Layout.button1.id);
    HWND box = gui.WaitForDialog("Notification");
    ASSERT_NE(box, nullptr) << "no notification for: " << text;
    EXPECT_EQ(MessageBoxText(box), text);
    EXPECT_EQ(GetWindow(box, GW_OWNER), editor);
    gui.Command(box, IDOK);
    ASSERT_TRUE(gui.WaitForDialogGone(box));
    EXPECT_TRUE(IsWindowVisible(editor)) << "the editor must stay open";
  }

  std::string program_, directory_, objectList_, key_;
  CHashManager hasher_;
};

TEST_F(TaskManagerWindow, NewTaskFromTheEditorIsSavedWithItsSeal) {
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
  const std::vector<std::pair<int, std::string>> buttons = {
      {ToolButtonCommand(11), "New task (Insert)"},   {ToolButtonCommand(6), "Edit task (Enter)"},
      {ToolButtonCommand(2), "Delete task (Delete)"}, {ToolButtonCommand(5), "Save task list (Ctrl+S)"},
      {ToolButtonCommand(3), "Down (Ctrl+Down)"},     {ToolButtonCommand(1), "Up (Ctrl+Up)"},
      {ToolButtonCommand(4), "Exit (Alt+F4)"}};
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
  GetWindowRect(gui.Control(kForm1Layout.edit1.id), &edit);
  MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&edit), 2);
  SendMessageA(panel, WM_MOUSEMOVE, 0, MAKELPARAM(edit.left + 5, edit.top + 5));
  EXPECT_EQ(gui.ToolTipOf(panel, kForm1Layout.edit1.id), first.path);

  gui.Command(gui.Form(), ToolButtonCommand(11));
  HWND editor = gui.WaitForDialog("New task creating");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(ClientSize(editor), (std::pair<LONG, LONG>{387, 263}));
  EXPECT_EQ(Text(gui.Control(kForm2Layout.groupBox1.id, editor)), "New task");
  EXPECT_FALSE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox2.id, editor)));

  // Validation: the name first, then the file; the dialog stays open.
  ExpectNotification(gui, editor, "Name is not specified!");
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
  SetText(fileName, objectList_);
  gui.Command(open, IDOK);
  ASSERT_TRUE(gui.WaitForDialogGone(open));
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit1.id, editor)), objectList_);
  EXPECT_EQ(Text(gui.Control(kForm2Layout.edit2.id, editor)), "Weekly check");

  gui.Choose(editor, kForm2Layout.schedule.comboBox1.id, 2);  // Everyweek: day and time apply
  EXPECT_TRUE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox2.id, editor)));
  EXPECT_TRUE(IsWindowEnabled(gui.Control(kForm2Layout.schedule.comboBox3.id, editor)));
  gui.Choose(editor, kForm2Layout.schedule.comboBox2.id, 4);  // Friday
  gui.Choose(editor, kForm2Layout.schedule.comboBox3.id, 6);  // 6:00
  gui.Command(editor, kForm2Layout.button1.id);
  ASSERT_TRUE(gui.WaitForDialogGone(editor));

  ASSERT_EQ(gui.ListCount(), 2);
  EXPECT_EQ(gui.ListText(1), "Weekly check");
  EXPECT_TRUE(gui.ListChecked(1));
  const std::vector<TaskEntry> before = {{true, first}};
  EXPECT_EQ(SealedListOnDisk(), before) << "nothing reaches the disk before Save";

  gui.Command(gui.Form(), ToolButtonCommand(5));
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  const std::vector<TaskEntry> expected = {{true, first},
                                           {true, Task("Weekly check", objectList_, 2, 4, 6)}};
  EXPECT_EQ(SealedListOnDisk(), expected);
  EXPECT_TRUE(gui.Exit());
}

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
  ASSERT_TRUE(WaitUntil([&] { return gui.ListText(0) == "C"; }));

  // Changes left by the close box (the same as Cancel) do not reach the list.
  gui.Command(gui.Form(), ToolButtonCommand(6));
  HWND cancelled = gui.WaitForDialog("Task editing");
  ASSERT_NE(cancelled, nullptr);
  SetText(gui.Control(kForm2Layout.edit2.id, cancelled), "C cancelled");
  gui.Choose(cancelled, kForm2Layout.schedule.comboBox1.id, 0);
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
  EXPECT_EQ(StatusBar(gui), "Unable to read HMAC file " + SealPath());
  EXPECT_EQ(gui.ListCount(), 0);

  gui.Command(gui.Form(), ToolButtonCommand(5));  // no file to protect: no question
  EXPECT_TRUE(StatusBecomes(gui, "Task list is saved")) << StatusBar(gui);
  EXPECT_EQ(SealedListOnDisk(), std::vector<TaskEntry>{});
  EXPECT_TRUE(gui.Exit());
}

TEST_F(TaskManagerWindow, ListThatFailedToLoadIsNotReplacedUnasked) {
  WriteSealedList({{true, Task("Kept", "C:\\kept.xml")}});
  {
    std::ofstream tamper(ListPath(), std::ios::binary | std::ios::app);
    tamper << '\n';
  }
  const std::string list = ReadBytes(ListPath()), seal = ReadBytes(SealPath());

  RunningProgram gui(program_);
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  EXPECT_EQ(StatusBar(gui), "Incorrect file format " + ListPath());
  EXPECT_EQ(gui.ListCount(), 0);

  gui.Command(gui.Form(), ToolButtonCommand(5));
  HWND question = gui.WaitForDialog("Notification");
  ASSERT_NE(question, nullptr) << "saving over the unloaded list must ask first";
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

// The status line for the state of VLService that wine_gui_test.sh has arranged in this
// prefix (VELMORA_GUI_EXPECTED_STATUS), as Timer1 shows it.
TEST(ServiceStatusLine, ShowsTheStateOfTheInstalledService) {
  const std::string expected = Setting("VELMORA_GUI_EXPECTED_STATUS");
  if (expected.empty()) GTEST_SKIP() << "wine_gui_test.sh runs this once per service state";
  RunningProgram gui(Setting("VELMORA_GUI_PROGRAM"));
  ASSERT_NE(gui.Form(), nullptr) << "no main window";
  HWND label = gui.Control(kForm1Layout.label5.id);
  EXPECT_TRUE(WaitUntil([&] { return Text(label) == expected; })) << Text(label);
  EXPECT_TRUE(gui.Exit());
}

}  // namespace
}  // namespace velmora::taskmanager::win32::testing
