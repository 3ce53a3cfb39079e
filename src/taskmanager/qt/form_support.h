#pragma once
// What both forms share: the window font, text conversion between the ANSI code page
// texts of the task list and Qt's strings, and the program's message boxes.
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QRect>
#include <QString>

#include <string>
#include <string_view>

class QWidget;

namespace velmora::taskmanager::qt {

QFont FormFont();

QString ToQt(std::string_view ansi);
std::string FromQt(const QString& text);

// A label with a fixed text, placed at `geometry` inside `parent`.
QLabel* Caption(QWidget* parent, const char* text, const QRect& geometry);

// A combo box holding `items` (ANSI texts), placed at `geometry` inside `parent`.
template <class Items>
QComboBox* ItemBox(QWidget* parent, const Items& items, const QRect& geometry) {
  auto* box = new QComboBox(parent);
  for (const auto& item : items) box->addItem(ToQt(item));
  box->setGeometry(geometry);
  return box;
}

// "Notification", information icon, OK; modal to `owner`.
void ShowNotification(QWidget* owner, std::string_view text);
// "Notification", information icon, Yes and No (No is the default); true for Yes.
bool AskNotification(QWidget* owner, std::string_view question);
// An error that stopped a step: critical icon, OK.
void ShowError(QWidget* owner, std::string_view text);

}  // namespace velmora::taskmanager::qt
