#pragma once
// TForm1: the main window. It mirrors the TaskManagerSession's list in its widgets,
// reports selection and check changes back, and shows what the session reports.
#include <QWidget>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "taskmanager/main_window.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPixmap;
class QStatusBar;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class QToolButton;

namespace velmora::taskmanager::qt {

class TForm2;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Loads the task list at once (FormCreate), then starts the status timer.
  TForm1(platform::Platform& platform, std::string programDirectory,
         QWidget* parent = nullptr);
  ~TForm1() override;

  TaskManagerSession& Session() { return session_; }
  QString StatusText() const;

  QToolBar* ToolBar1;
  QToolButton* ToolButton11;
  QToolButton* ToolButton6;
  QToolButton* ToolButton2;
  QToolButton* ToolButton5;
  QToolButton* ToolButton3;
  QToolButton* ToolButton1;
  QToolButton* ToolButton4;
  QFrame* Panel1;
  QTableWidget* VirtualStringTree1;
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QGroupBox* GroupBox2;
  QLabel* Label2;
  QComboBox* ComboBox1;
  QLabel* Label3;
  QComboBox* ComboBox2;
  QLabel* Label4;
  QComboBox* ComboBox3;
  QLabel* Label5;
  QStatusBar* StatusBar1;
  QTimer* Timer1;
  TForm2* Form2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void ToolButton11Click();
  void ToolButton6Click();
  void ToolButton2Click();
  void ToolButton5Click();
  void ToolButton3Click();
  void ToolButton1Click();
  void ToolButton4Click();
  void VirtualStringTree1Change();
  void VirtualStringTree1Checked(QTableWidgetItem* item);
  void Edit1MouseMove();
  void Timer1Timer();

 private:
  void FormCreate();
  QToolButton* AddButton(const char* hint, const QPixmap& image, void (TForm1::*handler)());
  QString VirtualStringTree1GetText(std::size_t index) const;
  void ShowEntries();  // the list widget := the session's entries
  void ShowReport(const Report& report);
  void ShowEditor(bool createMode);

  platform::Platform& platform_;
  TaskManagerSession session_;
  QLabel* statusLine_;
  bool showingEntries_ = false;
};

}  // namespace velmora::taskmanager::qt
