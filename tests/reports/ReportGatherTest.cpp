// Gathering the intervals and names of all protocols.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "ReportTestSupport.h"
#include "common/FillingReportFile.h"
#include "common/Workbooks.h"
#include "platform/Clock.h"
#include "reports/IntervalStore.h"
#include "reports/ReportGather.h"

namespace kavus {
namespace {

using test::Line;
using test::Local;

// Checks that reading protocols on several threads gives the same intervals, names, load errors
// and report bytes as reading them one after another. Results are compared with a slow but simple
// reference: a pairwise merge, one std::stable_sort, or the same call on one thread. The tests go
// from whole report runs down to the sort, the merge of runs and the body writers. Equal times are
// made frequent on purpose, because their order is what a threaded merge most easily gets wrong.
// Random input comes from fixed seeds, so a failure can be repeated.
const std::string kNotice =
    std::string("В связи с внештатным завершением программы, при чтении протокола обнаружены ошибки"_w);

// The window with load errors comes up before the parameter dialog, and the run then continues
// with whatever could be read.
TEST(GatherReportData, LoadErrorsComeFirstInPanelOrderAndTheReportGoesOn) {
    test::TempDir dir;
    // The middle line has a date of four characters and is reported. The good lines around it
    // still count, which is why user U is offered in the dialog later.
    test::WriteBytes(dir.File("bad.wlg"), Line(1, "20240305090000", "U", "P", "T", 1) +
                                              "1;2024;U;P;T;1;\r\n" +
                                              Line(2, "20240305100000", "U", "P", "T", 1));
    test::WriteBytes(dir.File("good.wlg"), Line(1, "20240305090000", "V", "Q", "T", 1));
    const std::vector<std::string> entries =
        std::vector<std::string>({dir.File("missing.wlg"), dir.File("bad.wlg"), dir.File("good.wlg")});

    test::ScriptedReportPrompts prompts;  // the parameter dialog is cancelled
    ReportContext context{prompts, 0, {}, {}};
    EXPECT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Cancelled);

