// SPDX-License-Identifier: Apache-2.0
// The Qt window driven through its real widgets, over real files in a temporary
// system root.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shared/seal.h"
#include "shared/task_list.h"
#include "taskmanager/qt/newtask.h"
#include "taskmanager/qt/unit1.h"
#include "test_system.h"

using velmora::CHashManager;
using velmora::TaskEntry;
using velmora::vtvtask;
using velmora::taskmanager::qt::TForm1;
using velmora::taskmanager::qt::TForm2;
using velmora::testing::ReadBytes;
using velmora::testing::TestSystem;

namespace {

// Runs `act` on the first modal window of type T to appear within ten seconds.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  // Must be armed before the call that opens the modal window, because that call blocks until the
  // window closes. The timer then ticks inside the window's own event loop, which is how `act`
  // gets to run at all.
  auto* poll = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    // A modal window of another type counts as none, so a handler for a file dialog can be armed
    // while the editor is the modal window and waits for the dialog. After 10 s the poll gives up
    // without calling `act`, and the values the caller wanted to record keep their initial state.
    if (!window && clock->elapsed() < 10000) return;
    // Stop before `act` runs: `act` may open further modal windows, whose event loops would
    // deliver more ticks and run it a second time. deleteLater keeps the timer, and with it this
    // lambda, alive until `act` has returned.
    poll->stop();
    poll->deleteLater();
    if (window) act(window);
  });
  // A local captured by reference in `act` must stay alive until the window has appeared or the 10
  // s are over.
  poll->start(20);
}

// Closes whatever modal window is still open after `seconds`, so that a test whose
// dialog never closes fails instead of hanging.
class ModalWatchdog {
 public:
  // The time runs from construction, not from the opening of a window. With 90 the first 90000 ms
  // pass untouched; after that a modal window is closed at the next tick, even one that has just
  // opened. Nested windows, such as a message box over the editor, take one tick apiece.
  explicit ModalWatchdog(int seconds) {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, seconds] {
      if (clock_.elapsed() < seconds * 1000) return;
      // One per tick: a close takes effect when that window's event loop returns.
      if (QWidget* open = QApplication::activeModalWidget()) {
        qWarning() << "closing a modal window left open:" << open->windowTitle();
        open->close();
      }
    });
    timer_.start(100);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

// On a closed combo box one arrow key moves the choice by one, so from index 0 two Down keys
// choose index 2. A disabled box ignores the keys and keeps its index.
void Press(QComboBox* box, Qt::Key key, int times) {
  for (int i = 0; i < times; ++i) QTest::keyClick(box, key);
}

// Window shortcuts answer in the active window only. The offscreen platform has no window
// manager to give the activation back when a dialog or another window closes.
void Activate(QWidget& window) {
  // A window that does not become active within the default wait only causes a warning here; the
  // test goes on, and the warning helps to explain a shortcut that later has no effect.
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) qWarning() << "the window is not active";
}

// visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
// table around it. It hits the middle of the cell, which selects the entry and makes it current
// without toggling its check mark. The row must exist, since item() returns null otherwise.
void ClickRow(QTableWidget* list, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect cell = list->visualItemRect(list->item(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
}

// A test reads `shown` first: while it is false no box was answered and the other fields are only
// defaults.
struct BoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with `button` and records what it showed.
void Answer(BoxSeen& seen, QMessageBox::StandardButton button) {
  // `seen` is held by reference and filled in later, so it has to outlive the wait. The fields are
  // copied before the click, because the click ends the box. The box must offer `button`, since
  // QMessageBox::button returns null for one it does not have.
  WhenModal<QMessageBox>([&seen, button](QMessageBox* box) {
    seen = {true, box->windowTitle(), box->text(), box->icon()};
    box->button(button)->click();
  });
}

}  // namespace

// Qt Test runs the private slots as tests in the order of their declaration, with init before and
// cleanup after each test, also after a failed one. The helpers below sit in a plain private
// section so that they are not taken for tests.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // A fresh system for each test: no list, seal or key change of one test reaches the next.
    system_ = std::make_unique<TestSystem>();
    // Well inside CTest's limit, yet long enough for a file dialog under the sanitizers on
    // a loaded machine, which took more than 30 s.
    watchdog_ = std::make_unique<ModalWatchdog>(90);
  }
  void cleanup() {
    watchdog_.reset();
    system_.reset();
  }

  void StartsEmptyWithItsLayoutAndStatus();
  void CreateEditSaveAndReloadThroughTheWidgets();
  void ReorderCheckAndDeleteThroughTheToolbar();
  void SaveWithEmptyFieldsShowsOnlyTheNameMessage();
  void FailedLoadAsksBeforeReplacingTheFile();
  void ClosingWithUnsavedChangesKeepsWhatTheAnswerPromises();
  void KeysDriveEveryCommand();
  void DescriptionFollowsEditAndMoves();
  void CutStatusLineEndsInAnEllipsisAndShowsAllAsTooltip();
  void PathBoxOfTheEditorLooksReadOnly();
  void StartUpErrorIsCentredOnTheShownWindow();

 private:
  // Opening a second window on the same system_ acts as a restart of the program: it sees just
  // what earlier windows or SaveEarlier left on disk.
  std::unique_ptr<TForm1> Open() {
    auto form = std::make_unique<TForm1>(system_->Platform(), system_->ProgramDirectory());
    form->show();
    Activate(*form);
    return form;
  }
  // Reads the list back without the window and through the seal check, so a match proves that the
  // list and its seal fit together. A failed load yields one entry named "unreadable", which makes
  // the caller's comparison fail with a readable value instead of dereferencing an empty result.
  std::vector<TaskEntry> SealedListOnDisk() {
    CHashManager hasher;
    auto loaded = velmora::LoadSealedTaskList(hasher, system_->TaskDirectory(), system_->Key());
    return loaded ? *loaded : std::vector<TaskEntry>{{false, {"unreadable", "", 0, 0, 0}}};
  }
  // Prepares files as an earlier run would have left them, replacing the whole list with
  // `entries`. QCOMPARE returns from this helper only: if saving fails the test is marked as
  // failed, but its remaining lines still run.
  void SaveEarlier(const std::vector<TaskEntry>& entries) {
    velmora::taskmanager::TaskManagerSession earlier(*system_->Platform().registry,
                                                     system_->ProgramDirectory());
    earlier.LoadTaskList();
    earlier.Entries().Assign(entries);
    QCOMPARE(earlier.SaveTaskList({}).status.value_or(""), std::string("Task list is saved"));
  }

  std::unique_ptr<TestSystem> system_;
  std::unique_ptr<ModalWatchdog> watchdog_;
};

