// SPDX-License-Identifier: Apache-2.0
// The due decision of the tick, driven with explicit moments: the hour table, the window
// within a day, across midnight, backwards, and a year of simulated ticks.
#include "service/scheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace velmora {
namespace {

// Fills the LocalTime by position. The caller supplies dayOfWeek in the clock's numbering, where
// Sunday is 0, and nothing here compares it with the date.
platform::LocalTime At(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int dayOfWeek) {
  return {year, month, day, hour, minute, second, millisecond, dayOfWeek};
}

// 2010-01-04 was a Monday (clock day of week 1).
TickMoment Monday(int hour, int minute, int second, int millisecond = 0) {
  return ToTickMoment(At(2010, 1, 4, hour, minute, second, millisecond, 1));
}

// Shifts the day and the weekday by `days`, which may be negative. The time of day comes from
// `timeOfDay` alone; the one in `moment` is dropped.
TickMoment DaysLater(TickMoment moment, int days, double timeOfDay) {
  moment.day += days;
  moment.timeOfDay = timeOfDay;
  // In C++ the remainder keeps the sign, so the second step brings negative results back into
  // 0..6: Monday (0) one day back gives -1, then 6, which is Sunday.
  moment.weekday = ((moment.weekday + days) % 7 + 7) % 7;
  return moment;
}

// The parameters come as freq, time, date, but the braces fill freq, date, time. Task(2, 9, 1) is
// therefore weekly at hour 9 on date 1, a Tuesday.
vtvtask Task(std::int16_t freq, std::int16_t time, std::int16_t date = 0) {
  return {"T", "/lists/t.xml", freq, date, time};
}

// Windows-1251 of a UTF-8 text made of ASCII and the Cyrillic letters А..я, whose code
// points U+0410..U+044F sit at 0xC0..0xFF in that code page.
std::string Cp1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    // Joins a two-byte UTF-8 sequence and steps over its second byte. А is D0 90: (0x10 << 6) |
    // 0x10 = 0x410, and 0x410 - 0x350 = 0xC0. Longer sequences do not fit this formula, nor does ё
    // (U+0451), which lies outside the range.
    const unsigned codePoint = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    out += static_cast<char>(codePoint - 0x350);
  }
  return out;
}

TEST(SchedulerTexts, CyrillicTextsAreWindows1251) {
  EXPECT_EQ(kTaskStartText, Cp1251("Старт задания "));
  EXPECT_EQ(kDailyTag, Cp1251("[ежедневное]"));
  EXPECT_EQ(kWeeklyTag, Cp1251("[еженедельное]"));
}

// The comparison is exact, so the table has to hold these five-decimal values; a computed hour /
// 24.0 would differ for hours such as 1 and fail.
TEST(HourToTime, ExactTableValuesAndZeroOutsideTheDay) {
  const double expected[24] = {0.0,     0.04167, 0.08334, 0.12501, 0.16667, 0.20834,
                               0.25,    0.29167, 0.33334, 0.375,   0.41667, 0.45834,
                               0.5,     0.54167, 0.58334, 0.625,   0.66667, 0.70834,
                               0.75,    0.79167, 0.83334, 0.875,   0.91667, 0.95834};
  for (std::int16_t hour = 0; hour < 24; ++hour) EXPECT_EQ(HourToTime(hour), expected[hour]) << hour;
  // Hours outside 0..23 give 0.0, the same value as midnight, so a task with such an hour is
  // treated as one for hour 0.
  for (std::int16_t hour : {24, -1, 100, INT16_MIN, INT16_MAX}) EXPECT_EQ(HourToTime(hour), 0.0) << hour;
}