    // A missing file takes one line, while a damaged one takes its path, the notice and the
    // parser's own text. The notice is held in cp1251 and the window text is UTF-8, hence the
    // conversion.
    const std::string errors =
        "Не удалось открыть файл " + dir.File("missing.wlg") + "\r\n" + dir.File("bad.wlg") + "\r\n" +
        Cp1251ToUtf8(kNotice) +
        "\r\nневерный формат строки: неверный формат даты: [2024] (не 12 и не 14 символов) "
        "[1;2024;U;P;T;1;]\r\n";
    // The second entry is the parameter dialog with the users found, so names were gathered from
    // the damaged protocol as well as from the good one.
    EXPECT_EQ(prompts.log,
              (std::vector<std::string>{"ShowText Ошибка при обработке протоколов\n" + errors, "Usage U,V"}));
}

TEST(GatherReportData, DurationsAndNameLists) {
    test::TempDir dir;
    // Presence marks do not end an activity; a trailing one does.
    test::WriteBytes(dir.File("a.wlg"), Line(1, "20240305090000", "U", "A", "T1", 1) +
                                            Line(3, "20240305091000", "U", "A", "T1", 1) +
                                            Line(1, "20240305100000", "U", "", "T2", 1) +
                                            Line(3, "20240305103000", "U", "", "T2", 1) +
                                            Line(3, "20240305110000", "U", "", "T2", 1));
    // The last record of a protocol lasts nothing.
    test::WriteBytes(dir.File("b.wlg"), Line(3, "20240305080000", "U", "x", "x", 1) +
                                            Line(1, "20240305120000", "U", "alpha", "T1", 1));
    // The status 2 record five minutes later ends the activity, giving 300 seconds, and makes no
    // interval of its own.
    test::WriteBytes(dir.File("c.wlg"), Line(1, "20240305100000", "W", "Alpha", "T3", 1) +
                                            Line(2, "20240305100500", "W", "Alpha", "T3", 1));
    ReportData data;
    ASSERT_TRUE(
        GatherReportData(std::vector<std::string>({dir.File("a.wlg"), dir.File("b.wlg"), dir.File("c.wlg")}),
                         data, GatherOptions{1, {}, {}}));

    std::vector<std::pair<TimeValue, std::int64_t>> got;
    for (const auto& a : data.intervals) got.emplace_back(a.time, a.duration);
    // In a.wlg the first activity runs from 9:00 to 10:00 past the mark at 9:10, and the second
    // from 10:00 to the last mark at 11:00. Two intervals start at 10:00, and the one from a.wlg
    // comes first because its file does. The activity at 12:00 has no later record, so it gets 0.
    EXPECT_EQ(got, (std::vector<std::pair<TimeValue, std::int64_t>>{{Local(2024, 3, 5, 9), 3600},
                                                                    {Local(2024, 3, 5, 10), 3600},
                                                                    {Local(2024, 3, 5, 10), 300},
                                                                    {Local(2024, 3, 5, 12), 0}}));
    // Names stand in the order they are met, file by file and not by time: "alpha" at 12:00 in
    // b.wlg comes before "Alpha" at 10:00 in c.wlg. Names that differ in case are separate, and
    // "x" is absent because a mark with no activity before it makes no interval.
    EXPECT_EQ(data.projects, (std::vector<std::string>{"A", "", "alpha", "Alpha"}));
    EXPECT_EQ(data.tasks, (std::vector<std::string>{"T1", "T2", "T3"}));
    EXPECT_EQ(data.users, (std::vector<std::string>{"U", "W"}));
    EXPECT_TRUE(data.loadErrors.empty());

    PrepareNameList(data.projects);
    EXPECT_EQ(data.projects, (std::vector<std::string>{"A", "Alpha", "alpha"}));
}

TEST(PrepareNameList, DropsTheEmptyNameAndSortsByBytes) {
    std::vector<std::string> names = {std::string("б"_w),
                                      std::string("Б"_w),
                                      std::string("ё"_w),
                                      "",
                                      std::string("Ё"_w),
                                      "z",
                                      "Z",
                                      "ab",
                                      "a",
                                      "1"};
    PrepareNameList(names);
    // The order is that of the cp1251 bytes, not of the alphabet. Ё (A8) and ё (B8) lie below the
    // main block of letters, so both come before Б (C1) and б (E1).
    EXPECT_EQ(names, (std::vector<std::string>{"1", "Z", "a", "ab", "z", std::string("Ё"_w),
                                               std::string("ё"_w), std::string("Б"_w), std::string("б"_w)}));
}

// Merges one protocol's list into the data the way it was first written:
// pairwise, the data's interval first on equal times, names appended as met.
void PairwiseMerge(ReportData& data, const std::vector<ActivityInterval>& list) {
    std::vector<ActivityInterval> out;
    std::size_t i = 0, j = 0;
    while (i < data.intervals.size() && j < list.size()) {
        // The less-or-equal keeps intervals already merged ahead of new ones with the same time.
        // With a plain less-than, later files would move in front of earlier ones.
        if (data.intervals[i].time <= list[j].time)
            out.push_back(data.intervals[i++]);
        else
            out.push_back(list[j++]);
    }
    while (i < data.intervals.size()) out.push_back(data.intervals[i++]);
    while (j < list.size()) out.push_back(list[j++]);
    const auto add = [](std::vector<std::string>& names, const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    // Names are taken from the protocol's own list and not from the merged result, so their order
    // follows the files first and the time second.
    for (const ActivityInterval& a : list) {
        add(data.projects, a.project);
        add(data.tasks, a.task);
        add(data.users, a.user);
    }
    data.intervals = out;
}

// Protocols with many equal times, within and across files, presence marks,
// bad lines and a file that is missing.
std::vector<std::string> MakeFolder(const test::TempDir& dir, unsigned seed, int count) {
    // The caller passes the seed, so two tests that use the same seed and count get the same set
    // of protocols.
    std::mt19937 random(seed);
    std::vector<std::string> paths;
    for (int f = 0; f < count; ++f) {
        const std::string path = dir.File(std::string("p").append(std::to_string(f)).append(".wlg"));
        paths.push_back(path);
        // The path is already in the list at this point, so the reader is asked for a file that
        // does not exist and has to report it. With 40 files this is index 20.
        if (f == count / 2) continue;  // never written
        std::string text;
        // Zero is possible, and such a protocol is an empty file that exists, unlike the one
        // skipped above.
        const int lines = static_cast<int>(random() % 60);
        for (int l = 0; l < lines; ++l) {
            // Five days, three hours and four quarters allow 60 different stamps. With up to 59
            // lines a file, drawn in no order, many times occur more than once.
            const int day = 1 + static_cast<int>(random() % 5);
            const int hour = 8 + static_cast<int>(random() % 3);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "202403%02d%02d%02d00", day, hour,
                          static_cast<int>(random() % 4) * 15);
            if (random() % 25 == 0) {
                // Cutting the stamp to nine characters leaves a date that is neither 12 nor 14
                // long, so about one line in 25 ends up among the load errors.
                text += "1;" + std::string(stamp).substr(0, 9) + ";U;P;T;1;\r\n";
                continue;
            }
            // Status 3 is a presence mark, so marks also occur at the start and the end of
            // protocols.
            const int status = 1 + static_cast<int>(random() % 3);
            text += Line(status, stamp, "user" + std::to_string(random() % 5),
                         "proj" + std::to_string(random() % 7), "task" + std::to_string(random() % 9),
                         static_cast<int>(random() % 5));
        }
        test::WriteBytes(path, text);
    }
    return paths;
}

TEST(GatherReportData, EqualsThePairwiseMergeOnAnyThreadCount) {
    test::TempDir dir;
    const std::vector<std::string> paths = MakeFolder(dir, 7, 40);
    const std::vector<std::string> entries = paths;

    // Two references from the same loop: one through the simple merge above, the other through
    // MergeIntervals, which adds one protocol at a time. Both are fed in the order of the paths,
    // the order the threaded gather has to reproduce.
    ReportData pairwise, merged;
    for (const std::string& path : paths) {
        CLogParser parser;
        if (!parser.ReadFile(path)) {
            // Built by hand in the form GatherReportData uses, so the comparison of loadErrors
            // covers both the texts and their order.
            pairwise.loadErrors += std::string("Не удалось открыть файл "_w) + path + "\r\n";
            continue;
        }
        if (!parser.errorText.empty())
            pairwise.loadErrors += path + "\r\n" + kNotice + "\r\n" + parser.errorText;
        parser.Normalize(true);
        const std::vector<ActivityInterval> list = BuildActivityIntervals(parser);
        PairwiseMerge(pairwise, list);
        MergeIntervals(merged, list);
    }
    // Makes sure the generated folder is large enough for the comparisons to mean something; two
    // empty lists would be equal too.
    ASSERT_GT(pairwise.intervals.size(), 300u);
    EXPECT_EQ(merged.intervals, pairwise.intervals);
    EXPECT_EQ(merged.users, pairwise.users);

    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        ReportData data;
        ASSERT_TRUE(GatherReportData(entries, data, GatherOptions{threads, {}, {}}));
        EXPECT_EQ(data.intervals, pairwise.intervals);
        EXPECT_EQ(data.projects, pairwise.projects);
        EXPECT_EQ(data.tasks, pairwise.tasks);
        EXPECT_EQ(data.users, pairwise.users);
        EXPECT_EQ(data.loadErrors, pairwise.loadErrors);
    }
}

