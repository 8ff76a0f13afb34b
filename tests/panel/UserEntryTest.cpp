#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;

std::array<std::string, 5> Cells(const UserEntry& e) {
    return {e.GetCellText(0), e.GetCellText(1), e.GetCellText(2), e.GetCellText(3), e.GetCellText(4)};
}

std::string W(std::string_view cp1251) { return std::string(cp1251); }

// Today is 5 March 2024 (Moscow, no daylight saving); D(h, m) is a time of it.
TimeValue D(int h, int m, int s = 0) { return Local(2024, 3, 5, h, m, s); }
TimeValue Yesterday(int h, int m) { return Local(2024, 3, 4, h, m); }

struct StateCase {
    const char* name;
    std::vector<ProtoRecord> records;
    TimeValue now;
    std::int32_t silence;   // NoStatusTimeout
    std::string priorUser;  // userName before the reload
    std::array<std::string, 5> cells;
};

TEST(DeriveCurrentState, RowsFollowTheStateRules) {
    const std::string finished = W("Работа завершена"_w);
    const std::string noData = W("Работа завершена (нет данных)"_w);
    const std::string noUser = W("<нет данных/ошибка>"_w);
    const TimeValue noon = D(12, 0);
    const std::vector<StateCase> cases = {
        {"finished today",
         {Record(Activity, D(8, 0), "U", "A", "T1"), Record(WorkFinished, D(11, 0), "U", "A", "T1")},
         noon,
         0,
         "",
         {"U", "", finished, "", ""}},
        {"presence mark inside a project run",
         {Record(Activity, D(9, 0), "U", "A", "T1"), Record(Presence, D(9, 20), "U", "A", "T1"),
          Record(Activity, D(9, 40), "U", "A", "T2")},
         noon,
         0,
         "",
         {"U", "09:00", "A", "09:00", "T2"}},
        {"another project breaks the run",
         {Record(Activity, D(9, 0), "U", "A", "T1"), Record(Activity, D(9, 20), "U", "B", "T1"),
          Record(Activity, D(9, 40), "U", "A", "T2")},
         noon,
         0,
         "",
         {"U", "09:00", "A", "09:40", "T2"}},
        {"yesterday's activity, today's marks",
         {Record(Activity, Yesterday(17, 0), "U", "A", "T"), Record(Presence, D(8, 0), "U", "A", "T"),
          Record(Presence, D(8, 10), "U", "A", "T")},
         noon,
         0,
         "",
         {"U", "08:00", "", "", ""}},
        {"silent for exactly the timeout",
         {Record(Activity, D(9, 0), "U", "A", "T")},
         D(9, 40),
         40,
         "",
         {"U", "09:00", noData, "", ""}},
        {"one second before the timeout",
         {Record(Activity, D(9, 0), "U", "A", "T")},
         D(9, 39, 59),
         40,
         "",
         {"U", "09:00", "A", "09:00", "T"}},
        {"a presence mark renews the client",
         {Record(Activity, D(9, 0), "U", "A", "T"), Record(Presence, D(9, 30), "U", "A", "T")},
         D(10, 9, 59),
         40,
         "",
         {"U", "09:00", "A", "09:00", "T"}},
        {"silent after a presence mark",
         {Record(Activity, D(9, 0), "U", "A", "T"), Record(Presence, D(9, 30), "U", "A", "T")},
         D(10, 10),
         40,
         "",
         {"U", "09:00", noData, "", ""}},
        {"finished work is never silence",
         {Record(WorkFinished, D(8, 0), "U", "A", "T")},
         D(17, 0),
         40,
         "",
         {"U", "", finished, "", ""}},
        {"silence test off",
         {Record(Activity, D(9, 0), "U", "A", "T")},
         D(23, 0),
         0,
         "",
         {"U", "09:00", "A", "09:00", "T"}},
        {"activity without a task",
         {Record(Activity, D(9, 0), "U", "A", "")},
         noon,
         0,
         "",
         {"U", "09:00", "", "09:00", ""}},
        {"project run across midnight",
         {Record(Activity, Yesterday(21, 0), "U", "B", "T0"),
          Record(Activity, Yesterday(22, 0), "U", "A", "T1"),
          Record(Presence, Yesterday(23, 0), "U", "A", "T1"), Record(Activity, D(1, 0), "U", "A", "T2")},
         noon,
         0,
         "",
         {"U", "01:00", "A", "22:00", "T2"}},
        {"newest activity before today",
         {Record(Activity, Yesterday(17, 0), "U", "A", "T")},
         noon,
         0,
         "",
         {"U", "", "", "", ""}},
        {"only presence marks",
         {Record(Presence, D(8, 0), "U"), Record(Presence, D(8, 10), "U")},
         noon,
         0,
         "",
         {"U", "08:00", noData, "", ""}},
        {"no records, new entry", {}, noon, 0, "", {noUser, "", noData, "", ""}},
        {"no records, known user", {}, noon, 0, "Old", {"Old", "", noData, "", ""}},
        {"user from the newest named record",
         {Record(Activity, D(8, 0), "First", "A", "T"), Record(Activity, D(9, 0), "Second", "A", "T"),
          Record(Presence, D(9, 10), "")},
         noon,
         0,
         "Old",
         {"Second", "08:00", "A", "08:00", "T"}},
        {"work start after today's end of work",
         {Record(Activity, D(8, 0), "U", "A", "T"), Record(WorkFinished, D(11, 0), "U"),
          Record(Activity, D(13, 0), "U", "B", "T"), Record(Presence, D(13, 10), "U")},
         D(14, 0),
         0,
         "",
         {"U", "13:00", "B", "13:00", "T"}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock(c.now);
        ScopedClock use(clock);
        test::SilenceGuard silence(c.silence);
        UserEntry entry("x.wlg");
        entry.userName = c.priorUser;
        entry.projectText = "stale";
        entry.taskText = "stale";
        entry.projectStart = entry.workStart = D(7, 0);
        DeriveCurrentState(c.records, entry);
        EXPECT_EQ(Cells(entry), c.cells);

        // The start of work is the protocol store's own rule.
        CLogParser parser;
        parser.records = c.records;
        EXPECT_EQ(entry.workStart, parser.GetWorkStartToday());
    }
}

// On the days the clocks change, today begins at the real local midnight,
// not an hour before or after it.
TEST(DeriveCurrentState, TodayBeginsAtLocalMidnightOnClockChangeDays) {
    test::ScopedZone zone("Europe/Berlin");
    test::SilenceGuard silence(0);
    for (const int day : {31, 27}) {
        const int month = day == 31 ? 3 : 10;
        SCOPED_TRACE(month);
        FixedClock clock(Local(2024, month, day, 12, 0));
        ScopedClock use(clock);

        UserEntry lateYesterday("x.wlg");
        DeriveCurrentState({Record(Activity, Local(2024, month, day - 1, 23, 30), "U", "A", "T")},
                           lateYesterday);
        EXPECT_EQ(lateYesterday.workStart, 0);
        EXPECT_EQ(lateYesterday.projectText, "");

        UserEntry earlyToday("x.wlg");
        DeriveCurrentState({Record(Activity, Local(2024, month, day, 0, 30), "U", "A", "T")}, earlyToday);
        EXPECT_EQ(earlyToday.GetCellText(1), "00:30");
        EXPECT_EQ(earlyToday.GetCellText(2), "A");
    }
}

TEST(ClockText, EmptyForNoTimeAndOldYears) {
    EXPECT_EQ(ClockText(0), "");
    EXPECT_EQ(ClockText(Local(2000, 12, 31, 23, 59)), "");
    EXPECT_EQ(ClockText(Local(2001, 1, 1, 0, 5)), "00:05");
    EXPECT_EQ(ClockText(-5), "");
}

class TailTest : public ::testing::Test {
protected:
    // Lines of the given day, one second apart from 00:00:01, until the text
    // is exactly `bytes` long.
    static std::string DayText(int day, std::size_t bytes) {
        std::string text;
        TimeValue t = Local(2024, 3, day, 0, 0, 1);
        while (text.size() + 200 < bytes)
            text += Record(Activity, t++, "User", "Project", "Task").FormatLine();
        return text + Padded(Record(Activity, t, "User", "Project", "Task"), bytes - text.size());
    }
    // The line of the record, its task lengthened so that the line is `bytes` long.
    static std::string Padded(ProtoRecord r, std::size_t bytes) {
        r.task = r.task + std::string(bytes - r.FormatLine().size(), 'x');
        return r.FormatLine();
    }
    test::TempDir folder_;
    FixedClock clock_{Local(2024, 3, 5, 23, 0)};
    ScopedClock use_{clock_};
};

TEST_F(TailTest, WindowsGrowUntilTheyReachBeforeToday) {
    struct Case {
        const char* name;
        std::size_t yesterdayBytes, todayBytes;
        int passes;
    };
    const Case cases[] = {
        {"all today, 25000 bytes", 0, 25000, 3},
        {"small file, read whole", 2000, 5000, 1},
        {"yesterday reached by the first window", 20000, 5000, 1},
        {"yesterday reached by the second window", 30000, 15000, 2},
        {"exactly one window, all today", 0, 10240, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string yesterday = c.yesterdayBytes ? DayText(4, c.yesterdayBytes) : std::string();
        const std::string today = DayText(5, c.todayBytes);
        const std::string path = folder_.Write("p.wlg", yesterday + today);

        CLogParser parser;
        std::string errors = "stale";
        int passes = 0;
        ASSERT_TRUE(LoadProtocolTail(parser, path, errors, passes));
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(errors, "");
        ASSERT_FALSE(parser.records.empty());
        // Every record of today is in, and nothing later than the last line.
        std::size_t todays = 0;
        for (const ProtoRecord& r : parser.records) todays += r.time >= Local(2024, 3, 5, 0, 0) ? 1 : 0;
        CLogParser whole;
        std::string ignored;
        ASSERT_TRUE(whole.LoadProtocol(path, ignored));
        std::size_t todaysInFile = 0;
        for (const ProtoRecord& r : whole.records) todaysInFile += r.time >= Local(2024, 3, 5, 0, 0) ? 1 : 0;
        EXPECT_EQ(todays, todaysInFile);
        EXPECT_EQ(parser.records.back(), whole.records.back());
        if (c.yesterdayBytes > 0) {
            EXPECT_LT(parser.records.front().time, Local(2024, 3, 5, 0, 0));
        } else {
            EXPECT_EQ(parser.records.size(), whole.records.size());
        }
    }
}

// Whether a window reaches before today is decided at the real midnight, so
// on the days the clocks change the load stops neither an hour early (losing
// the first records of the day) nor an hour late.
TEST_F(TailTest, WindowsStopAtTheRealMidnightOnClockChangeDays) {
    test::ScopedZone zone("Europe/Berlin");
    test::SilenceGuard silence(0);
    struct Case {
        const char* name;
        int month, day;
        TimeValue cut, firstKept, fillFrom;  // the line the first window cuts, the first it keeps
        int passes;
        const char* workStart;
    };
    const Case cases[] = {
        {"autumn: 00:30 is today", 10, 27, Local(2024, 10, 27, 0, 10), Local(2024, 10, 27, 0, 30),
         Local(2024, 10, 27, 0, 31), 2, "00:10"},
        {"spring: 23:30 is yesterday", 3, 31, Local(2024, 3, 30, 23, 20), Local(2024, 3, 30, 23, 30),
         Local(2024, 3, 31, 0, 1), 1, "00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock(Local(2024, c.month, c.day, 12, 0));
        ScopedClock use(clock);
        const std::string head = test::Lines(
            {Record(Activity, c.cut - 3600, "U", "P", "T"), Record(Activity, c.cut, "U", "P", "T")});
        std::string tail = test::Lines({Record(Activity, c.firstKept, "U", "P", "T")});
        for (TimeValue t = c.fillFrom; tail.size() < TailStep - 200; t += 1)
            tail += test::Lines({Record(Activity, t, "U", "P", "T")});
        // The window of the first pass begins five bytes before the end of the cut line.
        tail += Padded(Record(Activity, c.fillFrom + 3600, "U", "P", "T"), TailStep - 5 - tail.size());
        ASSERT_EQ(tail.size(), TailStep - 5);
        UserEntry entry(folder_.Write("p.wlg", head + tail));

        CLogParser parser;
        std::string errors;
        int passes = 0;
        ASSERT_TRUE(LoadProtocolTail(parser, entry.protocolPath, errors, passes));
        EXPECT_EQ(passes, c.passes);
        ASSERT_TRUE(entry.Reload());
        EXPECT_EQ(entry.GetCellText(1), c.workStart);
    }
}

TEST_F(TailTest, ErrorTextIsThatOfTheLastWindow) {
    // The bad line lies outside the first window; the error text of the
    // second, final window is the one handed back.
    const std::string text = DayText(4, 15000) + "1;2024030512;User\r\n" + DayText(5, 12000);
    const std::string path = folder_.Write("p.wlg", text);
    CLogParser parser;
    std::string errors;
    int passes = 0;
    ASSERT_TRUE(LoadProtocolTail(parser, path, errors, passes));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(errors, W("неверный формат строки: недостаточно полей"_w) + " [1;2024030512;User;]\r\n");
    EXPECT_EQ(parser.errorText, "");
}

TEST_F(TailTest, MissingFileFails) {
    CLogParser parser;
    std::string errors;
    int passes = 0;
    EXPECT_FALSE(LoadProtocolTail(parser, folder_.File("none.wlg"), errors, passes));
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(parser.records.empty());
}

TEST_F(TailTest, ReloadOfEmptyAndOfVanishedProtocol) {
    test::SilenceGuard silence(0);
    UserEntry entry(folder_.Write("empty.wlg", ""));
    ASSERT_TRUE(entry.Reload());
    EXPECT_EQ(Cells(entry), (std::array<std::string, 5>{W("<нет данных/ошибка>"_w), "",
                                                        W("Работа завершена (нет данных)"_w), "", ""}));

    const std::string anna = W("Анна"_w);
    folder_.Write("empty.wlg", test::Lines({Record(Activity, Local(2024, 3, 5, 9, 0), anna, "A", "T")}));
    ASSERT_TRUE(entry.Reload());
    EXPECT_EQ(Cells(entry), (std::array<std::string, 5>{anna, "09:00", "A", "09:00", "T"}));

    // Only the project column changes when the protocol cannot be read.
    std::filesystem::remove(entry.protocolPath);
    EXPECT_FALSE(entry.Reload());
    EXPECT_EQ(Cells(entry),
              (std::array<std::string, 5>{anna, "09:00", W("Не удалось открыть файл "_w) + entry.protocolPath,
                                          "09:00", "T"}));
}

}  // namespace
}  // namespace kavus
