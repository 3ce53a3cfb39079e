// SPDX-License-Identifier: Apache-2.0
// VLTaskManager: the task list editor and service status display, native Win32 window.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/paths.h"
#include "shared/config.h"
#include "taskmanager/command_line.h"
#include "taskmanager/task_manager_session.h"
#include "taskmanager/win32/unit1.h"

namespace {

// A GUI program has no console of its own. The text goes to standard output when the
// caller gave one (redirected to a file or a pipe, or a Unix terminal under Wine), else
// to the console of the command prompt that started the program, else into a message
// box, so --version always reaches the person who asked.
void Print(const std::string& text) {
  const std::string line = text + "\r\n";
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE &&
      WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
    return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
      const BOOL done =
          WriteFile(console, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(console);
      if (done) return;
    }
  }
  MessageBoxA(nullptr, text.c_str(), std::string(velmora::taskmanager::kMainWindowCaption).c_str(),
              MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  if (std::optional<std::string> output = velmora::taskmanager::CommandLineOutput(
          std::vector<std::string_view>(__argv + 1, __argv + __argc))) {
    Print(*output);
    return 0;
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  std::unique_ptr<velmora::platform::Platform> platform = velmora::platform::CreatePlatform();
  velmora::taskmanager::win32::TForm1 form1(
      *platform, velmora::ProgramDirectory(velmora::platform::ModuleFileName()));
  if (!form1.Create(showCommand)) return 1;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (form1.TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