// Each protocol's run, with its names spelled out, the name lists and the
// load errors: the same on any thread count, whatever order the threads
// read the protocols in (sizes here range from nothing to sixty lines, so
// some count as big and go first).
TEST(GatherIntervals, RunsAreTheSameOnAnyThreadCount) {
    test::TempDir dir;
    const std::vector<std::string> paths = MakeFolder(dir, 11, 60);
    // Returns one string for each run, then the user, project and task names, and the load errors
    // as the last element.
    const auto gather = [&](unsigned threads) {
        IntervalStore store;
        GatherOptions options{threads, {}, {}};
        // The runs are read after the gather has returned, so it has to be told to keep them.
        options.keepRuns = true;
        EXPECT_TRUE(GatherIntervals(paths, store, options));
        std::vector<std::string> out;
        for (const IntervalRun& run : store.runs) {
            std::string text;
            // A run's records hold ids local to the run. run.map turns them into ids of the store,
            // and names.Name turns those into text. Comparing the text keeps the result
            // independent of how ids were numbered.
            for (const CompactInterval& c : run.intervals)
                text += std::to_string(c.time) + " " + std::to_string(c.duration) + " " +
                        std::string(store.names.Name(run.map[c.user])) + " " +
                        std::string(store.names.Name(run.map[c.project])) + " " +
                        std::string(store.names.Name(run.map[c.task])) + " " + std::to_string(c.projectType) +
                        "\n";
            out.push_back(text);
        }
        for (const auto* list : {&store.users, &store.projects, &store.tasks})
            for (const std::string& name : store.NameList(*list)) out.push_back(name);
        out.push_back(store.loadErrors);
        return out;
    };
    const std::vector<std::string> one = gather(1);
    ASSERT_GT(one.size(), paths.size());
    // MakeFolder leaves out the middle file, 60 / 2 = 30, and the load errors are the last string.
    EXPECT_NE(one.back().find(paths[30]), std::string::npos);  // the missing one
    for (const unsigned threads : {2u, 3u, 8u}) EXPECT_EQ(gather(threads), one) << threads;
}