TEST(ToTickMoment, MillisecondTimeOfDayWeekdayAndConsecutiveDays) {
  // 0.04167 of a day is 3600288 ms, which is 288 ms past one o'clock. The rounded table value
  // moves the due moment of hour 1 by that much, and the next line shows that one millisecond less
  // is still before it.
  EXPECT_EQ(Monday(1, 0, 0, 288).timeOfDay, HourToTime(1));  // 01:00:00.288 is the table value
  EXPECT_LT(Monday(1, 0, 0, 287).timeOfDay, HourToTime(1));
  EXPECT_EQ(Monday(12, 0, 0).timeOfDay, 0.5);
  EXPECT_EQ(Monday(0, 0, 0).weekday, 0);
  EXPECT_EQ(ToTickMoment(At(2010, 1, 10, 0, 0, 0, 0, 0)).weekday, 6);  // Sunday

  // Neighbouring dates over the end of a year, of February and of April. The day numbers must
  // differ by exactly one, in leap year 2024 through the 29th and in 2023 and 2100 straight from
  // the 28th to March 1.
  struct Pair { platform::LocalTime before, after; };
  const Pair pairs[] = {
      {At(2009, 12, 31, 0, 0, 0, 0, 4), At(2010, 1, 1, 0, 0, 0, 0, 5)},
      {At(2024, 2, 28, 0, 0, 0, 0, 3), At(2024, 2, 29, 0, 0, 0, 0, 4)},
      {At(2024, 2, 29, 0, 0, 0, 0, 4), At(2024, 3, 1, 0, 0, 0, 0, 5)},
      {At(2023, 2, 28, 0, 0, 0, 0, 2), At(2023, 3, 1, 0, 0, 0, 0, 3)},
      {At(2100, 2, 28, 0, 0, 0, 0, 0), At(2100, 3, 1, 0, 0, 0, 0, 1)},
      {At(2026, 4, 30, 0, 0, 0, 0, 4), At(2026, 5, 1, 0, 0, 0, 0, 5)},
  };
  for (const Pair& pair : pairs)
    EXPECT_EQ(ToTickMoment(pair.after).day, ToTickMoment(pair.before).day + 1) << pair.after.year;
}

// One row of the due tables. An empty `previous` stands for the first tick, and an empty `tag`
// means that the task is not due.
struct DueCase {
  const char* what;
  vtvtask task;
  std::optional<TickMoment> previous;
  TickMoment now;
  std::optional<std::string_view> tag;
};

// The rows fix both ends of the window as belonging to it: hour 6 is due when `now` is exactly
// 0.25 and also when `previous` is. On a first tick the window reaches back to midnight, so at
// 08:00:03 hour 3 is due and hour 20 is not. A `now` earlier than `previous` on the same day makes
// nothing due.
TEST(DueTag, WithinOneDay) {
  const std::optional<std::string_view> none;
  const DueCase cases[] = {
      {"daily 6 at 06:00:00.000", Task(1, 6), Monday(5, 59, 59, 999), Monday(6, 0, 0), kDailyTag},
      {"daily 6 again in the next tick", Task(1, 6), Monday(6, 0, 0, 1), Monday(6, 0, 3), none},
      {"daily 6 when the previous tick closed at 06:00:00.000 exactly", Task(1, 6), Monday(6, 0, 0),
       Monday(6, 0, 3), kDailyTag},
      {"daily 1 at 01:00:00.100", Task(1, 1), Monday(0, 59, 57), Monday(1, 0, 0, 100), none},
      {"daily 1 in the tick after", Task(1, 1), Monday(1, 0, 0, 100), Monday(1, 0, 3, 100), kDailyTag},
      {"daily 3, first tick at 08:00:03", Task(1, 3), std::nullopt, Monday(8, 0, 3), kDailyTag},
      {"daily 20, first tick at 08:00:03", Task(1, 20), std::nullopt, Monday(8, 0, 3), none},
      {"daily 20 at 20:00:01", Task(1, 20), Monday(19, 59, 58), Monday(20, 0, 1), kDailyTag},
      {"daily 0, first tick", Task(1, 0), std::nullopt, Monday(8, 0, 3), kDailyTag},
      {"weekly Monday on a Monday", Task(2, 9, 0), Monday(8, 59, 59), Monday(9, 0, 2), kWeeklyTag},
      {"weekly Tuesday on a Monday", Task(2, 9, 1), Monday(8, 59, 59), Monday(9, 0, 2), none},
      {"weekly Sunday on a Sunday", Task(2, 9, 6), DaysLater(Monday(8, 59, 59), 6, 0.37),
       DaysLater(Monday(9, 0, 2), 6, 0.376), kWeeklyTag},
      {"weekly with date 7", Task(2, 9, 7), std::nullopt, Monday(23, 0, 0), none},
      {"freq 3", Task(3, 9), std::nullopt, Monday(23, 0, 0), none},
      {"freq -1", Task(-1, 9), std::nullopt, Monday(23, 0, 0), none},
      {"hour 24 is hour 0", Task(1, 24), std::nullopt, Monday(0, 0, 2), kDailyTag},
      {"hour -1 is hour 0", Task(1, -1), std::nullopt, Monday(0, 0, 2), kDailyTag},
      {"at start, no test", Task(0, 23), Monday(10, 0, 0), Monday(10, 0, 3), kDailyTag},
      {"clock set back within the day", Task(1, 9), Monday(10, 0, 0), Monday(9, 0, 1), none},
      {"fall-back hour repeated", Task(1, 2), Monday(2, 59, 59), Monday(2, 0, 2), none},
      {"spring-forward hour skipped", Task(1, 2), Monday(1, 59, 59), Monday(3, 0, 2), kDailyTag},
  };
  for (const DueCase& c : cases) EXPECT_EQ(DueTag(c.task, c.previous, c.now), c.tag) << c.what;
}

