// Warnings about activities that ran too long without a break.

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/Clock.h"
#include "reports/ActivityWarnings.h"
#include "reports/ConsolidatedReport.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {
namespace {

using test::Interval;
using test::Line;
using test::Local;

TEST(ActivityWarning, TextAndLimits) {
    const TimeValue t = Local(2024, 3, 5, 9, 30);
    struct Case {
        const char* name;
        std::int64_t duration;
        std::int64_t limit;
        const char* want;  // UTF-8; empty: no warning
    };
    const Case cases[] = {
        {"the example", 12 * 3600 + 5 * 60 + 59, 8 * 3600,
         "Обнаружена непрерывная активность пользователя \"User1\" с 05/03/2024 09:30:00 в течение 12 ч. 5 "
         "мин. "
         "Проект: \"Alpha\", задача: \"Design\"."},
        {"exactly the limit", 8 * 3600, 8 * 3600, ""},
        {"a second above it; seconds are dropped", 8 * 3600 + 1, 8 * 3600,
         "Обнаружена непрерывная активность пользователя \"User1\" с 05/03/2024 09:30:00 в течение 8 ч. 0 "
         "мин. "
         "Проект: \"Alpha\", задача: \"Design\"."},
        {"hours do not roll into days", 25 * 3600 + 30 * 60, 8 * 3600,
         "Обнаружена непрерывная активность пользователя \"User1\" с 05/03/2024 09:30:00 в течение 25 ч. 30 "
         "мин. "
         "Проект: \"Alpha\", задача: \"Design\"."},
        {"limit 0 is off", 100 * 3600, 0, ""},
        {"a negative limit is off", 100 * 3600, -3600, ""},
        {"duration 0 never warns", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        AppendActivityWarning(text, Interval(t, "User1", "Alpha", "Design", 3, c.duration), c.limit);
        EXPECT_EQ(Cp1251ToUtf8(text), c.want);
    }

    // Names go in unquoted; warnings are separated, not ended, by CR LF.
    std::string text;
    AppendActivityWarning(text, Interval(t, "a\"b", "x;y", "", 3, 7201), 7200);
    AppendActivityWarning(text, Interval(t, "c", "p", "q", 3, 7260), 7200);
    EXPECT_EQ(
        Cp1251ToUtf8(text),
        "Обнаружена непрерывная активность пользователя \"a\"b\" с 05/03/2024 09:30:00 в течение 2 ч. 0 мин. "
        "Проект: \"x;y\", задача: \"\".\r\n"
        "Обнаружена непрерывная активность пользователя \"c\" с 05/03/2024 09:30:00 в течение 2 ч. 1 мин. "
        "Проект: \"p\", задача: \"q\".");
}

std::string WarningLine(const char* user, const char* time, const char* hm, const char* project) {
    return std::string("Обнаружена непрерывная активность пользователя \"") + user + "\" с 05/03/2024 " +
           time + " в течение " + hm + " Проект: \"" + project + "\", задача: \"T\".";
}

class WarningsRun : public ::testing::Test {
protected:
    FixedClock clock{Local(2024, 3, 6, 8)};
    ScopedClock useClock{clock};
    test::TempDir dir;
    test::ScriptedReportPrompts prompts;
    std::string fileAtWarnings;

    void SetUp() override {
        // a: 11 hours on one activity. b: 11 hours, kept alive only by
        // presence marks. c: back-to-back activities of 5 hours each.
        test::WriteBytes(dir.File("a.wlg"), Line(1, "20240305090000", "A", "PA", "T", 1) +
                                                Line(2, "20240305200000", "A", "PA", "T", 1));
        test::WriteBytes(dir.File("b.wlg"), Line(1, "20240305090000", "B", "PB", "T", 1) +
                                                Line(3, "20240305120000", "B", "PB", "T", 1) +
                                                Line(3, "20240305200000", "B", "PB", "T", 1));
        test::WriteBytes(dir.File("c.wlg"), Line(1, "20240305080000", "C", "PC", "T", 1) +
                                                Line(1, "20240305130000", "C", "PC", "T2", 1) +
                                                Line(2, "20240305180000", "C", "PC", "T2", 1));
        prompts.savePath = dir.File("out.csv");
        prompts.onShowText = [this](const std::string&) {
            fileAtWarnings = test::ReadBytes(dir.File("out.csv"));
        };
    }
    std::vector<std::string> Entries() const {
        return std::vector<std::string>({dir.File("a.wlg"), dir.File("b.wlg"), dir.File("c.wlg")});
    }
};

TEST_F(WarningsRun, StatisticsShowsThemBeforeTheRowsInTimeThenPanelOrder) {
    prompts.usage = UsageStatisticsParams{Local(2024, 3, 5), Local(2024, 3, 5), ""};
    ReportContext context{prompts, 8 * 3600, {}, {}};
    ASSERT_EQ(RunUsageStatisticsReport(Entries(), context), ReportOutcome::Written);

    ASSERT_EQ(prompts.log.size(), 4u);
    EXPECT_EQ(prompts.log[2], "ShowText Предупреждения при обработке протоколов\n" +
                                  WarningLine("A", "09:00:00", "11 ч. 0 мин.", "PA") + "\r\n" +
                                  WarningLine("B", "09:00:00", "11 ч. 0 мин.", "PB"));
    // While the window is open the file holds the header alone; the rows
    // follow after it is closed.
    const std::string file = test::ReadBytes(dir.File("out.csv"));
    EXPECT_EQ(fileAtWarnings, file.substr(0, file.find("\r\nA;") + 2));
    EXPECT_NE(file.find("Итого ;"_w), std::string::npos);
}

TEST_F(WarningsRun, ConsolidatedShowsThemAfterTheTotalsLineAndOnlyForSelected) {
    prompts.consolidated = ConsolidatedParams{};
    prompts.consolidated->startTime = Local(2024, 3, 5, 12);
    prompts.consolidated->endTime = Local(2024, 3, 5, 12);
    prompts.consolidated->userFilter = "B";
    ReportContext context{prompts, 8 * 3600, {}, {}};
    ASSERT_EQ(RunConsolidatedReport(Entries(), context), ReportOutcome::Written);

    ASSERT_EQ(prompts.log.size(), 4u);
    EXPECT_EQ(prompts.log[2], "ShowText Предупреждения при обработке протоколов\n" +
                                  WarningLine("B", "09:00:00", "11 ч. 0 мин.", "PB"));
    EXPECT_EQ(fileAtWarnings, test::ReadBytes(dir.File("out.csv")));
    EXPECT_EQ(fileAtWarnings.substr(fileAtWarnings.rfind("\r\n") + 2), "Итого;;;;;11:0;660;"_w);
}

TEST(ActivityWarnings, WhichIntervalsAreChecked) {
    const TimeValue t = Local(2024, 3, 5, 9);
    const std::vector<ActivityInterval> intervals = {Interval(t, "U", "P", "T", 7, 9 * 3600),
                                                     Interval(t + 1, "U", "Q", "T", 1, 9 * 3600)};
    // The statistics check every type, also one outside the table.
    test::MemoryReportFile file;
    test::ScriptedReportPrompts prompts;
    ASSERT_TRUE(WriteUsageStatisticsBody(file, intervals, t - 3600, t + 3600, "", 8 * 3600, prompts));
    ASSERT_EQ(prompts.log.size(), 1u);
    EXPECT_EQ(std::count(prompts.log[0].begin(), prompts.log[0].end(), '\n'), 2);

    // The consolidated report checks only what its filters select.
    ConsolidatedParams p;
    p.projectFilter = "Q";
    prompts.log.clear();
    ASSERT_TRUE(WriteConsolidatedBody(file, intervals, t - 3600, t + 3600, p, 8 * 3600, prompts));
    ASSERT_EQ(prompts.log.size(), 1u);
    EXPECT_EQ(prompts.log[0].find("\"P\""), std::string::npos);
    EXPECT_NE(prompts.log[0].find("\"Q\""), std::string::npos);

    // No long activity, no window.
    prompts.log.clear();
    ASSERT_TRUE(WriteConsolidatedBody(file, intervals, t - 3600, t + 3600, p, 9 * 3600, prompts));
    EXPECT_TRUE(prompts.log.empty());
}

}  // namespace
}  // namespace kavus