TEST(GatherIntervals, BigProtocolsGoFirstTheOthersInTheirOrder) {
    struct Case {
        std::vector<std::uint64_t> sizes;
        std::size_t threads;
        std::vector<std::size_t> order;
    };
    // The sizes 3, 600, 10, 11, 600, 9 and 47 add up to 1280. On two threads those above 10 go
    // first, largest first, with the two of 600 in index order: 1, 4, 6, 3. A size of exactly 10
    // is not big. On one thread the bound is 1280 / 64 = 20, so the 11 at index 3 falls back among
    // the others.
    const Case cases[] = {
        {{}, 4, {}},
        {{10, 10, 10, 10}, 4, {0, 1, 2, 3}},
        {{0, 0, 0}, 2, {0, 1, 2}},
        // A sixty-fourth of a thread's share: 1280 / (2 * 64) = 10.
        {{3, 600, 10, 11, 600, 9, 47}, 2, {1, 4, 6, 3, 0, 2, 5}},
        {{3, 600, 10, 11, 600, 9, 47}, 1, {1, 4, 6, 0, 2, 3, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkOrder(c.sizes, c.threads), c.order) << c.threads;
}

TEST(GatherReportData, ReportsAreByteIdenticalOnOneAndEightThreads) {
    test::TempDir dir;
    const std::vector<std::string> entries = std::vector<std::string>(MakeFolder(dir, 11, 60));
    FixedClock clock(Local(2024, 3, 6, 8));
    ScopedClock useClock(clock);

    // The file's bytes are added to the log, so one comparison of vectors covers the dialogs,
    // their order and the report itself.
    const auto run = [&](unsigned threads, bool consolidated) {
        test::ScriptedReportPrompts prompts;
        prompts.usage = UsageStatisticsParams{Local(2024, 3, 1), Local(2024, 3, 5), ""};
        prompts.consolidated = ConsolidatedParams{};
        prompts.consolidated->startTime = Local(2024, 3, 1);
        prompts.consolidated->endTime = Local(2024, 3, 5);
        // All runs write to one path, each over the last. The path shows up in the logged dialogs,
        // so different names would make the logs differ.
        prompts.savePath = dir.File("out.csv");
        ReportContext context{prompts, 3600, GatherOptions{threads, {}, {}}, {}};
        const ReportOutcome outcome = consolidated ? RunConsolidatedReport(entries, context)
                                                   : RunUsageStatisticsReport(entries, context);
        EXPECT_EQ(outcome, ReportOutcome::Written);
        prompts.log.push_back(test::ReadBytes(dir.File("out.csv")));
        return prompts.log;
    };
    for (const bool consolidated : {false, true}) {
        SCOPED_TRACE(consolidated ? "consolidated" : "statistics");
        const std::vector<std::string> one = run(1, consolidated);
        // load errors, dialog, save as, warnings, question, file
        ASSERT_EQ(one.size(), 6u);
        EXPECT_EQ(run(8, consolidated), one);
    }
}

TEST(GatherReportData, ProgressCountsProtocolsAndCanCancel) {
    test::TempDir dir;
    const std::vector<std::string> entries = std::vector<std::string>(MakeFolder(dir, 3, 20));
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<std::size_t> seen;
        GatherOptions options{threads,
                              [&](std::size_t done, std::size_t total) {
                                  EXPECT_EQ(total, 20u);
                                  // The list is filled without a lock, so the test relies on
                                  // progress calls not overlapping, also when four threads read.
                                  seen.push_back(done);
                                  return true;
                              },
                              {}};
        ReportData data;
        EXPECT_TRUE(GatherReportData(entries, data, options));
        ASSERT_FALSE(seen.empty());
        // The first call comes before any protocol is done and the last one after all 20. The file
        // that MakeFolder left out is counted too, otherwise the count would stop at 19.
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_EQ(seen.back(), 20u);
        // Sorted allows the same count twice but no step back.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

        // Cancelled: no window, no dialog, no file.
        test::ScriptedReportPrompts prompts;
        // Parameters and a save path are both supplied, so neither dialog could end the run; the
        // callback that returns false from the third protocol on is what does.
        prompts.usage = UsageStatisticsParams{};
        prompts.savePath = dir.File("never.csv");
        ReportContext context{
            prompts,
            0,
            GatherOptions{threads, [](std::size_t done, std::size_t) { return done < 3; }, {}},
            {}};
        EXPECT_EQ(RunUsageStatisticsReport(entries, context), ReportOutcome::Cancelled);
        // The folder has a missing file, yet even the window with load errors is not shown after a
        // cancel.
        EXPECT_TRUE(prompts.log.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("never.csv")));
    }
}

