// The time-usage statistics report.

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/Clock.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {
namespace {

using test::Interval;
using test::Local;

// The last header line, directly above the rows. It begins with a semicolon because the user name
// column has no heading.
constexpr std::string_view kHeading =
    ";Не определен;Рабочее время;Личное время;Внутренний проект;Внешний проект;Итого;Полезное время;\r\n"_w;

class UsageStatisticsRun : public ::testing::Test {
protected:
    FixedClock clock{Local(2024, 3, 5, 14, 22, 37)};
    // Works on clock, so it has to stay below it: members are destroyed in reverse order of
    // declaration.
    ScopedClock useClock{clock};
    test::TempDir dir;
    test::ScriptedReportPrompts prompts;
    std::vector<std::string> entries = std::vector<std::string>(
        {test::DataPath("stats_example/user1.wlg"), test::DataPath("stats_example/user2.wlg")});

    // Runs the report against the scripted prompts, so a test fills in prompts before the call and
    // reads prompts.log after it.
    ReportOutcome Run(std::int64_t limit = 0) {
        ReportContext context{prompts, limit, {}, {}};
        return RunUsageStatisticsReport(entries, context);
    }
};

// Cells are hours:minutes without padding, or plain minutes below an hour: 65 minutes is 1:5, 41
// minutes is 41. For User1 the total is 450 + 15 + 65 = 530 minutes, 8:50, and the useful time 450
// + 65 = 515, 8:35. The totals line adds the columns, 8:50 + 2:41 = 11:31, and no line break
// follows it.
TEST_F(UsageStatisticsRun, WorkedExampleByteForByte) {
    // The header shows only the dates of these bounds. The empty user name selects all users.
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1, 10, 15), Local(2024, 3, 5, 9, 0), ""};
    prompts.savePath = dir.File("stat.csv");
    prompts.answers = {MessageAnswer::Yes};

    EXPECT_EQ(Run(), ReportOutcome::Written);

    EXPECT_EQ(
        test::ReadBytes(dir.File("stat.csv")),
        "05/03/2024 14:22\r\n"
        "\r\n"
        ";Статистика использования времени;\r\n"
        "\r\n"
        ";с 01/03/2024 по 05/03/2024;\r\n"
        "\r\n"
        "\r\n"
        ";Не определен;Рабочее время;Личное время;Внутренний проект;Внешний проект;Итого;Полезное время;\r\n"
        "User1;0;7:30;15;0;1:5;8:50;8:35;\r\n"
        "User2;41;0;0;2:0;0;2:41;2:0;\r\n"
        "Итого ;41;7:30;15;2:0;1:5;11:31;10:35;"_w);
    // The order counts as much as the texts: parameters, file name, question, and Open only after
    // the scripted Yes.
    EXPECT_EQ(prompts.log,
              (std::vector<std::string>{
                  "Usage User1,User2",
                  "SaveAs СтатИспВрем.csv|csv|Файлы CSV (*.csv)|*.csv|Книга Excel (*.xlsx)|*.xlsx|"
                  "Все файлы (*.*)|*.*|||confirm",
                  "Message Question YesNo Открыть созданный файл?",
                  "Open " + dir.File("stat.csv"),
              }));
    // The dialog starts with the last seven days up to now.
    EXPECT_EQ(prompts.shownEnd, clock.Now());
    // 604800 is 7 * 86400, so time values count seconds.
    EXPECT_EQ(prompts.shownStart, clock.Now() - 604800);
}

// User2 is gone from the totals as well as from the rows: its 41 undefined minutes become 0 in the
// last line.
TEST_F(UsageStatisticsRun, UserFilterAddsItsLineAndCountsOnlyThatUser) {
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 1), Local(2024, 3, 5), "User1"};
    prompts.savePath = dir.File("stat.csv");

    EXPECT_EQ(Run(), ReportOutcome::Written);

    EXPECT_EQ(
        test::ReadBytes(dir.File("stat.csv")),
        "05/03/2024 14:22\r\n\r\n;Статистика использования времени;\r\n\r\n;с 01/03/2024 по "
        "05/03/2024;\r\n\r\n"
        "Пользователь;User1;\r\n"
        "\r\n"
        ";Не определен;Рабочее время;Личное время;Внутренний проект;Внешний проект;Итого;Полезное время;\r\n"
        "User1;0;7:30;15;0;1:5;8:50;8:35;\r\n"
        "Итого ;0;7:30;15;0;1:5;8:50;8:35;"_w);
    // No is the answer to opening: the shell is not asked.
    EXPECT_EQ(prompts.log.back(), "Message Question YesNo Открыть созданный файл?");
}

// The body on intervals at hand: what follows the column headings.
std::string Body(const std::vector<ActivityInterval>& intervals, const std::string& filter = "",
                 TimeValue from = Local(2024, 3, 1), TimeValue to = Local(2024, 3, 5, 23, 59, 59)) {
    test::MemoryReportFile file;
    test::ScriptedReportPrompts prompts;
    EXPECT_TRUE(WriteUsageStatisticsBody(file, intervals, from, to, filter, 0, prompts));
    EXPECT_TRUE(prompts.log.empty());
    return file.bytes;
}

