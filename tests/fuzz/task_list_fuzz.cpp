// SPDX-License-Identifier: Apache-2.0
// Both task list readers on any bytes. Whatever the task manager reads, it writes back so
// that it reads the same entries again, and the service reads from that file exactly the
// checked tasks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "shared/task_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)velmora::ParseTaskListForService(bytes);
  const auto entries = velmora::ParseTaskListForDesktop(bytes);
  if (!entries) return 0;

  const std::string written = velmora::SerializeTaskList(*entries);
  const auto reread = velmora::ParseTaskListForDesktop(written);
  VELMORA_FUZZ_CHECK(reread.has_value());
  VELMORA_FUZZ_CHECK(*reread == *entries);

  std::vector<velmora::vtvtask> checked;
  for (const velmora::TaskEntry& entry : *entries)
    if (entry.checked) checked.push_back(entry.task);
  const auto serviceTasks = velmora::ParseTaskListForService(written);
  VELMORA_FUZZ_CHECK(serviceTasks.has_value());
  VELMORA_FUZZ_CHECK(*serviceTasks == checked);
  return 0;
}
