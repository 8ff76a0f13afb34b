// Duration texts, the report period and the common header.

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/Clock.h"

namespace kavus {
namespace {

using test::Local;

// Pins the exact texts that reports build from durations and dates. The duration tables are plain
// pairs of input and output, while the period tests send a start and an end through CheckPeriods,
// which has NormalizeReportPeriod change them in place. The header tests fix the clock first,
// because the creation time opens the header, and pass bounds already widened to whole days. The
// Berlin test must set its time zone before it calls Local.
TEST(DurationTexts, SecondsAndMinutesTables) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        const char* hm;
        const char* hmAndMinutes;
    };
    // Seconds are rounded to whole minutes before the split into hours. So 3569 s gives 59 minutes
    // and "59;", while 3570 s gives 60 and "1:0;". The hour part is left out below one hour, and
    // minutes are not padded with a zero.
    const Case seconds[] = {
        {"0 s", 0, "0;", "0;0;"},
        {"29 s", 29, "0;", "0;0;"},
        {"30 s", 30, "1;", "1;1;"},
        {"59 min 29 s", 59 * 60 + 29, "59;", "59;59;"},
        {"59 min 30 s", 59 * 60 + 30, "1:0;", "1:0;60;"},
        {"1 h 5 min", 3900, "1:5;", "1:5;65;"},
        {"25 h 1 min 1 s", 25 * 3600 + 61, "25:1;", "25:1;1501;"},
    };
    for (const Case& c : seconds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatSecondsAsHM(c.seconds), c.hm);
        EXPECT_EQ(FormatSecondsAsHMAndMinutes(c.seconds), c.hmAndMinutes);
    }
    // The same struct is used again, but its seconds field holds minutes here, so there is no
    // rounding.
    const Case minutes[] = {
        {"0 min", 0, "0;", "0;0;"},
        {"59 min", 59, "59;", "59;59;"},
        {"60 min", 60, "1:0;", "1:0;60;"},
        {"65 min", 65, "1:5;", "1:5;65;"},
    };
    for (const Case& c : minutes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatMinutesAsHM(c.seconds), c.hm);
        EXPECT_EQ(FormatMinutesAsHMAndMinutes(c.seconds), c.hmAndMinutes);
    }
}

TEST(DurationTexts, RoundToMinutesRoundsHalfUp) {
    // 89 s is 1 min 29 s and stays at 1, 90 s is exactly half-way and goes up to 2.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0},  {29, 0}, {30, 1},
                                                           {89, 1}, {90, 2}, {3599, 60}};
    for (const auto& [s, m] : cases) {
        SCOPED_TRACE(s);
        EXPECT_EQ(RoundToMinutes(s), m);
    }
}

struct PeriodCase {
    const char* name;
    TimeValue start, end;        // as the dialog hands them over
    TimeValue wantFrom, wantTo;  // normalised
};

void CheckPeriods(const std::vector<PeriodCase>& cases) {
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The function overwrites both arguments, so it gets copies and the case table stays
        // const.
        TimeValue from = c.start, to = c.end;
        NormalizeReportPeriod(from, to);
        EXPECT_EQ(from, c.wantFrom);
        EXPECT_EQ(to, c.wantTo);
    }
}

TEST(ReportPeriod, WidensToWholeLocalDays) {
    // Each bound is widened within its own day and the two are not swapped. A start at 14:00 and
    // an end at 09:00 of one day become a proper period, but 9 March to 2 March stays reversed.
    CheckPeriods({
        {"same day, end before start", Local(2024, 3, 5, 14), Local(2024, 3, 5, 9), Local(2024, 3, 5),
         Local(2024, 3, 5, 23, 59, 59)},
        {"midnight and last second stay", Local(2024, 3, 1), Local(2024, 3, 5, 23, 59, 59), Local(2024, 3, 1),
         Local(2024, 3, 5, 23, 59, 59)},
        {"end before start stays so", Local(2024, 3, 9, 8), Local(2024, 3, 2, 8), Local(2024, 3, 9),
         Local(2024, 3, 2, 23, 59, 59)},
    });
}

