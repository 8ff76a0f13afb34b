#include <gtest/gtest.h>

#include "PicturesTestSupport.h"
#include "common/ReportReference.h"
#include "pictures/ReportCharts.h"
#include "reports/ConsolidatedReport.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus::test {
namespace {

class MemoryFile final : public ReportFile {
public:
    std::string text;
    bool Write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
};

ActivityInterval Interval(TimeValue time, std::string user, std::string project, std::string task, int type,
                          std::int64_t seconds) {
    ActivityInterval a;
    a.time = time;
    a.user = std::move(user);
    a.project = std::move(project);
    a.task = std::move(task);
    a.status = Activity;
    a.projectType = type;
    a.duration = seconds;
    return a;
}

// The example of the statistics report: two users, 1 to 5 March 2024.
std::vector<ActivityInterval> StatisticsExample() {
    const TimeValue t = Local(2024, 3, 4, 9, 0);
    return {Interval(t, "User1", "A", "x", 1, 450 * 60), Interval(t + 1, "User1", "B", "x", 2, 15 * 60),
            Interval(t + 2, "User1", "C", "x", 4, 65 * 60),
            Interval(t + 3, "User2", "D", "x", 0, 40 * 60 + 30),
            Interval(t + 4, "User2", "E", "x", 3, 120 * 60)};
}

TEST(ReportCharts, StatisticsChartHoldsTheFilesNumbers) {
    const IntervalStore store = MakeIntervalStore(StatisticsExample());
    MemoryFile file;
    file.text = FormatReportHeader("Статистика использования времени"_w, Local(2024, 3, 1),
                                   Local(2024, 3, 5, 23, 59, 59)) +
                FormatUsageStatisticsHeaderLines({});
    ScriptedPrompts prompts;
    ASSERT_TRUE(WriteUsageStatisticsBody(file, store, Local(2024, 3, 1), Local(2024, 3, 5, 23, 59, 59), {},
                                         1 << 30, prompts));
    ASSERT_NE(file.text.find("User2;41;0;0;2:0;0;2:41;2:0;\r\n"), std::string::npos);

    StatisticsChart chart;
    ASSERT_TRUE(ParseStatisticsReport(file.text, chart)) << Cp1251ToUtf8(file.text);
    const UsageStatisticsParams params;
    EXPECT_EQ(CountStatisticsChart(
                  WrittenReport{store, Local(2024, 3, 1), Local(2024, 3, 5, 23, 59, 59), &params, nullptr}),
              chart);
    EXPECT_EQ(chart.period, std::string("с 01/03/2024 по 05/03/2024"_w));
    ASSERT_EQ(chart.rows.size(), 2u);
    EXPECT_EQ(chart.rows[0].user, "User1");
    EXPECT_EQ(chart.rows[0].minutes, (std::array<std::int64_t, 5>{0, 450, 15, 0, 65}));
    EXPECT_EQ(chart.rows[0].total, 530);
    EXPECT_EQ(chart.rows[1].minutes, (std::array<std::int64_t, 5>{41, 0, 0, 120, 0}));
    EXPECT_EQ(chart.typeTotals, (std::array<std::int64_t, 5>{41, 450, 15, 120, 65}));
    EXPECT_EQ(chart.total, 691);
    EXPECT_EQ(chart.useful, 635);

    const Picture p = LayoutStatisticsChart(chart, 900);
    const std::vector<std::string> texts = TextsOf(p);
    for (const char* value : {"8:50", "2:41", "0:41", "7:30", "2:00"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), value), texts.end()) << value;
    // User1's bar: three segments in type order, as long as their minutes.
    const auto user1 = std::find_if(p.bands.begin(), p.bands.end(), [](const PictureBand& b) {
        return !b.texts.empty() && b.texts[0].text == "User1";
    });
    ASSERT_NE(user1, p.bands.end());
    ASSERT_EQ(user1->rects.size(), 3u);
    EXPECT_EQ(user1->rects[0].fill, TypeColor(1));
    EXPECT_EQ(user1->rects[2].fill, TypeColor(4));
    EXPECT_NEAR(user1->rects[0].w / user1->rects[2].w, 450.0 / 65.0, 1e-9);
}

