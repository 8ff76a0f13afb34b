#include <gtest/gtest.h>

#include "common/LocalTimes.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"

namespace kavus {
namespace {

using test::Local;
using test::ScopedZone;

TEST(LocalTime, ConvertsBothWaysAndRollsOverMissingDays) {
    ScopedZone zone("Europe/Moscow");
    EXPECT_EQ(Local(2024, 3, 5, 9, 30, 0), 1709620200);
    EXPECT_EQ(Local(2024, 4, 31, 9, 0, 0), Local(2024, 5, 1, 9, 0, 0));
    EXPECT_EQ(Local(2024, 2, 30, 12, 0, 0), Local(2024, 3, 1, 12, 0, 0));
    EXPECT_EQ(Local(2023, 2, 30, 12, 0, 0), Local(2023, 3, 2, 12, 0, 0));
    EXPECT_EQ(FormatLocalTime(1709620200, "%d/%m/%Y %H:%M:%S"), "05/03/2024 09:30:00");
}

TEST(LocalTime, OutsideTheRangeIsRefusedBothWays) {
    ScopedZone zone("Europe/Moscow");
    TimeValue t = 0;
    EXPECT_FALSE(FromLocalFields(LocalFields{1969, 12, 31, 23, 0, 0}, t));
    EXPECT_FALSE(FromLocalFields(LocalFields{1970, 1, 1, 2, 59, 59}, t));  // 23:59:59 UTC the day before
    EXPECT_TRUE(FromLocalFields(LocalFields{1970, 1, 1, 3, 0, 0}, t));
    EXPECT_EQ(t, 0);
    EXPECT_FALSE(FromLocalFields(LocalFields{3001, 1, 2, 0, 0, 0}, t));
    EXPECT_EQ(FormatLocalTime(-1, "%H"), "");
    EXPECT_EQ(FormatLocalTime(kMaxConvertibleTime + 1, "%H"), "");
    LocalFields f;
    EXPECT_FALSE(ToLocalFields(-5, f));
}

// Berlin, 27 October 2024: 03:00 summer time becomes 02:00 winter time, so
// 02:00 to 02:59:59 happens twice; 31 March 2024: 02:00 becomes 03:00.
TEST(LocalTime, RepeatedHourIsTheEarlierInstantWhateverCameBefore) {
    ScopedZone zone("Europe/Berlin");
    const TimeValue earlier = 1729989000;  // 00:30 UTC = 02:30 CEST
    Local(2024, 7, 1, 12, 0, 0);
    EXPECT_EQ(Local(2024, 10, 27, 2, 30, 0), earlier);
    Local(2024, 12, 1, 12, 0, 0);
    EXPECT_EQ(Local(2024, 10, 27, 2, 30, 0), earlier);
    LocalTimeConverter converter;
    TimeValue t = 0;
    ASSERT_TRUE(converter.FromLocal(LocalFields{2024, 10, 27, 2, 30, 0}, t));
    EXPECT_EQ(t, earlier);
}

TEST(LocalTime, SkippedHourTakesTheOffsetBeforeTheChange) {
    ScopedZone zone("Europe/Berlin");
    // 02:30 does not exist; read with winter time it is 01:30 UTC = 03:30 CEST.
    EXPECT_EQ(Local(2024, 3, 31, 2, 30, 0), 1711848600);
    EXPECT_EQ(FormatLocalTime(1711848600, "%H:%M"), "03:30");
}

TEST(LocalTime, DayBoundsAreTheRealLocalMidnights) {
    ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* name;
        TimeValue inside;
        TimeValue start;
        TimeValue end;
    } cases[] = {
        {"ordinary day", Local(2024, 3, 5, 14, 0, 0), Local(2024, 3, 5, 0, 0, 0),
         Local(2024, 3, 5, 23, 59, 59)},
        {"23-hour day", Local(2024, 3, 31, 18, 0, 0), Local(2024, 3, 31, 0, 0, 0),
         Local(2024, 3, 31, 23, 59, 59)},
        {"25-hour day", Local(2024, 10, 27, 18, 0, 0), Local(2024, 10, 27, 0, 0, 0),
         Local(2024, 10, 27, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartOfLocalDay(c.inside), c.start);
        EXPECT_EQ(EndOfLocalDay(c.inside), c.end);
        EXPECT_TRUE(SameLocalDate(c.start, c.end));
        EXPECT_FALSE(SameLocalDate(c.start - 1, c.start));
    }
    EXPECT_EQ(EndOfLocalDay(Local(2024, 3, 31, 12, 0, 0)) - StartOfLocalDay(Local(2024, 3, 31, 12, 0, 0)),
              23 * 3600 - 1);
    EXPECT_EQ(EndOfLocalDay(Local(2024, 10, 27, 12, 0, 0)) - StartOfLocalDay(Local(2024, 10, 27, 12, 0, 0)),
              25 * 3600 - 1);
}

// On the last day of the range the next midnight cannot be converted where
// it lies past the range end; the day still ends at the range end, not where
// it was asked about.
TEST(LocalTime, LastDayOfTheRangeEndsWithTheRange) {
    struct Case {
        const char* zone;
        LocalFields inside;
        TimeValue end;
    } cases[] = {
        {"UTC", {3000, 12, 31, 12, 0, 0}, kMaxConvertibleTime},
        {"America/New_York", {3000, 12, 31, 0, 0, 0}, kMaxConvertibleTime},
        {"Europe/Moscow", {3000, 12, 31, 12, 0, 0}, kMaxConvertibleTime - 3 * 3600},
        {"Europe/Moscow", {3001, 1, 1, 1, 0, 0}, kMaxConvertibleTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedZone zone(c.zone);
        TimeValue inside = 0;
        ASSERT_TRUE(FromLocalFields(c.inside, inside));
        EXPECT_EQ(EndOfLocalDay(inside), c.end);
        EXPECT_TRUE(SameLocalDate(inside, EndOfLocalDay(inside)));
    }
}

// The cached converter must agree with the plain conversion everywhere,
// around the changes above all.
TEST(LocalTime, CachedConverterAgreesWithThePlainConversion) {
    for (const char* zoneName :
         {"Europe/Berlin", "America/New_York", "Europe/Moscow", "Australia/Lord_Howe"}) {
        ScopedZone zone(zoneName);
        LocalTimeConverter converter;
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {
                for (int hour = 0; hour < 24; ++hour) {
                    for (int minute : {0, 15, 30, 59}) {
                        const LocalFields f{2024, month, day, hour, minute, 7};
                        TimeValue a = 0, b = 0;
                        const bool okA = FromLocalFields(f, a);
                        const bool okB = converter.FromLocal(f, b);
                        ASSERT_EQ(okA, okB);
                        ASSERT_EQ(a, b)
                            << zoneName << " " << month << "/" << day << " " << hour << ":" << minute;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kavus

namespace kavus {
namespace {

// The day cache behind ToLocalFields and FormatLocalTime must give exactly
// what the C library gives, across the changes and after a change of zone.
TEST(LocalTime, CachedReadingAgreesWithTheCLibrary) {
    for (const char* zoneName :
         {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Europe/Moscow"}) {
        ScopedZone zone(zoneName);
        for (TimeValue t = 1704067200; t < 1735689600; t += 1799) {  // 2024, every half hour less a second
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm{};
            ASSERT_NE(localtime_r(&tt, &tm), nullptr);
            LocalFields f;
            ASSERT_TRUE(ToLocalFields(t, f));
            ASSERT_EQ(f.year, tm.tm_year + 1900);
            ASSERT_EQ(f.month, tm.tm_mon + 1);
            ASSERT_EQ(f.day, tm.tm_mday);
            ASSERT_EQ(f.hour, tm.tm_hour) << zoneName << " " << t;
            ASSERT_EQ(f.minute, tm.tm_min);
            ASSERT_EQ(f.second, tm.tm_sec);
            char buf[64];
            std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S %d/%m/%Y %H:%M", &tm);
            ASSERT_EQ(FormatLocalTime(t, "%Y%m%d%H%M%S %d/%m/%Y %H:%M"), buf);
        }
    }
}

}  // namespace
}  // namespace kavus
