#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "PicturesTestSupport.h"
#include "common/Files.h"
#include "common/TimeZone.h"
#include "pictures/DayTimeline.h"
#include "pictures/TimelinePicture.h"
#include "platform/Clock.h"
#include "protocol/CsvFields.h"
#include "protocol/LogParser.h"
#include "reports/ConsolidatedReport.h"
#include "reports/ProtocolIntervals.h"

namespace kavus::test {
namespace {

// A bar as minutes after the day's midnight.
using Bar = std::tuple<std::int64_t, std::int64_t, int, std::string>;

std::vector<Bar> BarsOf(const DayTimeline& day, const TimelineLane& lane) {
    std::vector<Bar> bars;
    for (const TimelineBar& b : lane.bars)
        bars.emplace_back((b.start - day.dayStart) / 60, (b.end - day.dayStart) / 60, b.projectType,
                          b.project);
    return bars;
}

std::vector<std::int64_t> MarksOf(const DayTimeline& day, const TimelineLane& lane) {
    std::vector<std::int64_t> marks;
    for (const TimeValue t : lane.marks) marks.push_back((t - day.dayStart) / 60);
    return marks;
}

// 4 March 23:00 to 5 March 12:00, Moscow time.
std::string OneNightAndMorning() {
    return Line(Activity, Local(2024, 3, 4, 23, 0), "U1", "Night", "Watch", 1) +
           Line(Activity, Local(2024, 3, 5, 1, 0), "U1", "Alpha", "Design", 3) +
           Line(Presence, Local(2024, 3, 5, 1, 30), "U1", "Alpha", "Design", 3) +
           Line(WorkFinished, Local(2024, 3, 5, 2, 0), "U1", "Alpha", "Design", 3) +
           "1;2024030508;broken line;\r\n" +
           Line(Activity, Local(2024, 3, 5, 9, 0), "U1", "Beta", "Test", 4) +
           Line(Presence, Local(2024, 3, 5, 9, 10), "U1", "Beta", "Test", 4) +
           Line(Activity, Local(2024, 3, 5, 10, 0), "U1", "Alpha", "Design", 3) +
           Line(Presence, Local(2024, 3, 5, 12, 0), "U1", "Alpha", "Design", 3);
}

TEST(DayTimeline, BarsAreTheReportsIntervalsCutAtMidnight) {
    TempDir dir;
    const UserEntryList entries = EntriesOf({dir.Write("u1.wlg", OneNightAndMorning())});

    const DayTimeline day = BuildDayTimeline(entries, Local(2024, 3, 5, 15, 0), Local(2024, 3, 6, 9, 0));
    ASSERT_EQ(day.lanes.size(), 1u);
    EXPECT_FALSE(day.today);
    EXPECT_EQ(day.lanes[0].user, "U1");
    // The night's activity continues past midnight; the damaged line is left
    // out; the trailing presence mark ends the work.
    EXPECT_EQ(
        BarsOf(day, day.lanes[0]),
        (std::vector<Bar>{
            {0, 60, 1, "Night"}, {60, 120, 3, "Alpha"}, {540, 600, 4, "Beta"}, {600, 720, 3, "Alpha"}}));
    EXPECT_EQ(MarksOf(day, day.lanes[0]), (std::vector<std::int64_t>{90, 550, 720}));

    const DayTimeline before = BuildDayTimeline(entries, Local(2024, 3, 4, 8, 0), Local(2024, 3, 6, 9, 0));
    EXPECT_EQ(BarsOf(before, before.lanes[0]), (std::vector<Bar>{{1380, 1440, 1, "Night"}}));
}

TEST(DayTimeline, DaylightSavingDaysHaveTheirRealLength) {
    ScopedZone berlin("Europe/Berlin");
    struct Case {
        const char* name;
        int month, day;
        std::int64_t hours;
        int twos;  // how often the hour 02 is labelled
    } cases[] = {
        {"summer time begins", 3, 31, 23, 0}, {"summer time ends", 10, 27, 25, 2}, {"plain", 6, 5, 24, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // 01:00 to 04:00 on the clock.
        const std::string path =
            dir.Write("u.wlg", Line(Activity, Local(2024, c.month, c.day, 1, 0), "U", "P", "T", 1) +
                                   Line(WorkFinished, Local(2024, c.month, c.day, 4, 0), "U"));
        const DayTimeline day =
            BuildDayTimeline(EntriesOf({path}), Local(2024, c.month, c.day, 12, 0), Local(2025, 1, 1, 12, 0));
        EXPECT_EQ(day.dayEnd - day.dayStart, c.hours * 3600);
        ASSERT_EQ(day.lanes[0].bars.size(), 1u);
        const TimelineBar& bar = day.lanes[0].bars[0];
        EXPECT_EQ(bar.end - bar.start, (c.hours - 21) * 3600);

        const Picture p = LayoutTimeline(day, 170 + c.hours * 40 + 16);
        const std::vector<std::string> texts = TextsOf(p);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "02"), c.twos);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "24"), 1);
        // The bar starts one real hour after midnight: 40 pixels an hour.
        ASSERT_EQ(p.bands.size(), 1u);
        ASSERT_EQ(p.bands[0].rects.size(), 1u);
        EXPECT_DOUBLE_EQ(p.bands[0].rects[0].x, 170 + 40);
        EXPECT_DOUBLE_EQ(p.bands[0].rects[0].w, 40.0 * static_cast<double>(c.hours - 21));
    }
}

