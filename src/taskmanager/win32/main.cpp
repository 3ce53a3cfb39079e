// VLTaskManager: the task list editor and service status display, native Win32 window.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "platform/platform.h"
#include "platform/system.h"
#include "shared/config.h"
#include "taskmanager/win32/unit1.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  std::unique_ptr<velmora::platform::Platform> platform = velmora::platform::CreatePlatform();
  velmora::taskmanager::win32::TForm1 form1(
      *platform, velmora::ProgramDirectory(velmora::platform::ModuleFileName()));
  if (!form1.Create(showCommand)) return 1;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