TEST(DueTag, AcrossMidnightAndOverLongWindows) {
  const std::optional<std::string_view> none;
  const TickMoment lateMonday = Monday(23, 59, 59);
  // The time of day is passed again because DaysLater does not keep the one of its first argument.
  const TickMoment earlyTuesday = DaysLater(Monday(0, 0, 2), 1, Monday(0, 0, 2).timeOfDay);
  const TickMoment beforeElevenMonday = Monday(23, 0, 0);
  const TickMoment thursday = DaysLater(Monday(12, 0, 0), 3, 0.5);
  // A window over midnight is made of the rest of the old day, the whole days between and the new
  // day up to `now`. A weekly task has to match the weekday of the part that holds its hour:
  // Monday 23:00 to Tuesday 00:00:02 contains hour 23 of Monday but not of Tuesday.
  const DueCase cases[] = {
      {"daily 0 at 00:00:02", Task(1, 0), lateMonday, earlyTuesday, kDailyTag},
      {"weekly Tuesday 0 at 00:00:02 Tuesday", Task(2, 0, 1), lateMonday, earlyTuesday, kWeeklyTag},
      {"weekly Monday 0 at 00:00:02 Tuesday", Task(2, 0, 0), lateMonday, earlyTuesday, none},
      {"daily 23 already done on Monday", Task(1, 23), lateMonday, earlyTuesday, none},
      {"daily 23 in the old day's end", Task(1, 23), beforeElevenMonday, earlyTuesday, kDailyTag},
      {"weekly Monday 23 in the old day's end", Task(2, 23, 0), beforeElevenMonday, earlyTuesday,
       kWeeklyTag},
      {"weekly Tuesday 23 not yet on Tuesday", Task(2, 23, 1), beforeElevenMonday, earlyTuesday, none},
      {"three days: daily runs", Task(1, 20), Monday(12, 0, 0), thursday, kDailyTag},
      {"three days: Wednesday inside", Task(2, 20, 2), Monday(12, 0, 0), thursday, kWeeklyTag},
      {"three days: Friday outside", Task(2, 20, 4), Monday(12, 0, 0), thursday, none},
      {"three weeks: any weekday", Task(2, 5, 4), Monday(12, 0, 0), DaysLater(Monday(0, 0, 0), 21, 0.1),
       kWeeklyTag},
      {"clock set back into the day before", Task(1, 23), Monday(0, 10, 0),
       DaysLater(Monday(0, 0, 0), -1, 0.99), none},
  };
  for (const DueCase& c : cases) EXPECT_EQ(DueTag(c.task, c.previous, c.now), c.tag) << c.what;
}

