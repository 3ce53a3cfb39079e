// VLTaskManager: the task list editor and service status display.
#include <QApplication>

#include "platform/platform.h"
#include "platform/system.h"
#include "shared/config.h"
#include "taskmanager/qt/unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::unique_ptr<velmora::platform::Platform> platform = velmora::platform::CreatePlatform();
  velmora::taskmanager::qt::TForm1 form1(
      *platform, velmora::ProgramDirectory(velmora::platform::ModuleFileName()));
  form1.show();
  return application.exec();
}
