// SPDX-License-Identifier: Apache-2.0
#pragma once
// The item lists of the schedule boxes, from the stored schedule table: an item's index
// is the stored value.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "shared/schedule.h"

namespace velmora::taskmanager {

namespace detail {
template <std::string_view FrequencyInfo::*Text>
constexpr std::array<std::string_view, kFrequencies.size()> FrequencyItems() {
  std::array<std::string_view, kFrequencies.size()> items{};
  for (std::size_t i = 0; i < kFrequencies.size(); ++i) items[i] = kFrequencies[i].*Text;
  return items;
}
}  // namespace detail

// The main window's read-only description and the editor's box.
inline constexpr auto kMainFrequencyItems = detail::FrequencyItems<&FrequencyInfo::mainText>();
inline constexpr auto kEditorFrequencyItems = detail::FrequencyItems<&FrequencyInfo::editorText>();
inline constexpr const auto& kDayItems = kDayNames;

// "0:00" .. "23:00".
std::vector<std::string> TimeItems();

// The box index that shows a stored value; -1 (no item) for a value outside the list,
// which a list sealed by another tool may carry.
int ItemIndexFor(int value, int itemCount);

}  // namespace velmora::taskmanager
