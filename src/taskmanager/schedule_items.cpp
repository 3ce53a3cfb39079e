#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager {

std::vector<std::string> TimeItems() {
  std::vector<std::string> items;
  for (int hour = 0; hour < 24; ++hour) items.push_back(std::to_string(hour) + ":00");
  return items;
}

int ItemIndexFor(int value, int itemCount) {
  return value >= 0 && value < itemCount ? value : -1;
}

}  // namespace velmora::taskmanager