// The result becomes `previous` of the next tick. After a step back from 10:00 to 9:00 the window
// start stays at 10:00, so the hours in between do not come due a second time.
TEST(NextWindowStart, HoldsTheLaterMomentOnlyWhileTheClockIsBackWithinTheDay) {
  const TickMoment ten = Monday(10, 0, 0);
  EXPECT_EQ(NextWindowStart(std::nullopt, ten), ten);
  EXPECT_EQ(NextWindowStart(Monday(9, 0, 0), ten), ten);
  EXPECT_EQ(NextWindowStart(ten, Monday(9, 0, 0)), ten);  // set back: held
  const TickMoment dayBefore = DaysLater(ten, -1, 0.9);
  EXPECT_EQ(NextWindowStart(ten, dayBefore), dayBefore);  // another day: afresh
}

// A year of ticks 3 to 6 seconds apart, each examining the tasks and closing at once
// (time spent between a task's examination and the tick's close is outside every window,
// as it must be for a task examined before its hour), with one spring-forward (02:00 to 03:00) and one fall-back (03:00 to 02:00:00.100,
// just before hour 2's time): every daily task runs once every day, every weekly task
// once on its weekday.
TEST(DueTag, AYearOfTicksRunsDailyTasksDailyAndWeeklyTasksWeekly) {
  const vtvtask tasks[] = {Task(1, 0), Task(1, 2), Task(1, 6), Task(1, 23),
                           Task(2, 0, 0), Task(2, 2, 6), Task(2, 23, 6), Task(2, 12, 3)};
  constexpr int kTasks = sizeof tasks / sizeof tasks[0];
  constexpr std::int64_t kDays = 366;
  constexpr std::int64_t kMsPerDay = 86400000, kMsPerHour = 3600000;
  // Counted from January 1 as day 0. Day 300 is a Sunday (300 % 7 = 6), so the repeated hour also
  // meets the weekly task of Sunday at hour 2.
  constexpr std::int64_t kSpringDay = 88, kFallDay = 300;

  std::map<std::pair<int, std::int64_t>, int> runs;  // (task, day) -> runs
  // The fixed seed gives the same gaps on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(20240101);
  std::uniform_int_distribution<std::int64_t> gap(3000, 6000);

  const TickMoment first = ToTickMoment(At(2024, 1, 1, 0, 0, 1, 0, 1));  // a Monday
  std::optional<TickMoment> previous;
  std::int64_t day = 0, ms = 1000;
  bool fellBack = false;
  // Reads `day` and `ms` by reference. Both change only after the window is closed, so the tasks
  // of one tick and its close see the same moment.
  auto moment = [&] {
    return TickMoment{first.day + day, static_cast<double>(ms) / kMsPerDay,
                      static_cast<int>((first.weekday + day) % 7)};
  };
  while (day < kDays) {
    for (int t = 0; t < kTasks; ++t)
      if (DueTag(tasks[t], previous, moment())) ++runs[{t, day}];
    previous = NextWindowStart(previous, moment());
    ms += gap(random);
    // Skips the missing hour: 02:00:01 becomes 03:00:01, and the next window spans hour 2, whose
    // tasks must still run.
    if (day == kSpringDay && ms >= 2 * kMsPerHour && ms < 3 * kMsPerHour) ms += kMsPerHour;
    // `fellBack` limits the step to one. Without it the clock would return to 02:00 whenever it
    // reached 03:00, and the loop would not end.
    if (day == kFallDay && !fellBack && ms >= 3 * kMsPerHour) {
      // The table time of hour 2 is 0.08334 of a day, or 02:00:00.576, so the clock passes it a
      // second time from here. The window start held by NextWindowStart keeps the tasks from
      // running twice.
      ms = 2 * kMsPerHour + 100;
      fellBack = true;
    }
    if (ms >= kMsPerDay) {
      ms -= kMsPerDay;
      ++day;
    }
  }

  for (int t = 0; t < kTasks; ++t)
    for (std::int64_t d = 0; d < kDays; ++d) {
      // A pair without an entry had no run and counts as 0, so missing runs are found as well as
      // double ones.
      const int count = runs.contains({t, d}) ? runs.at({t, d}) : 0;
      const bool expected = tasks[t].freq == 1 || (first.weekday + d) % 7 == tasks[t].date;
      ASSERT_EQ(count, expected ? 1 : 0) << "task " << t << " day " << d;
    }
}

}  // namespace
}  // namespace velmora
