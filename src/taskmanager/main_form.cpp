#include "taskmanager/main_form.h"

#include <optional>
#include <utility>

#include "taskmanager/service_status_display.h"

namespace velmora::taskmanager {

MainForm::MainForm(platform::Platform& platform, std::string programDirectory)
    : platform_(platform), session_(*platform.registry, std::move(programDirectory)) {}

void MainForm::LoadAndShowTaskList() {
  ShowReport(session_.LoadTaskList());
  ShowEntries();
}

void MainForm::ShowEditor(bool createMode) {
  RunEditor(createMode);
  ShowEntries();
}

void MainForm::ToolButton11Click() { ShowEditor(true); }

void MainForm::ToolButton6Click() {
  if (session_.EditTaskOpensEditor()) ShowEditor(false);
}

void MainForm::ToolButton2Click() {
  session_.Entries().DeleteSelected();
  ShowEntries();
}

void MainForm::ToolButton5Click() {
  ShowReport(session_.SaveTaskList([this](const std::string& question) { return Ask(question); }));
}

void MainForm::ToolButton3Click() {
  session_.Entries().MoveFirstSelectedDown();
  ShowEntries();
}

void MainForm::ToolButton1Click() {
  session_.Entries().MoveFirstSelectedUp();
  ShowEntries();
}

void MainForm::ToolButton4Click() { CloseForm(); }

void MainForm::Timer1Timer() {
  if (std::optional<std::string> line = QueryServiceStatusLine(*platform_.services))
    ShowServiceStatus(*line);
}

}  // namespace velmora::taskmanager
