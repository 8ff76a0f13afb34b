#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/Clock.h"
#include "protocol/LogParser.h"

namespace kavus {
namespace {

using test::Local;

// One user's record; the tag tells records of one time apart.
ProtoRecord Rec(TimeValue time, int status, const std::string& tag = "") {
    return test::Record(status, time, "u", "p" + tag, "t" + tag, WorkingTime);
}

CLogParser ParserWith(std::vector<ProtoRecord> records) {
    CLogParser p;
    p.records = std::move(records);
    return p;
}

// Passes over neighbouring pairs until one pass exchanges nothing.
void PairwiseSort(std::vector<ProtoRecord>& records) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            if (records[i + 1].time < records[i].time) {
                std::swap(records[i], records[i + 1]);
                exchanged = true;
            }
        }
    }
}

TEST(Timeline, SortByTimeEqualsPairwiseSort) {
    std::mt19937_64 random(20240305);
    for (const std::size_t size : {0u, 1u, 2u, 3u, 17u, 200u, 1000u}) {
        for (const int distinctTimes : {1, 3, 50}) {
            SCOPED_TRACE(std::to_string(size) + " records, " + std::to_string(distinctTimes) + " times");
            std::vector<ProtoRecord> records;
            std::uniform_int_distribution<int> pick(0, distinctTimes - 1);
            for (std::size_t i = 0; i < size; ++i) {
                // Negative times too: the comparison is signed.
                records.push_back(Rec(TimeValue{pick(random)} * 60 - 600, Activity, std::to_string(i)));
            }
            std::vector<ProtoRecord> expected = records;
            PairwiseSort(expected);
            CLogParser parser = ParserWith(records);
            parser.SortByTime();
            EXPECT_EQ(parser.records, expected);
        }
    }
}

TEST(Timeline, NormalizeTable) {
    const TimeValue h9 = Local(2024, 3, 5, 9, 0);
    const TimeValue m10 = h9 + 600, m20 = h9 + 1200, h10 = h9 + 3600;
    struct Case {
        const char* name;
        std::vector<ProtoRecord> in;
        bool keepLastMark;
        std::vector<ProtoRecord> out;
    };
    const std::vector<Case> cases = {
        {"trailing marks become the end of work",
         {Rec(h9, Activity), Rec(m10, Presence, "1"), Rec(m20, Presence, "2")},
         true,
         {Rec(h9, Activity), Rec(m20, WorkFinished, "2")}},
        {"trailing marks removed",
         {Rec(h9, Activity), Rec(m10, Presence), Rec(m20, Presence)},
         false,
         {Rec(h9, Activity)}},
        {"single mark kept as end", {Rec(h9, Presence)}, true, {Rec(h9, WorkFinished)}},
        {"single mark removed", {Rec(h9, Presence)}, false, {}},
        {"inner mark removed",
         {Rec(h9, Activity), Rec(m10, Presence), Rec(h10, Activity)},
         true,
         {Rec(h9, Activity), Rec(h10, Activity)}},
        {"sorted first",
         {Rec(m20, Presence, "late"), Rec(h9, Activity), Rec(m10, Presence)},
         true,
         {Rec(h9, Activity), Rec(m20, WorkFinished, "late")}},
        {"no marks",
         {Rec(h9, Activity), Rec(h10, WorkFinished)},
         true,
         {Rec(h9, Activity), Rec(h10, WorkFinished)}},
        {"empty", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogParser parser = ParserWith(c.in);
        parser.Normalize(c.keepLastMark);
        EXPECT_EQ(parser.records, c.out);
    }
}

// Normalizing as first written: every record sorted stably by time, then
// the marks dropped but for the very last record.
std::vector<ProtoRecord> NormalizedBySorting(std::vector<ProtoRecord> records, bool keepLastMark) {
    PairwiseSort(records);
    std::vector<ProtoRecord> out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        ProtoRecord r = records[i];
        if (r.status == Presence) {
            if (!(keepLastMark && i + 1 == records.size())) continue;
            r.status = WorkFinished;
        }
        out.push_back(r);
    }
    return out;
}

// The marks are folded away as the records come, never sorted among them;
// the outcome must be that of sorting everything first, ties and all.
TEST(Timeline, FoldingMarksEqualsSortingThenDropping) {
    std::mt19937_64 random(20241027);
    for (const std::size_t size : {0u, 1u, 2u, 5u, 40u, 300u}) {
        for (const int distinctTimes : {1, 2, 6, 1000}) {
            for (const int marksInTen : {0, 3, 8, 10}) {
                SCOPED_TRACE(std::to_string(size) + " records, " + std::to_string(distinctTimes) +
                             " times, marks " + std::to_string(marksInTen) + "/10");
                std::uniform_int_distribution<int> pickTime(0, distinctTimes - 1);
                std::uniform_int_distribution<int> pickTen(0, 9);
                std::vector<ProtoRecord> records;
                for (std::size_t i = 0; i < size; ++i) {
                    const int status = pickTen(random) < marksInTen ? Presence : 1 + pickTen(random) % 2;
                    records.push_back(Rec(TimeValue{pickTime(random)} * 60, status, std::to_string(i)));
                }
                for (const bool keep : {true, false}) {
                    CLogParser parser = ParserWith(records);
                    parser.Normalize(keep);
                    EXPECT_EQ(parser.records, NormalizedBySorting(records, keep)) << "keep " << keep;
                }
            }
        }
    }
}