void WindowTest::StartsEmptyWithItsLayoutAndStatus() {
  auto form = Open();
  QCOMPARE(form->windowTitle(), QString("Velmora - Task Manager"));
  QCOMPARE(form->size(), QSize(582, 380));
  QCOMPARE(form->Form2->size(), QSize(387, 263));
  // In the fresh system there is no seal yet, and a first start reports that in the status line.
  QCOMPARE(form->StatusText(),
           QString::fromStdString("Unable to read HMAC file " + system_->SealPath()));
  QCOMPARE(form->Label5->text(), QString("Service status: get data"));
  QCOMPARE(form->VirtualStringTree1->rowCount(), 0);
  QCOMPARE(form->VirtualStringTree1->horizontalHeaderItem(0)->text(), QString("Task list"));
  QCOMPARE(form->VirtualStringTree1->columnWidth(0), 188);
  QCOMPARE(form->VirtualStringTree1->selectionMode(), QAbstractItemView::ExtendedSelection);
  QVERIFY(form->VirtualStringTree1->showGrid());

  // Each button shows its command: the hint, and as tooltip the hint with its key.
  QStringList hints, tooltips;
  for (QAction* action : form->ToolBar1->actions()) {
    auto* button = qobject_cast<QToolButton*>(form->ToolBar1->widgetForAction(action));
    QVERIFY(button && button->defaultAction());
    hints << button->defaultAction()->text();
    tooltips << button->toolTip();
  }
  QCOMPARE(hints, QStringList({"New task", "Edit task", "Delete task", "Save task list", "Down",
                               "Up", "Exit"}));
  QCOMPARE(tooltips, QStringList({"New task (Insert)", "Edit task (Enter)", "Delete task (Delete)",
                                  "Save task list (Ctrl+S)", "Down (Ctrl+Down)", "Up (Ctrl+Up)",
                                  "Exit (Alt+F4)"}));
  for (QWidget* display : std::initializer_list<QWidget*>{form->Edit1, form->ComboBox1,
                                                          form->ComboBox2, form->ComboBox3})
    QVERIFY(!display->isEnabled());
  // The two windows spell the same choice differently: lower case in the main window's display, a
  // capital in the editor.
  QCOMPARE(form->ComboBox1->itemText(2), QString("everyweek"));
  QCOMPARE(form->Form2->ComboBox1->itemText(2), QString("Everyweek"));
  QCOMPARE(form->ComboBox3->count(), 24);

  // The first tick, 2000 ms after start, finds no service installed.
  QCOMPARE(form->Timer1->interval(), 2000);
  QTRY_COMPARE_WITH_TIMEOUT(form->Label5->text(), QString("Service status: not defined"), 10000);
}