// On the days the clocks change, taking the time of day off the instant
// lands an hour away from midnight; the bounds must be the real ones.
TEST(ReportPeriod, DaylightSavingDaysInBerlin) {
    test::ScopedZone zone("Europe/Berlin");
    // 31 March 2024: 02:00 CET becomes 03:00 CEST; the day has 23 hours.
    const TimeValue march31 = 1711839600;  // 2024-03-31 00:00 CET = 2024-03-30 23:00 UTC
    const TimeValue april1 = 1711922400;   // 2024-04-01 00:00 CEST = 2024-03-31 22:00 UTC
    // 27 October 2024: 03:00 CEST becomes 02:00 CET; the day has 25 hours.
    const TimeValue october27 = 1729980000;  // 2024-10-27 00:00 CEST = 2024-10-26 22:00 UTC
    // 90000 seconds after the midnight before, which is 25 hours; the March pair is 82800 apart,
    // which is 23.
    const TimeValue october28 = 1730070000;  // 2024-10-28 00:00 CET = 2024-10-27 23:00 UTC
    // Stops the test here if the zone's rules are not in force, since the period checks below
    // would then fail for a misleading reason.
    ASSERT_EQ(Local(2024, 3, 31), march31);
    ASSERT_EQ(Local(2024, 10, 27), october27);
    // The end is the next midnight less one second. Adding 86399 to the midnight of 31 March would
    // give 00:59:59 on 1 April, and on 27 October it would stop at 22:59:59.
    CheckPeriods({
        {"31 March, afternoon", Local(2024, 3, 31, 14), Local(2024, 3, 31, 14), march31, april1 - 1},
        {"31 March, before the change", Local(2024, 3, 31, 1, 30), Local(2024, 3, 31, 1, 30), march31,
         april1 - 1},
        {"27 October, afternoon", Local(2024, 10, 27, 14), Local(2024, 10, 27, 14), october27, october28 - 1},
        {"27 October, before the change", Local(2024, 10, 27, 1), Local(2024, 10, 27, 1), october27,
         october28 - 1},
    });

    FixedClock clock(Local(2024, 10, 27, 12));
    ScopedClock use(clock);
    // A day of 25 hours still counts as one date, so the line has the form for a single day.
    EXPECT_EQ(FormatReportHeader("T", october27, october28 - 1),
              "27/10/2024 12:00\r\n\r\n;T;\r\n\r\n;за 27/10/2024;\r\n\r\n"_w);
}

TEST(ReportHeader, CreationTimeTitleAndPeriodLine) {
    // The 41 seconds do not show up, as the header gives the time to the minute.
    FixedClock clock(Local(2024, 3, 5, 14, 22, 41));
    ScopedClock use(clock);
    EXPECT_EQ(
        FormatReportHeader("Консолидированный отчет"_w, Local(2024, 3, 5), Local(2024, 3, 5, 23, 59, 59)),
        "05/03/2024 14:22\r\n\r\n;Консолидированный отчет;\r\n\r\n;за 05/03/2024;\r\n\r\n"_w);
    EXPECT_EQ(FormatReportHeader("T", Local(2024, 3, 1), Local(2024, 3, 5, 23, 59, 59)),
              "05/03/2024 14:22\r\n\r\n;T;\r\n\r\n;с 01/03/2024 по 05/03/2024;\r\n\r\n"_w);
    // A start after the end is shown as it is.
    EXPECT_EQ(FormatReportHeader("T", Local(2024, 3, 9), Local(2024, 3, 2, 23, 59, 59)),
              "05/03/2024 14:22\r\n\r\n;T;\r\n\r\n;с 09/03/2024 по 02/03/2024;\r\n\r\n"_w);
}

}  // namespace
}  // namespace kavus