TEST(ReportCharts, ConsolidatedChartPerProjectOrFirstField) {
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    const IntervalStore store =
        MakeIntervalStore({Interval(nine, "User1", "Alpha", "Design", 3, 65 * 60),
                           Interval(nine + 1800, "User2", "Alpha", "Design", 3, 120 * 60),
                           Interval(nine + 3900, "User1", "Beta", "Test", 4, 115 * 60),
                           Interval(nine + 4000, "User1", "Alpha", "Design", 1, 200 * 60)});
    struct Case {
        const char* name;
        bool byDate, byUser, byProject, byTask;
        std::vector<std::pair<std::string, std::int64_t>> bars;
    } cases[] = {
        {"all fields: projects, one per type",
         true,
         true,
         true,
         true,
         {{"Alpha", 200}, {"Alpha", 185}, {"Beta", 115}}},
        {"user and task: users", false, true, false, true, {{"User1", 380}, {"User2", 120}}},
        {"nothing: one bar", false, false, false, false, {{std::string("Все"_w), 500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsolidatedParams params;
        params.byDate = c.byDate;
        params.byUser = c.byUser;
        params.byProject = c.byProject;
        params.byTask = c.byTask;
        MemoryFile file;
        file.text =
            FormatReportHeader("Консолидированный отчет"_w, Local(2024, 3, 5), Local(2024, 3, 5, 23, 59)) +
            FormatConsolidatedHeaderLines(params);
        ScriptedPrompts prompts;
        ASSERT_TRUE(WriteConsolidatedBody(file, store, Local(2024, 3, 5), Local(2024, 3, 5, 23, 59, 59),
                                          params, 1 << 30, prompts));
        ConsolidatedChart chart;
        ASSERT_TRUE(ParseConsolidatedReport(file.text, params, chart));
        EXPECT_EQ(CountConsolidatedChart(WrittenReport{store, Local(2024, 3, 5),
                                                       Local(2024, 3, 5, 23, 59, 59), nullptr, &params}),
                  chart);
        std::vector<std::pair<std::string, std::int64_t>> bars;
        for (const ConsolidatedChartItem& item : chart.items) bars.emplace_back(item.label, item.minutes);
        EXPECT_EQ(bars, c.bars);
        EXPECT_EQ(chart.total, 500);
        EXPECT_EQ(chart.period, std::string("за 05/03/2024"_w));
        if (c.byProject) {
            EXPECT_EQ(chart.items[0].projectType, 1);
            EXPECT_EQ(chart.items[1].projectType, 3);
            const Picture p = LayoutConsolidatedChart(chart, 800);
            // The largest bar spans the plot; the others are in proportion.
            const PictureRect& first = p.bands[1].rects[0];
            const PictureRect& last = p.bands[3].rects[0];
            EXPECT_EQ(first.fill, TypeColor(1));
            EXPECT_NEAR(last.w / first.w, 115.0 / 200.0, 1e-9);
        }
    }
}

// The chart is counted from the report's intervals, not read from its file,
// so that a workbook gets its chart too; what it counts must be what the
// text file says, for names the CSV has to quote or guard, for minutes that
// round, for several days and for a type outside the table.
TEST(ReportCharts, CountedChartsEqualTheChartsReadFromTheText) {
    const TimeValue day1 = Local(2024, 3, 4, 9, 0);
    const TimeValue day2 = Local(2024, 3, 5, 9, 0);
    const IntervalStore store = MakeIntervalStore({
        Interval(day1, "=SUM(A1)", "a;b", "\"q\"", 1, 89),
        Interval(day1 + 100, "Bob", "a;b", "x", 7, 30 * 60 + 30),
        Interval(day1 + 200, "=SUM(A1)", "-1", "x", 2, 29),
        Interval(day2, "Bob", "line\nfeed", "t", 3, 3 * 3600 + 59),
        Interval(day2 + 10, std::string("Борис"_w), "a;b", "x", 1, 61 * 60 + 31),
        Interval(day2 + 20, "Bob", "a;b", "x", 1, 20),
    });
    const TimeValue from = Local(2024, 3, 4), to = Local(2024, 3, 5, 23, 59, 59);
    ScriptedPrompts prompts;
    {
        SCOPED_TRACE("statistics");
        for (const std::string filter : {"", "Bob"}) {
            UsageStatisticsParams params;
            params.userFilter = filter;
            MemoryFile file;
            file.text = FormatReportHeader("x", from, to) + FormatUsageStatisticsHeaderLines(filter);
            ASSERT_TRUE(WriteUsageStatisticsBody(file, store, from, to, filter, 0, prompts));
            StatisticsChart read;
            ASSERT_TRUE(ParseStatisticsReport(file.text, read)) << Cp1251ToUtf8(file.text);
            EXPECT_EQ(CountStatisticsChart(WrittenReport{store, from, to, &params, nullptr}), read) << filter;
        }
    }
    for (int fields = 0; fields < 16; ++fields) {
        ConsolidatedParams params;
        params.byDate = (fields & 1) != 0;
        params.byUser = (fields & 2) != 0;
        params.byProject = (fields & 4) != 0;
        params.byTask = (fields & 8) != 0;
        if (fields == 5) params.projectFilter = "a;b";
        SCOPED_TRACE(fields);
        MemoryFile file;
        file.text = FormatReportHeader("x", from, to) + FormatConsolidatedHeaderLines(params);
        ASSERT_TRUE(WriteConsolidatedBody(file, store, from, to, params, 0, prompts));
        ConsolidatedChart read;
        ASSERT_TRUE(ParseConsolidatedReport(file.text, params, read)) << Cp1251ToUtf8(file.text);
        ASSERT_FALSE(read.items.empty());
        EXPECT_EQ(CountConsolidatedChart(WrittenReport{store, from, to, nullptr, &params}), read);
    }
}

TEST(ReportCharts, ForeignTextIsRefused) {
    StatisticsChart stats;
    ConsolidatedChart consolidated;
    EXPECT_FALSE(ParseStatisticsReport("a;b;c\r\n", stats));
    EXPECT_FALSE(ParseConsolidatedReport("", ConsolidatedParams{}, consolidated));
    std::int64_t m = 0;
    EXPECT_TRUE(ParseReportMinutes("25:1", m));
    EXPECT_EQ(m, 1501);
    EXPECT_FALSE(ParseReportMinutes("1:x", m));
    EXPECT_FALSE(ParseReportMinutes("", m));
}

}  // namespace
}  // namespace kavus::test