void WindowTest::CreateEditSaveAndReloadThroughTheWidgets() {
  // The file has to exist, because it is picked through a real file dialog below.
  const std::string objectList = system_->WriteFile("lists/web.xml", "<VLObjectList/>");
  {
    // The inner block destroys this window before the second one opens, so the second can know the
    // task only from the files.
    auto form = Open();
    QString caption, groupCaption, filter, filesTitle;
    bool dayEnabledAtFirst = true;
    // The handler runs inside the click on ToolButton11 further down, which returns only after the
    // editor has closed. That is why the recorded values can be compared right after the click.
    WhenModal<TForm2>([&](TForm2* editor) {
      caption = editor->windowTitle();
      groupCaption = editor->GroupBox1->title();
      dayEnabledAtFirst = editor->ComboBox2->isEnabled();
      QTest::keyClicks(editor->Edit2, "Weekly web");
      WhenModal<QFileDialog>([&](QFileDialog* files) {
        filter = files->nameFilters().join(";");
        filesTitle = files->windowTitle();
        // Typed into the name box, as a person would.
        auto* name = files->findChild<QLineEdit*>("fileNameEdit");
        // If the name box is not found the dialog is rejected, so the test fails on its
        // comparisons at once and does not sit in an open dialog.
        if (!name) return files->reject();
        QTest::keyClicks(name, QString::fromStdString(objectList));
        // accept is protected in QFileDialog; calling it by name through the meta-object reaches
        // it.
        QMetaObject::invokeMethod(files, "accept");
      });
      QTest::mouseClick(editor->Button3, Qt::LeftButton);
      // The schedule comes first: the day and time boxes are disabled until a choice that uses
      // them is made. The key counts are the stored values, so 2, 4 and 6 reappear in the task
      // compared below.
      Press(editor->ComboBox1, Qt::Key_Down, 2);  // Everyweek
      Press(editor->ComboBox2, Qt::Key_Down, 4);  // Friday
      Press(editor->ComboBox3, Qt::Key_Down, 6);  // 6:00
      QTest::mouseClick(editor->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(form->ToolButton11, Qt::LeftButton);
    QCOMPARE(caption, QString("New task creating"));
    QCOMPARE(groupCaption, QString("New task"));
    QCOMPARE(filter, QString("Velmora XML (*.xml)"));
    QCOMPARE(filesTitle, QString("Open"));
    QVERIFY(!dayEnabledAtFirst);
    QVERIFY(!form->Form2->isVisible());

    QCOMPARE(form->VirtualStringTree1->rowCount(), 1);
    QCOMPARE(form->VirtualStringTree1->item(0, 0)->text(), QString("Weekly web"));
    QCOMPARE(form->VirtualStringTree1->item(0, 0)->checkState(), Qt::Checked);
    QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
    QCOMPARE(form->StatusText(), QString("Task list is saved"));
    // Compares bytes, not parsed entries, so a change in the order, spacing or encoding of the
    // written file would show too.
    QCOMPARE(ReadBytes(system_->TaskListPath()),
             velmora::SerializeTaskList({{true, {"Weekly web", objectList, 2, 4, 6}}}));
  }

  auto form = Open();
  // An empty status line means that the list and its seal were read without complaint.
  QCOMPARE(form->StatusText(), QString());
  QCOMPARE(form->VirtualStringTree1->rowCount(), 1);
  ClickRow(form->VirtualStringTree1, 0);
  QCOMPARE(form->Edit1->text(), QString::fromStdString(objectList));
  QCOMPARE(form->ComboBox1->currentText(), QString("everyweek"));
  QCOMPARE(form->ComboBox2->currentText(), QString("Friday"));
  QCOMPARE(form->ComboBox3->currentText(), QString("6:00"));
  // Through the window, as the pointer would: Edit1 is disabled, and a disabled widget
  // gets no mouse input of its own.
  QTest::mouseMove(form->Edit1, QPoint(5, 5));
  QCOMPARE(form->Edit1->toolTip(), QString::fromStdString(objectList));

  QString name;
  bool timeEnabled = false;
  WhenModal<TForm2>([&](TForm2* editor) {
    name = editor->Edit2->text();
    timeEnabled = editor->ComboBox3->isEnabled();
    editor->Edit2->selectAll();
    QTest::keyClicks(editor->Edit2, "Weekly web, earlier");
    Press(editor->ComboBox3, Qt::Key_Up, 1);  // 5:00
    QTest::mouseClick(editor->Button1, Qt::LeftButton);
  });
  QTest::mouseClick(form->ToolButton6, Qt::LeftButton);
  QCOMPARE(name, QString("Weekly web"));
  QVERIFY(!timeEnabled);  // the box's state carries over from creation, not from the task
  QCOMPARE(form->VirtualStringTree1->item(0, 0)->text(), QString("Weekly web, earlier"));
  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
  // Only the name differs from the first save. The hour is still 6, because the time box was
  // disabled in this editor and ignored the Up key.
  QCOMPARE(ReadBytes(system_->TaskListPath()),
           velmora::SerializeTaskList({{true, {"Weekly web, earlier", objectList, 2, 4, 6}}}));
}

void WindowTest::ReorderCheckAndDeleteThroughTheToolbar() {
  const std::vector<TaskEntry> tasks = {{true, {"One", "/l/1.xml", 0, 0, 0}},
                                        {true, {"Two", "/l/2.xml", 1, 0, 2}},
                                        {false, {"Three", "/l/3.xml", 2, 3, 4}}};
  SaveEarlier(tasks);
  auto form = Open();
  QTableWidget* list = form->VirtualStringTree1;
  QCOMPARE(list->rowCount(), 3);
  QCOMPARE(list->item(2, 0)->checkState(), Qt::Unchecked);

  ClickRow(list, 2);
  // Moving down wraps around: One, Two, Three becomes Three, One, Two. The selection goes with the
  // entry, which the next steps rely on.
  QTest::mouseClick(form->ToolButton3, Qt::LeftButton);  // Down on the last: to the top
  QCOMPARE(list->item(0, 0)->text(), QString("Three"));
  QVERIFY(list->item(0, 0)->isSelected());
  QTest::keyClick(list, Qt::Key_Space);  // check the current entry
  QCOMPARE(list->item(0, 0)->checkState(), Qt::Checked);
  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
  // Three was loaded unchecked, so the one Space key turned it on; its task is otherwise as
  // loaded.
  QCOMPARE(ReadBytes(system_->TaskListPath()),
           velmora::SerializeTaskList({{true, tasks[2].task}, tasks[0], tasks[1]}));

  // Row 0 is still selected from the move, so the Ctrl click adds row 1 to it. Deleting takes both
  // and leaves Two, formerly in row 2.
  ClickRow(list, 1, Qt::ControlModifier);  // Three and One selected
  QTest::mouseClick(form->ToolButton2, Qt::LeftButton);
  QCOMPARE(list->rowCount(), 1);
  QCOMPARE(list->item(0, 0)->text(), QString("Two"));
  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
  QCOMPARE(ReadBytes(system_->TaskListPath()), velmora::SerializeTaskList({tasks[1]}));
}

void WindowTest::SaveWithEmptyFieldsShowsOnlyTheNameMessage() {
  auto form = Open();
  BoxSeen seen;
  bool stayedOpen = false;
  WhenModal<TForm2>([&](TForm2* editor) {
    // Armed inside the editor's handler, just before the click that brings up the box. That click
    // returns once the box is answered, so the next line sees whether the editor survived the
    // refusal. Button2 must then close it, or the outer click would not return.
    Answer(seen, QMessageBox::Ok);
    QTest::mouseClick(editor->Button1, Qt::LeftButton);
    stayedOpen = editor->isVisible();
    QTest::mouseClick(editor->Button2, Qt::LeftButton);
  });
  QTest::mouseClick(form->ToolButton11, Qt::LeftButton);
  QVERIFY(seen.shown);
  QCOMPARE(seen.title, QString("Notification"));
  QCOMPARE(seen.text, QString("Name is not specified!"));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QVERIFY(stayedOpen);
  QCOMPARE(form->VirtualStringTree1->rowCount(), 0);
}

void WindowTest::FailedLoadAsksBeforeReplacingTheFile() {
  SaveEarlier({{true, {"Kept", "/l/kept.xml", 1, 0, 9}}});
  // Two added bytes are enough to break the match with the seal, which is left as it was. The load
  // then fails although a file with a task in it is there.
  const std::string changed = ReadBytes(system_->TaskListPath()) + "\r\n";
  system_->WriteFile("tasks/vl_tm.xml", changed);
  const std::string seal = ReadBytes(system_->SealPath());

  auto form = Open();
  QCOMPARE(form->StatusText(),
           QString::fromStdString("Incorrect file format " + system_->TaskListPath()));
  BoxSeen seen;
  Answer(seen, QMessageBox::No);
  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
  QVERIFY(seen.shown);
  QCOMPARE(seen.title, QString("Notification"));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QVERIFY2(seen.text.contains(QString::fromStdString(system_->TaskListPath())),
           qPrintable(seen.text));
  QCOMPARE(form->StatusText(), QString("Task list is not saved"));
  // After the answer No both files must be untouched, the changed list included, so that its owner
  // can still look into it.
  QCOMPARE(ReadBytes(system_->TaskListPath()), changed);
  QCOMPARE(ReadBytes(system_->SealPath()), seal);
}

// The three differ in schedule, hour and check mark, so a mixed-up entry shows in a comparison.
// Three is the unchecked one, which gives the tests a change to make.
const std::vector<TaskEntry> kThreeTasks = {{true, {"One", "/l/1.xml", 0, 0, 0}},
                                             {true, {"Two", "/l/2.xml", 1, 0, 2}},
                                             {false, {"Three", "/l/3.xml", 2, 3, 4}}};

void WindowTest::ClosingWithUnsavedChangesKeepsWhatTheAnswerPromises() {
  SaveEarlier(kThreeTasks);
  const std::string list = ReadBytes(system_->TaskListPath());
  const std::string seal = ReadBytes(system_->SealPath());
  // Exit, the close box and Alt+F4 all ask the window to close.
  const std::vector<std::pair<const char*, std::function<void(TForm1&)>>> ways = {
      {"Exit", [](TForm1& form) { QTest::mouseClick(form.ToolButton4, Qt::LeftButton); }},
      {"close box", [](TForm1& form) { form.close(); }},
      {"Alt+F4", [](TForm1& form) { QTest::keyClick(&form, Qt::Key_F4, Qt::AltModifier); }},
  };
  for (const auto& [way, close] : ways) {
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
      // Names the round in a failure message; there are nine, three ways times three answers. The
      // answer appears as the number of its enum value.
      const QString what = QString("%1, answered %2").arg(way).arg(answer);
      {  // nothing changed yet: no question
        auto unchanged = Open();
        close(*unchanged);
        QVERIFY2(!unchanged->isVisible(), qPrintable(what));
      }
      auto form = Open();
      // The click makes Three the current entry, which is the one Space toggles.
      ClickRow(form->VirtualStringTree1, 2);
      QTest::keyClick(form->VirtualStringTree1, Qt::Key_Space);  // Three becomes active
      QCOMPARE(form->windowTitle(), QString("*Velmora - Task Manager"));
      QCOMPARE(form->StatusText(), QString("Task list is not saved"));

      BoxSeen seen;
      Answer(seen, answer);
      close(*form);
      QVERIFY2(seen.shown, qPrintable(what));
      QCOMPARE(seen.title, QString("Velmora - Task Manager"));
      QCOMPARE(seen.text, QString("Save the changes to the task list?"));
      // Cancel alone keeps the window open; No and Yes both close it, and what differs between
      // those two is the files.
      QCOMPARE(form->isVisible(), answer == QMessageBox::Cancel);
      if (answer == QMessageBox::Yes) {
        QCOMPARE(SealedListOnDisk(),
                 (std::vector<TaskEntry>{kThreeTasks[0], kThreeTasks[1], {true, kThreeTasks[2].task}}));
        // Puts the files back for the next way of closing. The later Cancel and No rounds compare
        // with the bytes read at the start, so saving the same entries again has to give the same
        // list and seal.
        SaveEarlier(kThreeTasks);
      } else {
        QVERIFY2(ReadBytes(system_->TaskListPath()) == list, qPrintable(what));
        QVERIFY2(ReadBytes(system_->SealPath()) == seal, qPrintable(what));
      }
    }
  }
}

void WindowTest::KeysDriveEveryCommand() {
  SaveEarlier(kThreeTasks);
  auto form = Open();
  QTableWidget* list = form->VirtualStringTree1;
  // The keys below are sent to the list, and Tab at the end has to start from it.
  list->setFocus();

  // Insert: a new task; Esc in the editor cancels it.
  QString caption;
  WhenModal<TForm2>([&](TForm2* editor) {
    caption = editor->windowTitle();
    QTest::keyClicks(editor->Edit2, "Dropped");
    QTest::keyClick(editor->Edit2, Qt::Key_Escape);
  });
  QTest::keyClick(list, Qt::Key_Insert);
  Activate(*form);
  QCOMPARE(caption, QString("New task creating"));
  QCOMPARE(list->rowCount(), 3);
  // No asterisk in the title: a cancelled editor does not count as a change.
  QCOMPARE(form->windowTitle(), QString("Velmora - Task Manager"));

  // Enter, F2 and a double-click each edit the selected task; Enter in the editor saves.
  ClickRow(list, 1);
  // All three act on row 1 in turn, and each replaces the whole name. The entry is "Two by Enter",
  // then "Two by F2", and keeps "Two by double-click" for the rest of the test.
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"Enter", [&] { QTest::keyClick(list, Qt::Key_Return); }},
      {"F2", [&] { QTest::keyClick(list, Qt::Key_F2); }},
      {"double-click", [&] {
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                            list->visualItemRect(list->item(1, 0)).center());
       }},
  };
  for (const auto& [key, press] : edits) {
    caption.clear();
    WhenModal<TForm2>([&caption, key](TForm2* editor) {
      caption = editor->windowTitle();
      editor->Edit2->selectAll();
      QTest::keyClicks(editor->Edit2, QString("Two by %1").arg(key));
      QTest::keyClick(editor->Edit2, Qt::Key_Return);
    });
    press();
    Activate(*form);
    QCOMPARE(caption, QString("Task editing"));
    QCOMPARE(list->item(1, 0)->text(), QString("Two by %1").arg(key));
  }
  QCOMPARE(form->windowTitle(), QString("*Velmora - Task Manager"));

  QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);  // Two by double-click, last
  QCOMPARE(list->item(2, 0)->text(), QString("Two by double-click"));
  QVERIFY(list->item(2, 0)->isSelected());
  // Down took the entry from row 1 to row 2; two Up keys bring it to row 0, so the order is now
  // Two, One, Three.
  QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);  // now first
  QCOMPARE(list->item(0, 0)->text(), QString("Two by double-click"));
  QTest::keyClick(list, Qt::Key_Space);  // unchecks the moved, current entry
  QCOMPARE(list->item(0, 0)->checkState(), Qt::Unchecked);

  QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(form->StatusText(), QString("Task list is saved"));
  QCOMPARE(form->windowTitle(), QString("Velmora - Task Manager"));
  // The editor changed the name only, so path, schedule, day and hour must still be those of Two.
  const vtvtask renamed = {"Two by double-click", "/l/2.xml", 1, 0, 2};
  QCOMPARE(SealedListOnDisk(), (std::vector<TaskEntry>{{false, renamed}, kThreeTasks[0], kThreeTasks[2]}));

  // The moved entry is still selected in row 0, so it is the one that goes, and One takes its
  // place. Deleting right after a save makes the list unsaved again.
  QTest::keyClick(list, Qt::Key_Delete);
  QCOMPARE(list->rowCount(), 2);
  QCOMPARE(list->item(0, 0)->text(), QString("One"));
  QCOMPARE(form->StatusText(), QString("Task list is not saved"));

  // Tab leaves the list for the toolbar, whose focused button Space presses.
  QTest::keyClick(list, Qt::Key_Tab);
  QVERIFY2(qobject_cast<QToolButton*>(QApplication::focusWidget()),
           qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                  : QString("no focus")));
  // Being a tool button is not enough; its parent shows that it belongs to this toolbar.
  QVERIFY(QApplication::focusWidget()->parentWidget() == form->ToolBar1);
}

