// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager {

std::vector<std::string> TimeItems() {
  std::vector<std::string> items;
  for (std::size_t hour = 0; hour < kHoursPerDay; ++hour) items.push_back(std::to_string(hour) + ":00");
  return items;
}

int ItemIndexFor(int value, int itemCount) {
  return IsScheduleIndex(value, static_cast<std::size_t>(itemCount)) ? value : -1;
}

}  // namespace velmora::taskmanager
