#pragma once
// TForm2: the modal task editor. Created once beside the main window and reused; every
// decision is the TaskEditor's, this class only mirrors it in widgets.
#include <QDialog>

#include "taskmanager/form_layout.h"
#include "taskmanager/task_editor.h"

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace velmora::taskmanager::qt {

class TForm2 : public QDialog, public ScheduleControls<QGroupBox*, QLabel*, QComboBox*> {
  Q_OBJECT

 public:
  TForm2(TaskEntries& list, QWidget* parent);

  // The main window sets CreateMode here before showing the dialog.
  TaskEditor& Editor() { return editor_; }

  QGroupBox* GroupBox1;
  QLabel* Label5;
  QLineEdit* Edit2;
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button3;
  QPushButton* Button1;
  QPushButton* Button2;
  QFileDialog* OpenDialog1;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void FormActivate();
  void ComboBox1Change(int index);
  void Button3Click();
  void Button1Click();
  void Button2Click();

 private:
  void FormCreate();
  void ShowEditor();  // widgets := editor state

  TaskEditor editor_;
};

}  // namespace velmora::taskmanager::qt
