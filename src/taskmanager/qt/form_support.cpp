#include "taskmanager/qt/form_support.h"

#include <QMessageBox>

#include "platform/system.h"
#include "taskmanager/main_window.h"
#include "taskmanager/task_editor.h"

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
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

std::string FromQt(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

namespace {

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
  return RunBox(owner, QMessageBox::Information, kNotificationCaption, question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ShowError(QWidget* owner, std::string_view text) {
  RunBox(owner, QMessageBox::Critical, kMainWindowCaption, text, QMessageBox::Ok,
         QMessageBox::Ok);
}

QLabel* Caption(QWidget* parent, const char* text, const QRect& geometry) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(geometry);
  return label;
}

}  // namespace velmora::taskmanager::qt