TEST(IntervalStore, NamesAreHeldOnceAndExpandBack) {
    const std::vector<ActivityInterval> list = {test::Interval(1, "U", "P", "T", 1, 10),
                                                test::Interval(2, "U", "T", "P", 9, 20),
                                                test::Interval(3, "V", "P", "", 0, 0)};
    const IntervalStore store = MakeIntervalStore(list);
    // One table serves users, projects and tasks together, so "T" and "P" are stored once although
    // each is used as a project and as a task.
    EXPECT_EQ(store.names.size(), 5u);  // U, P, T, V and the empty name
    ReportData data;
    ExpandInto(store, data);
    EXPECT_EQ(data.intervals, list);
    EXPECT_EQ(data.projects, (std::vector<std::string>{"P", "T"}));
    // Expanding keeps the empty name; dropping it is left to PrepareNameList.
    EXPECT_EQ(data.tasks, (std::vector<std::string>{"T", "P", ""}));
}

}  // namespace
}  // namespace kavus

namespace kavus {
namespace {

TEST(IntervalStore, SortOnThreadsEqualsOneStableSort) {
    std::mt19937 random(42);
    // 5003 leaves a remainder when divided by 2, 3, 5, 8 or 9, so the threads cannot all get equal
    // shares. With 97 possible times there are about 50 records for each.
    std::vector<CompactInterval> list(5003);
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].time = static_cast<TimeValue>(random() % 97);  // many equal times
        list[i].duration = static_cast<std::int64_t>(i);       // the original position
    }
    std::vector<CompactInterval> want = list;
    std::stable_sort(want.begin(), want.end(),
                     [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; });
    for (const unsigned threads : {1u, 2u, 3u, 5u, 8u, 9u}) {
        SCOPED_TRACE(threads);
        // The sort works in place, so each thread count starts from a fresh copy of the unsorted
        // list.
        IntervalList got(list.begin(), list.end());
        StableSortByTime(got, threads, 100);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].time, want[i].time) << i;
            // The times may match while this fails: that means records with equal times changed
            // places, so the sort was not stable.
            ASSERT_EQ(got[i].duration, want[i].duration) << i;
        }
    }
}

