#pragma once
// The item lists of the schedule boxes. An item's index is the stored value: freq 0..2,
// date 0 (Monday)..6 (Sunday), time 0..23 (the hour).
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::taskmanager {

// The main window's read-only description spells the frequencies in lower case, the
// editor capitalises the two periodic ones.
inline constexpr std::array<std::string_view, 3> kMainFrequencyItems = {
    "on Windows start", "everyday", "everyweek"};
inline constexpr std::array<std::string_view, 3> kEditorFrequencyItems = {
    "on Windows start", "Everyday", "Everyweek"};
inline constexpr std::array<std::string_view, 7> kDayItems = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

inline constexpr int kFrequencyAtStart = 0;
inline constexpr int kFrequencyDaily = 1;
inline constexpr int kFrequencyWeekly = 2;

// "0:00" .. "23:00".
std::vector<std::string> TimeItems();

// The box index that shows a stored value; -1 (no item) for a value outside the list,
// which a list sealed by another tool may carry.
int ItemIndexFor(int value, int itemCount);

}  // namespace velmora::taskmanager