void WindowTest::DescriptionFollowsEditAndMoves() {
  SaveEarlier(kThreeTasks);
  auto form = Open();
  QTableWidget* list = form->VirtualStringTree1;
  ClickRow(list, 0);
  QCOMPARE(form->ComboBox1->currentText(), QString("on Windows start"));
  WhenModal<TForm2>([](TForm2* editor) {
    Press(editor->ComboBox1, Qt::Key_Down, 2);  // Everyweek
    Press(editor->ComboBox2, Qt::Key_Down, 3);  // Thursday
    Press(editor->ComboBox3, Qt::Key_Down, 5);  // 5:00
    QTest::mouseClick(editor->Button1, Qt::LeftButton);
  });
  // No row is clicked after the edit: the display below the list has to refresh by itself when the
  // editor closes.
  QTest::mouseClick(form->ToolButton6, Qt::LeftButton);
  QCOMPARE(form->ComboBox1->currentText(), QString("everyweek"));
  QCOMPARE(form->ComboBox2->currentText(), QString("Thursday"));
  QCOMPARE(form->ComboBox3->currentText(), QString("5:00"));

  ClickRow(list, 2);                                      // Three
  // With several rows selected the display follows the current one, the row clicked last.
  ClickRow(list, 1, Qt::ControlModifier);                 // and Two, now current
  QCOMPARE(form->Edit1->text(), QString("/l/2.xml"));
  QTest::mouseClick(form->ToolButton1, Qt::LeftButton);  // Up moves Two, the first selected
  QCOMPARE(list->item(0, 0)->text(), QString("Two"));
  QCOMPARE(form->Edit1->text(), QString("/l/2.xml"));
  QTest::mouseClick(form->ToolButton3, Qt::LeftButton);  // and Down again
  QCOMPARE(form->Edit1->text(), QString("/l/2.xml"));
  // The hour tells the entries apart: Two shows 2:00, while One, edited above, would show 5:00 and
  // Three 4:00. So the display stayed with Two through both moves.
  QCOMPARE(form->ComboBox3->currentText(), QString("2:00"));
}