// Parts of any size (empty ones among them), each in time order, with many
// equal times within and across parts and names that the maps renumber.
// Times spread over seconds, days, years and beyond (the merge sorts a range
// by digits of the time, or by comparing them when they are too far apart).
TEST(IntervalStore, MergeOfRunsEqualsOneStableSortOfTheConcatenation) {
    // Times lie up to 299 steps apart. The steps give a range of about five minutes, 35 days, 28
    // years, and for the last one a distance far beyond 32 bits.
    for (const TimeValue spread : {TimeValue{1}, TimeValue{10007}, TimeValue{3000017}, TimeValue{1} << 34}) {
        std::mt19937 random(7);
        std::vector<IntervalStore> stores(23);
        std::vector<std::vector<NameId>> maps(stores.size());
        std::vector<CompactInterval> concatenation;
        std::int64_t position = 0;
        for (std::size_t p = 0; p < stores.size(); ++p) {
            // Parts 0, 5, 10, 15 and 20 are empty, the very first among them.
            const std::size_t size = p % 5 == 0 ? 0 : random() % 900;
            IntervalList& v = stores[p].intervals;
            for (std::size_t i = 0; i < size; ++i) {
                CompactInterval c;
                // Half of the times are below zero, so a sort by digits has to place negative
                // times ahead of positive ones. The cast comes before the subtraction, which would
                // otherwise wrap around in unsigned arithmetic.
                c.time = (static_cast<TimeValue>(random() % 300) - 150) * spread;
                c.user = static_cast<NameId>(random() % 3);
                c.project = static_cast<NameId>(random() % 3);
                c.task = static_cast<NameId>(random() % 3);
                v.push_back(c);
            }
            // Each part must be in time order before the merge sees it. It is sorted before the
            // positions are given out below, so that these rise within a part.
            std::stable_sort(v.begin(), v.end(), [](const CompactInterval& a, const CompactInterval& b) {
                return a.time < b.time;
            });
            // Part p's ids 0, 1 and 2 become 3p, 3p + 1 and 3p + 2, for part 4 that is 12, 13 and
            // 14. No two parts share an id, so a map that is skipped or taken from the wrong part
            // shows up.
            maps[p] = {static_cast<NameId>(3 * p), static_cast<NameId>(3 * p + 1),
                       static_cast<NameId>(3 * p + 2)};
            for (CompactInterval& c : v) {
                // The reference writes the position into the part itself too, so it travels
                // through the merge. The part keeps its local ids, and only the copy for the
                // concatenation gets the mapped ones.
                c.duration = position++;  // the place in the concatenation
                CompactInterval mapped = c;
                mapped.user = maps[p][c.user];
                mapped.project = maps[p][c.project];
                mapped.task = maps[p][c.task];
                concatenation.push_back(mapped);
            }
        }
        std::vector<CompactInterval> want = concatenation;
        // As the parts were joined in order, a stable sort leaves equal times ordered by part and
        // then by place within the part, which is the order the merge has to give.
        std::stable_sort(want.begin(), want.end(),
                         [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; });
        std::vector<const IntervalStore*> parts;
        for (const IntervalStore& s : stores) parts.push_back(&s);
        // The merge grows its list without clearing it first: whatever the
        // memory held before must be written over everywhere.
        CompactInterval stale;
        stale.time = -1;
        stale.duration = -1;
        stale.user = stale.project = stale.task = 99999;
        IntervalList got;
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            // The sizes run from the finest split to one that rules splitting out: 18 parts with
            // records hold at most 18 * 899 = 16182 in all, far below 1 << 20.
            for (const std::size_t minPerRange :
                 {std::size_t{1}, std::size_t{50}, std::size_t{4096}, std::size_t{1} << 20}) {
                SCOPED_TRACE(testing::Message() << "times " << spread << " apart, " << threads
                                                << " threads, ranges of " << minPerRange);
                // The list starts five entries too long, so the merge has to shrink it as well as
                // overwrite it.
                got.assign(want.size() + 5, stale);
                MergeRunsByTime(parts, maps, got, threads, minPerRange);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    // Compared first because the position names the source record, which says more
                    // about a failure than a time that many records share.
                    ASSERT_EQ(got[i].duration, want[i].duration) << i;
                    ASSERT_EQ(got[i].time, want[i].time) << i;
                    ASSERT_EQ(got[i].user, want[i].user) << i;
                    ASSERT_EQ(got[i].project, want[i].project) << i;
                    ASSERT_EQ(got[i].task, want[i].task) << i;
                }
            }
        }
    }
}

