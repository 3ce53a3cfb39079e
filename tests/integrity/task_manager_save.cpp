// SPDX-License-Identifier: Apache-2.0
// velmora_integrity_tm_save NAME: what the task manager does when a person adds a task
// and saves, without a window: the session loads the task list at start-up, one active
// task NAME is appended, and the session saves. A list that could not be loaded is never
// overwritten (the overwrite question is answered No). Exit 0 when the list was saved.
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "platform/platform.h"
#include "shared/config.h"
#include "taskmanager/task_manager_session.h"

namespace {

void Show(const velmora::taskmanager::Report& report) {
  if (report.status) std::fprintf(stderr, "status: %s\n", report.status->c_str());
  if (report.error) std::fprintf(stderr, "error: %s\n", report.error->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TASK-NAME\n", argv[0]);
    return 64;
  }
  auto platform = velmora::platform::CreatePlatform();
  velmora::taskmanager::TaskManagerSession session(
      *platform->registry, velmora::ProgramDirectory(velmora::platform::ModuleFileName()));
  const velmora::taskmanager::Report loaded = session.LoadTaskList();
  Show(loaded);
  if (loaded.error) return 2;

  session.Entries().Append({argv[1], "/lists/objects.xml", 0, 0, 0}, true);
  const velmora::taskmanager::Report saved =
      session.SaveTaskList([](const std::string&) { return false; });
  Show(saved);
  return saved.status == "Task list is saved" && !saved.error ? 0 : 1;
}
