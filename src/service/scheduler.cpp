// SPDX-License-Identifier: Apache-2.0
#include "service/scheduler.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

// The exact decimal values of the hour table; the slight excess over h/24 of most hours
// is what stored schedules have always been compared against.
constexpr std::array<double, 24> kHourTimes = {
    0.0,     0.04167, 0.08334, 0.12501, 0.16667, 0.20834, 0.25,    0.29167,
    0.33334, 0.375,   0.41667, 0.45834, 0.5,     0.54167, 0.58334, 0.625,
    0.66667, 0.70834, 0.75,    0.79167, 0.83334, 0.875,   0.91667, 0.95834};

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr int kDaysPerWeek = 7;

// Days since 1970-01-01 in the proleptic Gregorian calendar, counted from March so that
// the leap day falls at the end of the counted year.
std::int64_t DayNumber(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsBefore(const TickMoment& a, const TickMoment& b) {
  return a.day < b.day || (a.day == b.day && a.timeOfDay < b.timeOfDay);
}

}  // namespace

double HourToTime(std::int16_t hour) {
  if (hour < 0 || hour >= static_cast<std::int16_t>(kHourTimes.size())) return 0.0;
  return kHourTimes[static_cast<std::size_t>(hour)];
}

int WeekdayIndex(int dayOfWeek) {
  // The clock counts Sunday as 0; tasks count Monday as 0.
  return (dayOfWeek + 6) % kDaysPerWeek;
}

TickMoment ToTickMoment(const platform::LocalTime& time) {
  const double milliseconds = time.hour * 3600000.0 + time.minute * 60000.0 +
                              time.second * 1000.0 + time.millisecond;
  return {DayNumber(time.year, time.month, time.day), milliseconds / kMillisecondsPerDay,
          WeekdayIndex(time.dayOfWeek)};
}

std::optional<std::string_view> DueTag(const vtvtask& task,
                                       const std::optional<TickMoment>& previous,
                                       const TickMoment& now) {
  if (task.freq == kFreqAtStart) return kDailyTag;
  if (task.freq != kFreqDaily && task.freq != kFreqWeekly) return std::nullopt;

  // A window that runs backwards (the clock was set back) holds no day's time.
  const TickMoment start = previous.value_or(TickMoment{now.day, 0.0, now.weekday});

  const double hourTime = HourToTime(task.time);
  // Every weekday occurs within the last week, so older days of a long window add nothing.
  for (std::int64_t day = std::max(start.day, now.day - kDaysPerWeek); day <= now.day; ++day) {
    if (day == start.day && hourTime < start.timeOfDay) continue;
    if (day == now.day && hourTime > now.timeOfDay) continue;
    if (task.freq == kFreqDaily) return kDailyTag;
    const auto daysBack = static_cast<int>(now.day - day);
    const int weekday = ((now.weekday - daysBack) % kDaysPerWeek + kDaysPerWeek) % kDaysPerWeek;
    if (weekday == task.date) return kWeeklyTag;
  }
  return std::nullopt;
}

TickMoment NextWindowStart(const std::optional<TickMoment>& previous, const TickMoment& closing) {
  if (previous && previous->day == closing.day && IsBefore(closing, *previous)) return *previous;
  return closing;
}

}  // namespace velmora