// Both bodies over a store large enough to be counted in many slices and
// days, with names that need quotes, a formula guard and (in the second
// round) a line feed, which orders the rows by their keys' bytes.
TEST(ReportBodies, AreByteIdenticalOnAnyThreadCount) {
    const test::ScopedZone zone("Europe/Berlin");
    for (const bool lineFeed : {false, true}) {
        SCOPED_TRACE(lineFeed ? "a name with a line feed" : "plain names");
        std::mt19937 random(lineFeed ? 5 : 6);
        // "a;b" holds the column separator, and "=1+2", like the task "-t", could be taken for a
        // formula by a spreadsheet.
        const std::vector<std::string> users = {"Anna", "a;b", "\"q\"",
                                                "=1+2", "Bo",  lineFeed ? "x\ny" : "xy"};
        const std::vector<std::string> projects = {"P1", "P2", "", "P;3"};
        const std::vector<std::string> tasks = {"T1", "T2", "T3", "-t"};
        IntervalStore store;
        // The 12000 steps below average 41 seconds, about 492000 in all or well over five days,
        // which carries the data past the night of 31 March.
        const TimeValue start = Local(2024, 3, 28);  // across the change to summer time
        TimeValue t = start;
        for (int i = 0; i < 12000; ++i) {
            // One step in three is zero on average. Time does not go back, so the intervals are
            // appended in time order.
            t += static_cast<TimeValue>(random() % 3) * 41;  // many equal times
            // Durations reach 39999 seconds. That is above the 30000 passed to the writers, so
            // there are long activities to warn about, and it is over eleven hours, so many
            // intervals run past midnight.
            AppendInterval(store, t, users[random() % users.size()], projects[random() % projects.size()],
                           tasks[random() % tasks.size()], static_cast<std::int32_t>(random() % 7) - 1,
                           static_cast<std::int64_t>(random() % 40000));
        }
        // The period is an hour shorter than the data at both ends, so there are intervals outside
        // it to leave out.
        const TimeValue from = start + 3600;
        const TimeValue to = t - 3600;
        // Gives the logged warnings with the file text behind them, so both are compared at once.
        const auto statistics = [&](unsigned threads, const std::string& filter) {
            std::string text;
            test::FillingReportFile file(text);
            test::ScriptedPrompts prompts;
            EXPECT_TRUE(WriteUsageStatisticsBody(file, store, from, to, filter, 30000, prompts, threads));
            prompts.log.push_back(text);
            return prompts.log;
        };
        const auto consolidated = [&](unsigned threads, const ConsolidatedParams& p) {
            std::string text;
            test::FillingReportFile file(text);
            test::ScriptedPrompts prompts;
            EXPECT_TRUE(WriteConsolidatedBody(file, store, from, to, p, 30000, prompts, threads));
            prompts.log.push_back(text);
            return prompts.log;
        };
        // The rows as a chart takes them.
        const auto rows = [&](unsigned threads, const ConsolidatedParams& p) {
            std::string text;
            ForEachConsolidatedRow(
                store, from, to, p,
                [&](TimeValue day, const CompactInterval& c, std::int64_t seconds) {
                    // Ids are enough here, because all calls read the same store.
                    text += std::to_string(day) + ' ' + std::to_string(c.user) + ' ' +
                            std::to_string(c.project) + ' ' + std::to_string(c.projectType) + ' ' +
                            std::to_string(c.task) + ' ' + std::to_string(seconds) + '\n';
                },
                threads);
            return text;
        };
        // The cells of the workbook as stored, and its warnings.
        const test::TempDir dir("kavus-bodies-");
        const auto workbook = [&](unsigned threads, const ConsolidatedParams& p) {
            std::string bytes;
            test::FillingReportFile file(bytes);
            test::ScriptedPrompts prompts;
            EXPECT_TRUE(WriteConsolidatedWorkbook(file, "header\r\n", store, from, to, p, 30000, prompts,
                                                  5000, threads));
            const std::string path = dir.File("book" + std::to_string(threads) + ".xlsx");
            test::WriteBytes(path, bytes);
            std::string cells;
            for (const std::string& text : prompts.log) cells += text + '\n';
            // The cells are read back and compared instead of the bytes of the workbook. Sheet
            // names are part of the text, so the split into sheets has to match as well.
            for (const test::StoredSheet& sheet : test::ReadStoredSheets(path)) {
                cells += sheet.name + '\n';
                for (const auto& [ref, cell] : sheet.cells)
                    cells += ref + '\t' + cell.type + '\t' + cell.format + '\t' + cell.value + '\t' +
                             cell.formula + '\n';
            }
            return cells;
        };
        for (const std::string& filter : {std::string(), std::string("a;b")}) {
            const std::vector<std::string> one = statistics(1, filter);
            ASSERT_EQ(one.size(), 2u);  // the warnings, the file
            for (const unsigned threads : {2u, 3u, 8u})
                EXPECT_EQ(statistics(threads, filter), one) << threads;
        }
        // The four low bits switch date, user, project and task, so the loop covers each
        // combination, from no field at all (0) to all four (15).
        for (int fields = 0; fields < 16; ++fields) {
            ConsolidatedParams p;
            p.byDate = fields & 1;
            p.byUser = fields & 2;
            p.byProject = fields & 4;
            p.byTask = fields & 8;
            // 5 is date and project without the user, so this filters by a user whose name is not
            // a column of the result.
            if (fields == 5) p.userFilter = "Bo";
            SCOPED_TRACE(fields);
            const std::vector<std::string> one = consolidated(1, p);
            ASSERT_EQ(one.size(), 2u);
            const std::string oneRows = rows(1, p);
            for (const unsigned threads : {2u, 3u, 8u}) {
                EXPECT_EQ(consolidated(threads, p), one) << threads;
                EXPECT_EQ(rows(threads, p), oneRows) << threads;
            }
            // The workbook with and without the date, a sheet too small for
            // the rows among them.
            if (test::HaveOpenpyxl() && (fields == 15 || fields == 6)) {
                // 15 has all four fields, and 6 is user and project without the date. Reading the
                // workbook back needs openpyxl, so this part is left out where it is not
                // installed.
                const std::string oneBook = workbook(1, p);
                EXPECT_FALSE(oneBook.empty());
                for (const unsigned threads : {2u, 8u}) EXPECT_EQ(workbook(threads, p), oneBook) << threads;
            }
        }
    }
}

}  // namespace
}  // namespace kavus
