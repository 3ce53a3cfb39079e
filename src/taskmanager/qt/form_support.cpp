// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/qt/form_support.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/code_page.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/task_editor.h"
#include "taskmanager/task_manager_session.h"

namespace velmora::taskmanager::qt {

QFont FormFont() {
  QFont font;
  // The forms are laid out for this 8-point face; hosts without it get the nearest
  // sans-serif one at the same size.
  font.setFamilies({"MS Sans Serif", "DejaVu Sans", "Sans Serif"});
  font.setPointSize(8);
  return font;
}

QString ToQt(std::string_view ansi) {
  // fromStdString expects UTF-8, so ANSI bytes passed in directly would garble every character
  // beyond ASCII. FromQt makes the same two steps in reverse.
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

std::string FromQt(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

namespace {

// Runs a modal box on the stack and returns the standard button that closed it. exec() spins a
// nested event loop, so timers and other events still reach the program while the box is open.
int RunBox(QWidget* owner, QMessageBox::Icon icon, std::string_view caption,
           std::string_view text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, ToQt(caption), ToQt(text), buttons, owner);
  box.setDefaultButton(defaultButton);
  return box.exec();
}

}  // namespace

void ShowNotification(QWidget* owner, std::string_view text) {
  RunBox(owner, QMessageBox::Information, kNotificationCaption, text, QMessageBox::Ok,
         QMessageBox::Ok);
}

bool AskNotification(QWidget* owner, std::string_view question) {
  // Any result but Yes counts as a refusal.
  return RunBox(owner, QMessageBox::Information, kNotificationCaption, question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

SaveChangesAnswer AskSaveChanges(QWidget* owner, std::string_view question) {
  switch (RunBox(owner, QMessageBox::Question, kMainWindowCaption, question,
                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
      return SaveChangesAnswer::Yes;
    case QMessageBox::No:
      return SaveChangesAnswer::No;
    // Cancel and any unexpected result land here, so changes are dropped only on an explicit No.
    default:
      return SaveChangesAnswer::Cancel;
  }
}

void ShowError(QWidget* owner, std::string_view text) {
  RunBox(owner, QMessageBox::Critical, kMainWindowCaption, text, QMessageBox::Ok,
         QMessageBox::Ok);
}

QRect Geometry(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

namespace {

// Returns the control with its own type, so a builder can create, place and return it in one
// expression. The rectangle counts from the parent's top left corner, not the form's.
template <class Control>
Control* Placed(Control* control, const Placement& placement) {
  control->setGeometry(Geometry(placement.rect));
  return control;
}

}  // namespace

QLabel* Caption(QWidget* parent, const Placement& placement) {
  return Placed(new QLabel(ToQt(placement.text), parent), placement);
}

QGroupBox* Group(QWidget* parent, const Placement& placement) {
  return Placed(new QGroupBox(ToQt(placement.text), parent), placement);
}

QLineEdit* LineEdit(QWidget* parent, const Placement& placement) {
  return Placed(new QLineEdit(ToQt(placement.text), parent), placement);
}

QPushButton* PushButton(QWidget* parent, const Placement& placement) {
  return Placed(new QPushButton(ToQt(placement.text), parent), placement);
}

void BuildSchedule(QtScheduleControls& controls, QWidget* parent, const ScheduleLayout& layout,
                   std::span<const std::string_view> frequencies) {
  // The group box comes first because it is the parent of the six controls below, and their
  // rectangles are relative to it.
  controls.GroupBox2 = Group(parent, layout.groupBox2);
  controls.Label2 = Caption(controls.GroupBox2, layout.label2);
  controls.ComboBox1 = ItemBox(controls.GroupBox2, frequencies, layout.comboBox1);
  controls.Label3 = Caption(controls.GroupBox2, layout.label3);
  controls.ComboBox2 = ItemBox(controls.GroupBox2, kDayItems, layout.comboBox2);
  controls.Label4 = Caption(controls.GroupBox2, layout.label4);
  controls.ComboBox3 = ItemBox(controls.GroupBox2, TimeItems(), layout.comboBox3);
  // Qt selects the first item when an empty combo box is filled, so the selection can be cleared
  // only after the items are in.
  for (QComboBox* box : {controls.ComboBox1, controls.ComboBox2, controls.ComboBox3})
    box->setCurrentIndex(-1);
}

}  // namespace velmora::taskmanager::qt