// The consolidated report's minutes of each user, project and task of the day.
std::map<std::string, std::int64_t> ConsolidatedMinutes(const std::string& path, TimeValue from,
                                                        TimeValue to) {
    IntervalStore store;
    LoadProtocolInto(path, store);
    ConsolidatedParams params;
    params.byDate = false;
    std::string text;
    struct Sink final : ReportFile {
        std::string& out;
        explicit Sink(std::string& o) : out(o) {}
        bool Write(std::string_view b) override {
            out.append(b);
            return true;
        }
    } sink(text);
    ScriptedPrompts prompts;
    EXPECT_TRUE(WriteConsolidatedBody(sink, store, from, to, params, 1 << 30, prompts));
    std::map<std::string, std::int64_t> minutes;
    std::size_t p = 0;
    for (std::size_t q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2) {
        std::vector<std::string> f;
        std::string error;
        (void)SplitCsvLine(std::string_view(text).substr(p, q - p), f, error);
        if (f.size() >= 7 && f[1] != std::string("Проект"_w))
            minutes[f[0] + "/" + f[1] + "/" + f[3]] = std::stoll(f[5]);
    }
    return minutes;
}

TEST(DayTimeline, BarLengthIsTheConsolidatedReportsMinutes) {
    TempDir dir;
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    // Lengths with seconds that round down, up and exactly at the half.
    const std::string path =
        dir.Write("u.wlg", Line(Activity, nine, "U1", "Alpha", "Design", 3) +
                               Line(Activity, nine + 3929, "U1", "Beta", "Test", 4) +
                               Line(Activity, nine + 3929 + 90, "U1", "Gamma", "Run", 1) +
                               Line(Presence, nine + 3929 + 90 + 7231, "U1", "Gamma", "Run", 1));
    const DayTimeline day = BuildDayTimeline(EntriesOf({path}), nine, nine);
    const std::map<std::string, std::int64_t> report =
        ConsolidatedMinutes(path, Local(2024, 3, 5), Local(2024, 3, 5, 23, 59, 59));
    ASSERT_EQ(report.size(), 3u);
    ASSERT_EQ(day.lanes[0].bars.size(), 3u);
    for (const TimelineBar& bar : day.lanes[0].bars) {
        SCOPED_TRACE(bar.project);
        const std::int64_t minutes = RoundToMinutes(bar.end - bar.start);
        EXPECT_EQ(minutes, report.at(bar.user + "/" + bar.project + "/" + bar.task));
        EXPECT_NE(TimelineBarTip(day, bar).find(FormatHoursMinutes(minutes)), std::string::npos);
    }
}

