// SPDX-License-Identifier: Apache-2.0
// VLTaskManager: the task list editor and service status display.
#include <QApplication>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/platform.h"
#include "platform/paths.h"
#include "shared/config.h"
#include "taskmanager/command_line.h"
#include "taskmanager/qt/unit1.h"

int main(int argc, char** argv) {
  velmora::platform::FailWritesBeyondFileSizeLimit();
  // Before QApplication: --version needs no display.
  if (std::optional<std::string> output = velmora::taskmanager::CommandLineOutput(
          std::vector<std::string_view>(argv + 1, argv + argc))) {
    std::cout << *output << '\n';
    return 0;
  }
  QApplication application(argc, argv);
  std::unique_ptr<velmora::platform::Platform> platform = velmora::platform::CreatePlatform();
  velmora::taskmanager::qt::TForm1 form1(
      *platform, velmora::ProgramDirectory(velmora::platform::ModuleFileName()));
  form1.show();
  return application.exec();
}