TEST(Timeline, RecordsWithoutMarksAndSetRecords) {
    const TimeValue h9 = Local(2024, 3, 5, 9, 0);
    CLogParser parser = ParserWith({Rec(h9 + 60, Presence), Rec(h9 + 120, WorkFinished), Rec(h9, Activity)});
    std::vector<ProtoRecord> out = {Rec(1, Activity)};
    parser.GetRecordsWithoutMarks(out);
    EXPECT_EQ(out, (std::vector<ProtoRecord>{Rec(h9, Activity), Rec(h9 + 120, WorkFinished)}));
    EXPECT_EQ(parser.records.size(), 3u);  // the parser keeps its marks

    // Equal times keep the order the editor gave them.
    parser.SetRecords({Rec(h9 + 60, Activity, "b"), Rec(h9, Activity, "a"), Rec(h9 + 60, Activity, "c")});
    EXPECT_EQ(parser.records, (std::vector<ProtoRecord>{Rec(h9, Activity, "a"), Rec(h9 + 60, Activity, "b"),
                                                        Rec(h9 + 60, Activity, "c")}));
    parser.SetRecords(parser.records);
    EXPECT_EQ(parser.records.size(), 3u);
}

TEST(Timeline, ActivityDurationTable) {
    const TimeValue h9 = Local(2024, 3, 5, 9, 0);
    struct Case {
        const char* name;
        std::vector<ProtoRecord> records;
        std::size_t index;
        std::int64_t duration;
    };
    const std::vector<Case> cases = {
        {"until the next record past marks",
         {Rec(h9, Activity), Rec(h9 + 600, Presence), Rec(h9 + 3600, WorkFinished)},
         0,
         3600},
        {"only marks follow",
         {Rec(h9, Activity), Rec(h9 + 600, Presence), Rec(h9 + 1200, Presence)},
         0,
         1200},
        {"last record", {Rec(h9, Activity), Rec(h9 + 600, Activity)}, 1, 0},
        {"not an activity", {Rec(h9, WorkFinished), Rec(h9 + 600, Activity)}, 0, 0},
        {"a mark is not an activity", {Rec(h9, Presence), Rec(h9 + 600, Activity)}, 0, 0},
        {"index beyond the records", {Rec(h9, Activity)}, 5, 0},
        {"no records", {}, 0, 0},
        {"next record at time 0", {Rec(h9, Activity), Rec(h9 + 60, Presence), Rec(0, Activity)}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParserWith(c.records).GetActivityDuration(c.index), c.duration);
    }
}

struct WorkStartCase {
    const char* name;
    std::vector<ProtoRecord> records;
    TimeValue start;
};

void CheckWorkStart(TimeValue now, const std::vector<WorkStartCase>& cases) {
    FixedClock clock(now);
    ScopedClock installed(clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParserWith(c.records).GetWorkStartToday(), c.start);
    }
}

TEST(Timeline, WorkStartToday) {
    const auto today = [](int h, int m) { return Local(2024, 3, 5, h, m); };
    const auto yesterday = [](int h, int m) { return Local(2024, 3, 4, h, m); };
    CheckWorkStart(
        today(14, 0),
        {
            {"run after the last end of work",
             {Rec(today(8, 0), Activity), Rec(today(12, 0), WorkFinished), Rec(today(13, 0), Activity),
              Rec(today(13, 10), Presence)},
             today(13, 0)},
            {"all before today", {Rec(yesterday(8, 0), Activity), Rec(yesterday(17, 0), Presence)}, 0},
            {"run reaching back before midnight",
             {Rec(yesterday(17, 0), Activity), Rec(today(8, 0), Activity), Rec(today(9, 0), Activity)},
             today(8, 0)},
            {"midnight itself is today",
             {Rec(yesterday(23, 59), Activity), Rec(today(0, 0), Presence)},
             today(0, 0)},
            {"last record ends work", {Rec(today(8, 0), Activity), Rec(today(12, 0), WorkFinished)}, 0},
            {"no records", {}, 0},
        });
}

TEST(Timeline, WorkStartTodayOnDaylightSavingDays) {
    test::ScopedZone zone("Europe/Berlin");
    // 31 March 2024 has 23 hours in Berlin. At 12:00 summer time (10:00 UTC)
    // the day began at 23:00 UTC; 23:30 of the day before is not today.
    CheckWorkStart(1711879200,
                   {
                       {"short day", {Rec(1711837800, Activity), Rec(1711864800, Activity)}, 1711864800},
                       {"short day, just after midnight",
                        {Rec(1711839600 - 1, Activity), Rec(1711839600, Activity)},
                        1711839600},
                   });
    // 27 October 2024 has 25 hours. At 12:00 winter time (11:00 UTC) the day
    // began at 22:00 UTC; 00:30 summer time is today's first half hour.
    CheckWorkStart(1730026800,
                   {
                       {"long day", {Rec(1729981800, Activity), Rec(1730012400, Activity)}, 1729981800},
                       {"long day, just before midnight",
                        {Rec(1729980000 - 1, Activity), Rec(1730012400, Activity)},
                        1730012400},
                   });
}

}  // namespace
}  // namespace kavus
