// SPDX-License-Identifier: Apache-2.0
#pragma once
// TForm1: the main window. It mirrors the TaskManagerSession's list in its widgets,
// reports selection and check changes back, and shows what the session reports; the
// toolbar and timer handlers are MainForm's.
#include <QWidget>

#include <string>

#include "taskmanager/form_layout.h"
#include "taskmanager/main_form.h"

class QCloseEvent;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class QToolButton;

namespace velmora::taskmanager::qt {

class TForm2;

class TForm1 : public QWidget,
               public MainForm,
               public ToolButtons<QToolButton*>,
               public ScheduleControls<QGroupBox*, QLabel*, QComboBox*> {
  Q_OBJECT

 public:
  // Loads the task list at once (FormCreate), then starts the status timer.
  TForm1(platform::Platform& platform, std::string programDirectory,
         QWidget* parent = nullptr);
  ~TForm1() override;

  // The whole status message; the status line shows it cut to its width, ending in "…",
  // with the whole text as its tooltip.
  QString StatusText() const;

  QToolBar* ToolBar1;
  QFrame* Panel1;                    // holds the task list
  QTableWidget* VirtualStringTree1;  // the tasks, with their check boxes
  QGroupBox* GroupBox1;              // the selected task's description
  QLabel* Label1;                    // "Object list"
  QLineEdit* Edit1;                  // the selected task's object list, read-only
  QLabel* Label5;                    // the service status line
  QStatusBar* StatusBar1;            // what the last action did
  QTimer* Timer1;                    // the status timer, every 2 s
  TForm2* Form2;                     // the task editor

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void VirtualStringTree1Change();  // the selection changed: the description follows
  void VirtualStringTree1Checked(QTableWidgetItem* item);
  void Edit1MouseMove();  // the whole path as the field's tooltip

 private:
  void BuildToolBar();
  void BuildList(int panelHeight);
  void BuildDescription();
  void BuildStatusBar();
  void BuildTimer();

  void FormCreate();  // loads the task list and shows it
  QString VirtualStringTree1GetText(std::size_t index) const;  // an entry's shown text: the task's name

  void ShowEntries() override;
  void ShowStatus(const std::string& line) override;
  void ShowError(const std::string& text) override;
  void ShowCaption(const std::string& caption) override;
  void ShowDescription(const Description& shown) override;
  void RunEditor(bool createMode) override;
  bool Ask(const std::string& question) override;
  SaveChangesAnswer AskSaveChanges(const std::string& question) override;
  void CloseForm() override;
  void ShowServiceStatus(const std::string& line) override;
  void ElideStatusLine();  // the status line := statusText_, cut to fit

  QLabel* statusLine_;
  QString statusText_;
  bool showingEntries_ = false;
  bool shown_ = false;
};

}  // namespace velmora::taskmanager::qt