// After the name come types 0 to 4, their sum, and the sum of types 1, 3 and 4. The start alone
// decides whether an interval counts, and then it counts in full: the one from 23:59:59 on 29
// February gives nothing though it runs into the period, while the one from the last second of 5
// March gives all its 7200 seconds.
TEST(UsageStatisticsBody, CountingRoundingAndLayout) {
    const TimeValue t = Local(2024, 3, 4, 10);
    struct Case {
        const char* name;
        std::vector<ActivityInterval> intervals;
        std::string filter;
        std::string_view want;
    };
    // Cells round to the nearest minute, halves up, and sums use the rounded cells. Twice 30
    // seconds in two cells therefore gives 1 + 1 = 2. In the sorting case 90 seconds make 2 and
    // alpha's 3690 make 62, so the total is 2 + 62 + 2 = 66, 1:6; adding the seconds first would
    // give 3870, 1:5.
    const Case cases[] = {
        {"nothing in the period gives no row and no totals line",
         {Interval(Local(2024, 2, 29, 23, 59, 59), "U", "P", "T", 1, 7200),
          Interval(Local(2024, 3, 6), "U", "P", "T", 1, 60)},
         "",
         ""},
        {"the bounds are inclusive; only the start counts",
         {Interval(Local(2024, 3, 1), "U", "P", "T", 1, 60),
          Interval(Local(2024, 3, 5, 23, 59, 59), "U", "P", "T", 1, 7200)},
         "",
         "U;0;2:1;0;0;0;2:1;2:1;\r\nИтого ;0;2:1;0;0;0;2:1;2:1;"_w},
        {"a type outside 0 to 4 makes a row of zeros",
         {Interval(t, "U", "P", "T", 7, 3600)},
         "",
         "U;0;0;0;0;0;0;0;\r\nИтого ;0;0;0;0;0;0;0;"_w},
        {"29 seconds in two cells round to nothing",
         {Interval(t, "U", "P", "T", 1, 29), Interval(t + 100, "U", "P", "T", 3, 29)},
         "",
         "U;0;0;0;0;0;0;0;\r\nИтого ;0;0;0;0;0;0;0;"_w},
        {"30 seconds in two cells make two minutes",
         {Interval(t, "U", "P", "T", 1, 30), Interval(t + 100, "U", "P", "T", 3, 30)},
         "",
         "U;0;1;0;1;0;2;2;\r\nИтого ;0;1;0;1;0;2;2;"_w},
        {"useful time leaves out undefined and personal time",
         {Interval(t, "U", "P", "T", 0, 600), Interval(t + 1, "U", "P", "T", 2, 1200),
          Interval(t + 2, "U", "P", "T", 4, 3000)},
         "",
         "U;10;0;20;0;50;1:20;50;\r\nИтого ;10;0;20;0;50;1:20;50;"_w},
        {"the filter compares exact bytes",
         {Interval(t, "user1", "P", "T", 1, 600), Interval(t + 1, "User1", "P", "T", 1, 60)},
         "User1",
         "User1;0;1;0;0;0;1;1;\r\nИтого ;0;1;0;0;0;1;1;"_w},
        {"a name with a semicolon is quoted",
         {Interval(t, "Smith; J", "P", "T", 1, 60)},
         "",
         "\"Smith; J\";0;1;0;0;0;1;1;\r\nИтого ;0;1;0;0;0;1;1;"_w},
        {"a name that a spreadsheet takes for a formula is written as text",
         {Interval(t, "=1+2", "P", "T", 1, 60)},
         "",
         "'=1+2;0;1;0;0;0;1;1;\r\nИтого ;0;1;0;0;0;1;1;"_w},
        {"rows sort by byte values; totals add the rounded cells",
         {Interval(t, std::string("Иван"_w), "P", "T", 1, 90), Interval(t + 1, "alpha", "P", "T", 1, 90),
          Interval(t + 2, "Zeta", "P", "T", 1, 90), Interval(t + 3, "alpha", "Q", "T", 1, 3600)},
         "",
         "Zeta;0;2;0;0;0;2;2;\r\nalpha;0;1:2;0;0;0;1:2;1:2;\r\nИван;0;2;0;0;0;2;2;\r\nИтого ;0;1:6;0;0;0;1:6;1:6;"_w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Body(c.intervals, c.filter), c.want);
    }
}

TEST(UsageStatisticsBody, HeaderLinesQuoteTheFilter) {
    // Without a filter only a blank line precedes the headings; with one, the user line comes
    // before that blank line.
    EXPECT_EQ(FormatUsageStatisticsHeaderLines(""), "\r\n" + std::string(kHeading));
    EXPECT_EQ(FormatUsageStatisticsHeaderLines("Smith; J"),
              std::string("Пользователь;\"Smith; J\";\r\n\r\n"_w) + std::string(kHeading));
}

}  // namespace
}  // namespace kavus
