// SPDX-License-Identifier: Apache-2.0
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

  QGroupBox* GroupBox1;      // the task's fields, captioned by the mode
  QLabel* Label5;            // "Name"
  QLineEdit* Edit2;          // the task's name
  QLabel* Label1;            // "Object list"
  QLineEdit* Edit1;          // the object list's path, set only through OpenDialog1
  QPushButton* Button3;      // browse for the object list
  QPushButton* Button1;      // save the task and close
  QPushButton* Button2;      // cancel
  QFileDialog* OpenDialog1;  // picks the object list

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void FormActivate();             // each showing: the fields for the mode
  void ComboBox1Change(int index);  // a frequency picked: day and time boxes follow
  void Button3Click();              // browse: the chosen file becomes the list's path
  void Button1Click();              // save: validated, else a notification
  void Button2Click();              // cancel: nothing changes

 private:
  void FormCreate();  // once: the editor's starting state
  void ShowEditor();  // widgets := editor state

  TaskEditor editor_;
};

}  // namespace velmora::taskmanager::qt
