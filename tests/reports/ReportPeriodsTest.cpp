// Periods in one click against fixed clocks, in a zone with daylight saving.

#include <gtest/gtest.h>

#include "common/LocalTimes.h"
#include "common/TimeZone.h"
#include "reports/ReportPeriods.h"

namespace kavus {
namespace {

using test::Local;

// The period as "YYYY-MM-DD HH:MM:SS - YYYY-MM-DD HH:MM:SS" in local time,
// and its length, which shows a day of 23 or 25 hours.
std::string Shown(TimeValue from, TimeValue to) {
    return FormatLocalTime(from, "%Y-%m-%d %H:%M:%S") + " - " + FormatLocalTime(to, "%Y-%m-%d %H:%M:%S") +
           " (" + std::to_string(to - from + 1) + " s)";
}

TEST(PeriodPresets, WholeLocalDaysAroundFixedClocks) {
    const test::ScopedZone berlin("Europe/Berlin");
    struct Case {
        const char* name;
        PeriodPreset preset;
        TimeValue now;
        std::string expected;
    };
    // Wednesday 13 March 2024, an ordinary day; Sunday 31 March 2024 has 23
    // hours (summer time from 02:00); Sunday 27 October 2024 has 25.
    const Case cases[] = {
        {"today", PeriodPreset::Today, Local(2024, 3, 13, 15, 30),
         "2024-03-13 00:00:00 - 2024-03-13 23:59:59 (86400 s)"},
        {"yesterday over a month end", PeriodPreset::Yesterday, Local(2024, 3, 1, 0, 0, 5),
         "2024-02-29 00:00:00 - 2024-02-29 23:59:59 (86400 s)"},
        {"this week from Wednesday", PeriodPreset::ThisWeek, Local(2024, 3, 13, 9),
         "2024-03-11 00:00:00 - 2024-03-17 23:59:59 (604800 s)"},
        {"this week on its Monday", PeriodPreset::ThisWeek, Local(2024, 3, 11),
         "2024-03-11 00:00:00 - 2024-03-17 23:59:59 (604800 s)"},
        {"this week on its Sunday", PeriodPreset::ThisWeek, Local(2024, 3, 17, 23, 59, 59),
         "2024-03-11 00:00:00 - 2024-03-17 23:59:59 (604800 s)"},
        {"last week across a year end", PeriodPreset::LastWeek, Local(2025, 1, 2, 12),
         "2024-12-23 00:00:00 - 2024-12-29 23:59:59 (604800 s)"},
        {"this month, February of a leap year", PeriodPreset::ThisMonth, Local(2024, 2, 10),
         "2024-02-01 00:00:00 - 2024-02-29 23:59:59 (2505600 s)"},
        {"last month from January", PeriodPreset::LastMonth, Local(2024, 1, 31, 23),
         "2023-12-01 00:00:00 - 2023-12-31 23:59:59 (2678400 s)"},
        {"last month from the 31st", PeriodPreset::LastMonth, Local(2024, 3, 31, 12),
         "2024-02-01 00:00:00 - 2024-02-29 23:59:59 (2505600 s)"},
        {"this year", PeriodPreset::ThisYear, Local(2024, 7, 1),
         "2024-01-01 00:00:00 - 2024-12-31 23:59:59 (31622400 s)"},
        {"today, the short day", PeriodPreset::Today, Local(2024, 3, 31, 1, 30),
         "2024-03-31 00:00:00 - 2024-03-31 23:59:59 (82800 s)"},
        {"yesterday, the long day", PeriodPreset::Yesterday, Local(2024, 10, 28, 8),
         "2024-10-27 00:00:00 - 2024-10-27 23:59:59 (90000 s)"},
        {"this week with the short day", PeriodPreset::ThisWeek, Local(2024, 3, 31, 3),
         "2024-03-25 00:00:00 - 2024-03-31 23:59:59 (601200 s)"},
        {"last month with the long day", PeriodPreset::LastMonth, Local(2024, 11, 5),
         "2024-10-01 00:00:00 - 2024-10-31 23:59:59 (2682000 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeValue from = 0, to = 0;
        ASSERT_TRUE(PresetPeriod(c.preset, c.now, from, to));
        EXPECT_EQ(Shown(from, to), c.expected);
        EXPECT_LE(from, c.now);
    }
}

TEST(PeriodPresets, KeysAndTextsOfTheSevenPresets) {
    ASSERT_EQ(PeriodPresets().size(), 7u);
    for (const PeriodPresetName& p : PeriodPresets()) {
        SCOPED_TRACE(std::string(p.key));
        EXPECT_EQ(PeriodPresetByKey(p.key), p.preset);
        EXPECT_EQ(PeriodPresetKey(p.preset), p.key);
    }
    EXPECT_EQ(PeriodPresets()[3].key, "last-week");
    EXPECT_EQ(PeriodPresetByKey("next-week"), std::nullopt);
    EXPECT_EQ(PeriodPresetByKey(""), std::nullopt);
    TimeValue from = 0, to = 0;
    EXPECT_FALSE(PresetPeriod(PeriodPreset::Today, -1, from, to));
}

}  // namespace
}  // namespace kavus
