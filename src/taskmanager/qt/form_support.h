// SPDX-License-Identifier: Apache-2.0
#pragma once
// What both forms share: the window font, text conversion between the ANSI code page
// texts of the task list and Qt's strings, and the program's message boxes.
#include <QComboBox>
#include <QFont>
#include <QString>

#include <span>
#include <string>
#include <string_view>

#include "taskmanager/form_layout.h"
#include "taskmanager/main_form.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmora::taskmanager::qt {

QFont FormFont();

QString ToQt(std::string_view ansi);
std::string FromQt(const QString& text);

// Controls inside `parent`, placed and captioned as the form's layout table says.
QRect Geometry(const Rect& rect);
QLabel* Caption(QWidget* parent, const Placement& placement);
QGroupBox* Group(QWidget* parent, const Placement& placement);
QLineEdit* LineEdit(QWidget* parent, const Placement& placement);
QPushButton* PushButton(QWidget* parent, const Placement& placement);

// A combo box holding `items` (ANSI texts).
template <class Items>
QComboBox* ItemBox(QWidget* parent, const Items& items, const Placement& placement) {
  auto* box = new QComboBox(parent);
  for (const auto& item : items) box->addItem(ToQt(item));
  box->setGeometry(Geometry(placement.rect));
  return box;
}

using QtScheduleControls = ScheduleControls<QGroupBox*, QLabel*, QComboBox*>;

// GroupBox2 with its labelled boxes inside `parent` (the form's GroupBox1); the frequency
// box holds `frequencies`, every box shows no item yet.
void BuildSchedule(QtScheduleControls& controls, QWidget* parent, const ScheduleLayout& layout,
                   std::span<const std::string_view> frequencies);

// "Notification", information icon, OK; modal to `owner`.
void ShowNotification(QWidget* owner, std::string_view text);
// "Notification", information icon, Yes and No (No is the default); true for Yes.
bool AskNotification(QWidget* owner, std::string_view question);
// The unsaved-changes question: the main window's caption, question icon, Yes (the
// default), No and Cancel (also Esc and the close box).
SaveChangesAnswer AskSaveChanges(QWidget* owner, std::string_view question);
// An error that stopped a step: critical icon, OK.
void ShowError(QWidget* owner, std::string_view text);

}  // namespace velmora::taskmanager::qt