void WindowTest::CutStatusLineEndsInAnEllipsisAndShowsAllAsTooltip() {
  // Has to happen before the window opens, as the message tested here is about the key missing at
  // start.
  system_->RemoveKeyFile();
  auto form = Open();
  auto* line = form->StatusBar1->findChild<QLabel*>();
  QVERIFY(line);
  const QString whole = form->StatusText();
  QVERIFY2(whole.startsWith("No usable seal key, the task list cannot be saved: "), qPrintable(whole));
  // Guards the test itself: with a narrow font or a wide window the message would fit, nothing
  // would be cut and the checks below would mean nothing.
  QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(whole) > line->contentsRect().width(),
           "the message fits; the test needs one that does not");
  QVERIFY2(line->text().endsWith(QChar(0x2026)), qPrintable(line->text()));
  // The ellipsis is a single character, so dropping one character leaves the visible part, which
  // must be the unaltered beginning of the message.
  QVERIFY(whole.startsWith(line->text().chopped(1)));
  QCOMPARE(line->toolTip(), whole);

  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);  // the same refusal again
  // Setting the same message again must not replace the full text in the tooltip with the
  // shortened one.
  QCOMPARE(line->toolTip(), whole);
}

void WindowTest::PathBoxOfTheEditorLooksReadOnly() {
  auto form = Open();
  QLineEdit* path = form->Form2->Edit1;
  QVERIFY(path->isReadOnly());
  QCOMPARE(path->palette().color(QPalette::Base), path->palette().color(QPalette::Window));
  // The name box, which can be typed in, is the counter-check: without it the test would also pass
  // in a palette where both colours are the same.
  QVERIFY(form->Form2->Edit2->palette().color(QPalette::Base) !=
          form->Form2->Edit2->palette().color(QPalette::Window));
}