// The lane from the end of a long protocol equals the lane from all of it,
// for today, for days further back and for a day before the protocol began.
TEST(DayTimeline, ReadingTheEndGivesTheLaneOfAWholeRead) {
    TempDir dir;
    std::string text;
    for (int d = 1; d <= 20; ++d) {
        const TimeValue morning = Local(2024, 3, d, 8, 0);
        for (int k = 0; k < 8; ++k) {
            text +=
                Line(Activity, morning + k * 3600, "U1", "Project " + std::to_string(k % 3), "Task", k % 5);
            text += Line(Presence, morning + k * 3600 + 1800, "U1", "Project", "Task", k % 5);
        }
        text += Line(WorkFinished, morning + 9 * 3600, "U1");
        // The client keeps running through the night after work.
        for (TimeValue t = morning + 9 * 3600 + 600; t < Local(2024, 3, d + 1, 7, 0); t += 600)
            text += Line(Presence, t, "U1", "Project", "Task", 0);
    }
    const std::string path = dir.Write("u.wlg", text);
    ASSERT_GT(text.size(), 4 * TailStep);

    for (const int d : {21, 20, 19, 10, 1, 0}) {
        SCOPED_TRACE(d);
        TimeValue start = 0, end = 0;
        LocalDayBounds(Local(2024, 3, 1, 12, 0) + (d - 1) * 86400, start, end);
        TimelineLane tail;
        std::string errors;
        ASSERT_TRUE(LoadLane(path, start, end, tail, errors));
        CLogParser whole;
        std::string wholeErrors;
        ASSERT_TRUE(whole.LoadProtocol(path, wholeErrors));
        TimelineLane reference;
        FillLane(whole, start, end, reference);
        ASSERT_EQ(tail.bars.size(), reference.bars.size());
        for (std::size_t i = 0; i < tail.bars.size(); ++i) {
            EXPECT_EQ(tail.bars[i].start, reference.bars[i].start);
            EXPECT_EQ(tail.bars[i].end, reference.bars[i].end);
            EXPECT_EQ(tail.bars[i].project, reference.bars[i].project);
        }
        EXPECT_EQ(tail.marks, reference.marks);
    }
}

// Two clients of one user writing into one protocol: their records are
// taken in time order, so their activities follow each other.
TEST(DayTimeline, TwoClientsInOneProtocolFollowTheTimelineOrder) {
    TempDir dir;
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    const std::string path = dir.Write("u.wlg", Line(Activity, nine, "U", "A", "x", 1) +
                                                    Line(Activity, nine + 600, "U", "B", "y", 3) +
                                                    Line(Presence, nine + 1800, "U", "A", "x", 1) +
                                                    Line(Activity, nine + 1200, "U", "A", "z", 4) +
                                                    Line(Presence, nine + 2400, "U", "B", "y", 3));
    const DayTimeline day = BuildDayTimeline(EntriesOf({path}), nine, nine);
    EXPECT_EQ(BarsOf(day, day.lanes[0]),
              (std::vector<Bar>{{540, 550, 1, "A"}, {550, 560, 3, "B"}, {560, 580, 4, "A"}}));
}

TEST(DayTimeline, LanesFollowTheListAndSayWhatIsMissing) {
    TempDir dir;
    const TimeValue now = Local(2024, 3, 5, 11, 0);
    UserEntryList entries =
        EntriesOf({dir.Write("b.wlg", OneNightAndMorning()), dir.File("gone.wlg"),
                   dir.Write("a.wlg", Line(Activity, Local(2024, 3, 5, 10, 30), "A", "P", "T", 2))});
    entries[0].userName = "Shown name";

    const DayTimeline day = BuildDayTimeline(entries, now, now);
    ASSERT_EQ(day.lanes.size(), 3u);
    EXPECT_TRUE(day.today);
    EXPECT_EQ(day.lanes[0].user, "Shown name");
    EXPECT_EQ(day.lanes[1].user, "gone");
    EXPECT_FALSE(day.lanes[1].readable);
    EXPECT_NE(day.loadErrors.find(dir.File("gone.wlg")), std::string::npos);
    // The last record of a protocol lasts no time, as in the reports.
    EXPECT_EQ(BarsOf(day, day.lanes[2]), (std::vector<Bar>{{630, 630, 2, "P"}}));
    EXPECT_TRUE(day.HasData());

    const DayTimeline empty = BuildDayTimeline(entries, Local(2024, 2, 1, 12, 0), now);
    EXPECT_FALSE(empty.HasData());
    const std::vector<std::string> texts = TextsOf(LayoutTimeline(empty, 900));
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("Нет данных за этот день"_w)), texts.end());
}

}  // namespace
}  // namespace kavus::test
