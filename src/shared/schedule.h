// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a task's schedule is stored: freq 0..2, date 0 (Monday) .. 6 (Sunday), time 0..23
// (the hour). One table serves the scheduler, the task manager's boxes and the command
// line, so a value means the same everywhere.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ascii.h"

namespace velmora {

// Task kinds by their freq value; any other value never runs.
inline constexpr std::int16_t kFreqAtStart = 0;
inline constexpr std::int16_t kFreqDaily = 1;
inline constexpr std::int16_t kFreqWeekly = 2;

struct FrequencyInfo {
  std::int16_t value;
  std::string_view cliName;     // what `velmora task` takes and prints
  std::string_view mainText;    // the main window's read-only description (lower case)
  std::string_view editorText;  // the editor's box (the periodic ones capitalised)
};

// Indexed by the stored value.
inline constexpr std::array<FrequencyInfo, 3> kFrequencies = {{
    {kFreqAtStart, "start", "on Windows start", "on Windows start"},
    {kFreqDaily, "daily", "everyday", "Everyday"},
    {kFreqWeekly, "weekly", "everyweek", "Everyweek"},
}};

// Indexed by the stored date value.
inline constexpr std::array<std::string_view, 7> kDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

inline constexpr std::size_t kHoursPerDay = 24;

// Whether a stored value names an entry of a table of `count` items.
constexpr bool IsScheduleIndex(int value, std::size_t count) {
  return value >= 0 && static_cast<std::size_t>(value) < count;
}

// Which fields a frequency uses: the hour for the periodic ones, the day for weekly.
constexpr bool FrequencyUsesHour(int freq) { return freq == kFreqDaily || freq == kFreqWeekly; }
constexpr bool FrequencyUsesDay(int freq) { return freq == kFreqWeekly; }

// The stored value of a frequency or day name as the command line spells it, any ASCII case.
constexpr std::optional<std::int16_t> FrequencyFromName(std::string_view name) {
  for (const FrequencyInfo& frequency : kFrequencies)
    if (EqualsIgnoreAsciiCase(frequency.cliName, name)) return frequency.value;
  return std::nullopt;
}
constexpr std::optional<std::int16_t> DayFromName(std::string_view name) {
  for (std::size_t day = 0; day < kDayNames.size(); ++day)
    if (EqualsIgnoreAsciiCase(kDayNames[day], name)) return static_cast<std::int16_t>(day);
  return std::nullopt;
}

}  // namespace velmora
