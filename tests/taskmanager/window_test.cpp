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
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <memory>

#include "shared/task_list.h"
#include "taskmanager/qt/newtask.h"
#include "taskmanager/qt/unit1.h"
#include "test_system.h"

using velmora::TaskEntry;
using velmora::taskmanager::qt::TForm1;
using velmora::taskmanager::qt::TForm2;
using velmora::testing::ReadBytes;
using velmora::testing::TestSystem;

namespace {

// Runs `act` on the first modal window of type T to appear within ten seconds.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* poll = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!window && clock->elapsed() < 10000) return;
    poll->stop();
    poll->deleteLater();
    if (window) act(window);
  });
  poll->start(20);
}

// Closes whatever modal window is still open after `seconds`, so that a test whose
// dialog never closes fails instead of hanging.
class ModalWatchdog {
 public:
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

void Press(QComboBox* box, Qt::Key key, int times) {
  for (int i = 0; i < times; ++i) QTest::keyClick(box, key);
}

void ClickRow(QTableWidget* list, int row, Qt::KeyboardModifiers modifiers = {}) {
  const QRect cell = list->visualItemRect(list->item(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, cell.center());
}

struct BoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with `button` and records what it showed.
void Answer(BoxSeen& seen, QMessageBox::StandardButton button) {
  WhenModal<QMessageBox>([&seen, button](QMessageBox* box) {
    seen = {true, box->windowTitle(), box->text(), box->icon()};
    box->button(button)->click();
  });
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    system_ = std::make_unique<TestSystem>();
    watchdog_ = std::make_unique<ModalWatchdog>(30);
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

 private:
  std::unique_ptr<TForm1> Open() {
    auto form = std::make_unique<TForm1>(system_->Platform(), system_->ProgramDirectory());
    form->show();
    return form;
  }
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
  QCOMPARE(form->ComboBox1->itemText(2), QString("everyweek"));
  QCOMPARE(form->Form2->ComboBox1->itemText(2), QString("Everyweek"));
  QCOMPARE(form->ComboBox3->count(), 24);

  // The first tick, 2000 ms after start, finds no service installed.
  QCOMPARE(form->Timer1->interval(), 2000);
  QTRY_COMPARE_WITH_TIMEOUT(form->Label5->text(), QString("Service status: not defined"), 10000);
}

void WindowTest::CreateEditSaveAndReloadThroughTheWidgets() {
  const std::string objectList = system_->WriteFile("lists/web.xml", "<VLObjectList/>");
  {
    auto form = Open();
    QString caption, groupCaption, filter, filesTitle;
    bool dayEnabledAtFirst = true;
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
        if (!name) return files->reject();
        QTest::keyClicks(name, QString::fromStdString(objectList));
        QMetaObject::invokeMethod(files, "accept");
      });
      QTest::mouseClick(editor->Button3, Qt::LeftButton);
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
    QCOMPARE(ReadBytes(system_->TaskListPath()),
             velmora::SerializeTaskList({{true, {"Weekly web", objectList, 2, 4, 6}}}));
  }

  auto form = Open();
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
  QTest::mouseClick(form->ToolButton3, Qt::LeftButton);  // Down on the last: to the top
  QCOMPARE(list->item(0, 0)->text(), QString("Three"));
  QVERIFY(list->item(0, 0)->isSelected());
  QTest::keyClick(list, Qt::Key_Space);  // check the current entry
  QCOMPARE(list->item(0, 0)->checkState(), Qt::Checked);
  QTest::mouseClick(form->ToolButton5, Qt::LeftButton);
  QCOMPARE(ReadBytes(system_->TaskListPath()),
           velmora::SerializeTaskList({{true, tasks[2].task}, tasks[0], tasks[1]}));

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
  QCOMPARE(ReadBytes(system_->TaskListPath()), changed);
  QCOMPARE(ReadBytes(system_->SealPath()), seal);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