void WindowTest::StartUpErrorIsCentredOnTheShownWindow() {
  system_->WriteFile("tasks/vl_tm.xml", "<VLTaskList><Node check=\"2\"/></VLTaskList>");
  CHashManager hasher;
  // The seal is made for exactly these bytes, so the file passes the seal check and it is the
  // content that is refused. That leads to an error box, whereas a broken seal gives only a status
  // message.
  QVERIFY(velmora::WriteSeal(hasher, system_->TaskListPath(), system_->Key()) ==
          velmora::WriteSealResult::Sealed);
  bool formVisible = false;
  QPoint boxCentre, formCentre;
  BoxSeen seen;
  // Armed before Open, because waiting for the window to become active already runs the event loop
  // and the box may come up there. The positions are taken while the box is still open, before the
  // click closes it.
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    auto* form = qobject_cast<TForm1*>(box->parentWidget());
    formVisible = form && form->isVisible();
    if (form) formCentre = form->frameGeometry().center();
    boxCentre = box->frameGeometry().center();
    seen = {true, box->windowTitle(), box->text(), box->icon()};
    box->button(QMessageBox::Ok)->click();
  });
  auto form = Open();
  // The box may also come up only after Open has returned, so this keeps the event loop running
  // until it has been answered.
  QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 10000);
  QVERIFY(formVisible);
  QCOMPARE(seen.icon, QMessageBox::Critical);
  // manhattanLength adds the horizontal and vertical distance. Up to 2 pixels are allowed, one per
  // axis, since halving an odd width or height rounds.
  QVERIFY2((boxCentre - formCentre).manhattanLength() <= 2,
           qPrintable(QString("box at %1,%2, window at %3,%4")
                          .arg(boxCentre.x()).arg(boxCentre.y())
                          .arg(formCentre.x()).arg(formCentre.y())));
}

// Creates the QApplication that the widgets need and runs the tests. The class is defined in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
