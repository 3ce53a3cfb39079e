// SPDX-License-Identifier: Apache-2.0
#pragma once
// When a task is due. A tick looks at the window from the end of the previous tick to
// the moment the task is examined; both ends are inclusive and carry their date, so a
// window that crosses midnight covers the end of one day and the start of the next.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "shared/schedule.h"
#include "shared/task_list.h"

namespace velmora {

// The time of day of an hour index, as a fraction of a day. Most hours lie a fraction of
// a second after the full hour; those are the values compared. Outside 0..23: 0.0.
double HourToTime(std::int16_t hour);

// A local moment: a day number (consecutive across month and year ends), the time of day
// as a fraction of a day to the millisecond, and the weekday, 0 = Monday .. 6 = Sunday.
struct TickMoment {
  std::int64_t day = 0;
  double timeOfDay = 0.0;
  int weekday = 0;
  bool operator==(const TickMoment&) const = default;
};

// The weekday index of the clock's day of the week (0 = Sunday .. 6 = Saturday).
int WeekdayIndex(int dayOfWeek);
TickMoment ToTickMoment(const platform::LocalTime& time);

// The tag of a due task's start line, or nullopt when the task is not due.
//  - at start: due without a test (the caller offers such tasks only in the first tick);
//  - daily: due when some day's HourToTime(time) lies in [previous, now];
//  - weekly: the same, for a day whose weekday is `date`.
// Without a previous tick the window starts at 0.0 today. A window that runs backwards
// (the clock was set back) holds nothing; a window longer than a day still runs a task
// once.
std::optional<std::string_view> DueTag(const vtvtask& task,
                                       const std::optional<TickMoment>& previous,
                                       const TickMoment& now);

// Where the next tick's window starts, given this tick's closing moment: there, except
// after the clock was set back within the same day (a DST fall-back, a corrected clock);
// then the window keeps starting at the later moment until the clock passes it again,
// so the repeated stretch of the day runs nothing twice. A clock set back into an earlier
// day starts afresh from the closing moment.
TickMoment NextWindowStart(const std::optional<TickMoment>& previous, const TickMoment& closing);

// Start-line tags, Windows-1251 bytes on every platform.
inline constexpr std::string_view kDailyTag = "[\xE5\xE6\xE5\xE4\xED\xE5\xE2\xED\xEE\xE5]";
inline constexpr std::string_view kWeeklyTag =
    "[\xE5\xE6\xE5\xED\xE5\xE4\xE5\xEB\xFC\xED\xEE\xE5]";
inline constexpr std::string_view kTaskStartText = "\xD1\xF2\xE0\xF0\xF2 \xE7\xE0\xE4\xE0\xED\xE8\xFF ";

}  // namespace velmora
