// A whole protocol from its text to the panel row and both report bodies.
//
// The first bytes choose the circumstances (the current time, the silence
// timeout, the warning limit, the period, the report's grouping and filters,
// a disk that fills up); the rest is the protocol's text. Checked on the way:
//   - normalising leaves no presence mark and keeps time order;
//   - the intervals are activities in time order that do not overlap;
//   - the panel's start of work is the timeline's, and lies within today;
//   - in both reports every total equals the sum of its rows, and every
//     duration is written consistently in its two forms;
//   - a report file that fails stops the body at once;
//   - the reports' own reading of a protocol file (lines parsed in place)
//     gives what reading it into records gives.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "common/FillingReportFile.h"
#include "common/ReportReference.h"
#include "panel/AppSettings.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/LogParser.h"
#include "reports/ConsolidatedReport.h"
#include "reports/IntervalStore.h"
#include "reports/ProtocolIntervals.h"
#include "reports/ReportRun.h"
#include "reports/UsageStatisticsReport.h"

using namespace kavus;
using kavus::fuzz::Check;

namespace {

// Every input's current time is this moment moved by a whole number of minutes, so midnights and
// the clock change both come within reach.
constexpr TimeValue kBaseNow = 1711875600;  // 2024-03-31 11:00 in Berlin, the day the clocks go forward

// A line that does not split is reported with its text; the callers then count on the returned
// fields to check the number of columns.
std::vector<std::string> SplitRow(std::string_view line) {
    std::vector<std::string> fields;
    std::string error;
    Check(SplitCsvLine(line, fields, error), "a report line splits cleanly", line);
    return fields;
}

// The records must already be in time order, and the clock in force must show the same time as
// now: GetWorkStartToday takes no time of its own, while the bound for today is worked out here
// from now.
void CheckPanel(const CLogParser& sorted, TimeValue now) {
    UserEntry entry("fuzz.wlg");
    DeriveCurrentState(sorted.records, entry);
    const TimeValue todayStart = StartOfLocalDay(now);
    Check(entry.workStart == sorted.GetWorkStartToday(), "the panel's start of work is the timeline's");
    // Zero stands for no start of work today, so only a value other than zero is held against
    // midnight.
    Check(entry.workStart == 0 || entry.workStart >= todayStart, "the start of work lies within today");
    Check(!entry.userName.empty(), "a row always has a user text");
    if (entry.projectStart != 0) {
        Check(!sorted.records.empty(), "a project start needs a record");
        // Since the records are sorted, back() is the latest one, and this bounds the project's
        // start from above.
        Check(entry.projectStart <= sorted.records.back().time, "the project started at a record");
    }
    // The texts are thrown away; the calls only run the formatting of the six columns on whatever
    // state the records gave.
    for (int c = 0; c < 6; ++c) (void)entry.GetCellText(c);
}

// Expects the intervals built from these very records after Normalize(true). Besides the order of
// neighbours it compares sums: records at 9:00, 10:00 and 12:00 span three hours, so the durations
// together may not exceed three hours.
void CheckIntervals(const std::vector<ActivityInterval>& intervals, const CLogParser& normalized) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        const ActivityInterval& a = intervals[i];
        Check(a.status == Activity, "an interval is an activity");
        Check(a.duration >= 0, "an interval does not end before it starts");
        if (i > 0) Check(intervals[i - 1].time <= a.time, "intervals are in time order");
        // An interval of zero length is let through here, but its start is still compared with the
        // next one's on the following turn of the loop.
        if (i + 1 < intervals.size())
            Check(a.time + a.duration <= intervals[i + 1].time || a.duration == 0,
                  "an activity ends by the next record");
        sum += a.duration;
    }
    // front() and back() need at least one record.
    if (!normalized.records.empty())
        Check(sum <= normalized.records.back().time - normalized.records.front().time,
              "the intervals fit into the protocol's span");
}

// Usage statistics: rows "user;t0;..;t4;total;useful;" and "Итого ;..." last.
void CheckUsageText(const std::string& text) {
    const std::vector<std::string_view> lines = fuzz::CutLines(text);
    if (lines.empty()) return;
    // Collects the seven duration columns of the rows, to be compared with the last line. If the
    // totals line stands alone, all its cells must therefore be zero.
    std::int64_t columns[7] = {};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = SplitRow(lines[i]);
        // The name and seven durations make eight; the semicolon that closes the line adds no
        // field.
        Check(f.size() == 8, "a statistics line has eight fields", lines[i]);
        std::int64_t v[7];
        for (int k = 0; k < 7; ++k)
            Check(fuzz::ParseHoursMinutes(f[static_cast<std::size_t>(k) + 1], v[k]), "a duration cell",
                  lines[i]);
        // With cells of 10, 60, 5, 30 and 15 minutes the total is 120, and the useful time is 120
        // - 10 - 5 = 105.
        Check(v[5] == v[0] + v[1] + v[2] + v[3] + v[4], "a total is the sum of its cells", lines[i]);
        Check(v[6] == v[5] - v[0] - v[2], "useful time leaves out undefined and personal time", lines[i]);
        if (i + 1 < lines.size()) {
            for (int k = 0; k < 7; ++k) columns[k] += v[k];
        } else {
            Check(f[0] == "Итого"_w, "the last line holds the totals", lines[i]);
            for (int k = 0; k < 7; ++k)
                Check(v[k] == columns[k], "a column total is the sum of its rows", lines[i]);
        }
    }
}

// Consolidated rows end "h:m;minutes;;"; the totals line ends "h:m;minutes;".
// Returns the minutes of the rows (without a totals line when there is none).
std::int64_t CheckConsolidatedRows(const std::vector<std::string_view>& lines, std::size_t rowCount,
                                   std::size_t nameFields, bool dated) {
    std::int64_t sum = 0;
    std::string lastDate;
    // rowCount lets a caller leave out a closing totals line, which has another layout and must
    // not be added to the sum.
    for (std::size_t i = 0; i < rowCount; ++i) {
        const std::vector<std::string> f = SplitRow(lines[i]);
        // The three fixed fields are the two forms of the time and the empty last one. A dated row
        // grouped by user and project has 3 + 1 + 3 = 7 fields.
        Check(f.size() == nameFields + (dated ? 1 : 0) + 3, "a consolidated row has its fields", lines[i]);
        Check(f.back().empty(), "a consolidated row ends with an empty field", lines[i]);
        std::int64_t hm = 0, minutes = 0;
        // Counted from the end, because the number of fields before the times changes with the
        // grouping.
        Check(fuzz::ParseHoursMinutes(f[f.size() - 3], hm), "a row's hours and minutes", lines[i]);
        Check(fuzz::ParseMinutes(f[f.size() - 2], minutes), "a row's minutes", lines[i]);
        Check(hm == minutes, "both forms of a row's time agree", lines[i]);
        if (dated) {
            // The date is written with the year first and in fixed width, so comparing the strings
            // compares the dates. Equal dates are allowed, as a group may have several rows; the
            // first row is compared with an empty string.
            Check(f[0].size() == 10 && f[0] >= lastDate, "date groups follow each other in order", lines[i]);
            lastDate = f[0];
        }
        sum += minutes;
    }
    return sum;
}

void CheckConsolidatedText(const std::string& text, const ConsolidatedParams& p) {
    const std::vector<std::string_view> lines = fuzz::CutLines(text);
    if (lines.empty()) return;
    // A project takes two fields of a row, the other groupings one each. The check of a single
    // group below counts in the same way, so a change of the row layout concerns both places.
    const std::size_t names = (p.byUser ? 1 : 0) + (p.byProject ? 2 : 0) + (p.byTask ? 1 : 0);
    const std::int64_t sum = CheckConsolidatedRows(lines, lines.size() - 1, names, p.byDate);
    const std::vector<std::string> totals = SplitRow(lines.back());
    // Only the end of the totals line is checked for layout. Unlike a row it has no empty last
    // field, so back() is the minutes.
    Check(totals.size() >= 2, "the totals line ends in its two times", lines.back());
    std::int64_t minutes = 0;
    Check(fuzz::ParseMinutes(totals.back(), minutes), "the total minutes", lines.back());
    Check(minutes == sum, "the consolidated total is the sum of its rows", lines.back());
    Check(lines.back().substr(0, "Итого"_w.size()) == "Итого"_w, "the totals line comes last", lines.back());
}

// Set once before the first input. The file behind it is written anew for each input and removed
// at exit.
std::string g_path;

// Loads the same bytes in three ways: in place with the default piece size, in place with the
// given one, and through records. The caller passes a piece of 1 to 61, never zero. Where the file
// cannot be written, the check is skipped, since that says nothing about the readers.
void CheckInPlaceReading(std::string_view text, std::size_t piece) {
    {
        std::FILE* f = std::fopen(g_path.c_str(), "wb");
        if (f == nullptr) return;
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose comes first in the condition so that the file is closed after a short write too;
        // it can also be the first to report an error of the buffered data.
        if (std::fclose(f) != 0 || !ok) return;
    }
    IntervalStore fast, inPieces, byRecords;
    LoadProtocolInto(g_path, fast);
    LoadProtocolInto(g_path, inPieces, piece);
    LoadProtocolIntoByRecords(g_path, byRecords);
    ReportData a, b, c;
    ExpandInto(fast, a);
    ExpandInto(byRecords, b);
    ExpandInto(inPieces, c);
    // The load errors are compared as well, so a line cut by the end of a piece may neither be
    // lost nor be reported differently.
    Check(a.intervals == c.intervals && a.projects == c.projects && a.tasks == c.tasks &&
              a.users == c.users && a.loadErrors == c.loadErrors,
          "reading in small pieces gives what reading in large ones gives");
    Check(a.intervals == b.intervals, "in-place reading gives the intervals of the records");
    Check(a.projects == b.projects && a.tasks == b.tasks && a.users == b.users,
          "in-place reading gives the names of the records");
    Check(a.loadErrors == b.loadErrors, "in-place reading gives the load errors of the records",
          a.loadErrors);
}

}  // namespace

// libFuzzer calls this once before the inputs, so the time zone is in place before any time is
// converted. The process number in the file name keeps fuzzers running side by side from
// overwriting each other's file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDaylightSavingZone();
    const char* dir = std::getenv("TMPDIR");
    g_path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavus-fuzz-protocol-" +
             std::to_string(::getpid()) + ".wlg";
    // Registered after g_path was constructed, so the handler runs before the string is destroyed.
    std::atexit([] { std::remove(g_path.c_str()); });
    return 0;
}

// The order of the reads below is the input format: moving, adding or removing one gives every
// saved input another meaning. All later checks start from the one parsed protocol, and those that
// need it in file order work on copies before it is normalised.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader in(data, size);
    // Bits 0 to 3 choose the consolidated grouping, 0x40 starts the period a day earlier and 0x80
    // adds the run with a full disk.
    const std::uint8_t flags = in.Byte();
    const std::uint8_t silence = in.Byte();
    // 32768 is taken off later, so 0 means 22 days, 18 hours and 8 minutes before the base time,
    // and 32768 the base time itself.
    const std::uint16_t nowShift = in.Word();  // minutes around the base time
    const std::uint8_t limitHours = in.Byte() % 16;
    const std::uint8_t periodDays = in.Byte();
    const std::uint8_t filterPick = in.Byte();
    const std::uint16_t diskBytes = in.Word();
    const std::string_view text = in.Rest();

    CLogParser parser;
    Check(parser.ProcessText(text), "the protocol text is read");
    // Pieces small enough to end inside the lines of most inputs.
    CheckInPlaceReading(text, 1 + (nowShift ^ filterPick) % 61);

    // The panel, with its clock and silence timeout.
    const TimeValue now = kBaseNow + (static_cast<TimeValue>(nowShift) - 32768) * 60;
    // Declared before useClock, and so destroyed after it: the clock outlives its use.
    FixedClock clock(now);
    ScopedClock useClock(clock);
    // The settings are shared by the whole process; the value is put back to zero at the end, and
    // nothing returns in between.
    CurrentSettings().NoStatusTimeout = silence;
    {
        // Sorting works on a copy, because the normalising checks below must get the records in
        // file order.
        CLogParser sorted;
        sorted.records = parser.records;
        sorted.SortByTime();
        Check(std::is_sorted(sorted.records.begin(), sorted.records.end(),
                             [](const ProtoRecord& a, const ProtoRecord& b) { return a.time < b.time; }),
              "SortByTime orders by time");
        CheckPanel(sorted, now);
    }

    // The viewer's normalisation drops every mark.
    {
        CLogParser viewer;
        viewer.records = parser.records;
        // Counted before Normalize, which takes the marks away.
        const auto marks = std::count_if(viewer.records.begin(), viewer.records.end(),
                                         [](const ProtoRecord& r) { return r.status == Presence; });
        viewer.Normalize(false);
        Check(viewer.records.size() + static_cast<std::size_t>(marks) == parser.records.size(),
              "Normalize(false) removes exactly the marks");
    }

    // The reports' normalisation and intervals.
    parser.Normalize(true);
    for (const ProtoRecord& r : parser.records)
        Check(r.status != Presence, "no mark is left after Normalize");
    // Must follow Normalize(true). Both reports, the single group and the full-disk run all use
    // this one list.
    const std::vector<ActivityInterval> intervals = BuildActivityIntervals(parser);
    CheckIntervals(intervals, parser);

    TimeValue from = intervals.empty() ? now : intervals.front().time;
    from -= (flags & 0x40) ? 86400 : 0;
    // The byte counts steps of three hours: 8 gives one day, 255 gives 31 days and 21 hours, and 0
    // an end equal to the start.
    TimeValue to = from + TimeValue{periodDays} * 3600 * 3;
    NormalizeReportPeriod(from, to);

    std::string filter;
    // The name is taken from an interval, since an arbitrary one would hardly ever match. With
    // filterPick 5 and three intervals it is the user of interval 2.
    if (!intervals.empty() && (filterPick & 1)) filter = intervals[filterPick % intervals.size()].user;
    const std::int64_t limit = TimeValue{limitHours} * 3600;

    fuzz::SilentPrompts prompts;
    {
        // This text is the report's output and hides the protocol's text within the block.
        std::string text;
        test::FillingReportFile file(text);
        Check(WriteUsageStatisticsBody(file, intervals, from, to, filter, limit, prompts),
              "the statistics body writes to a good file");
        CheckUsageText(text);
    }

    ConsolidatedParams params;
    // With none of the four bits set, a row consists of its three closing fields alone.
    params.byDate = flags & 1;
    params.byUser = flags & 2;
    params.byProject = flags & 4;
    params.byTask = flags & 8;
    if (!intervals.empty()) {
        // All filters come from one interval, so together they still match it. With filterPick 6
        // and four intervals, 6 >> 1 picks interval 3, and its project and task become filters,
        // but not its user.
        const ActivityInterval& pick = intervals[(filterPick >> 1) % intervals.size()];
        if (filterPick & 2) params.projectFilter = pick.project;
        if (filterPick & 4) params.taskFilter = pick.task;
        if (filterPick & 8) params.userFilter = pick.user;
    }
    {
        std::string text;
        test::FillingReportFile file(text);
        Check(WriteConsolidatedBody(file, intervals, from, to, params, limit, prompts),
              "the consolidated body writes to a good file");
        CheckConsolidatedText(text, params);
    }
    {
        // One group of all intervals, as a date group would be written.
        std::string text;
        test::FillingReportFile file(text);
        std::string warnings;
        bool written = false;
        // Neither period nor filters apply here, so each interval counts. The date is handed in,
        // which is why the rows are checked as dated whatever byDate says, and there is no totals
        // line to leave out.
        const std::int64_t minutes =
            WriteConsolidatedGroup(file, intervals, params.byUser, params.byProject, params.byTask,
                                   "2024/03/31", warnings, limit, written);
        Check(written, "a group writes to a good file");
        const std::vector<std::string_view> rows = fuzz::CutLines(text);
        const std::size_t names =
            (params.byUser ? 1 : 0) + (params.byProject ? 2 : 0) + (params.byTask ? 1 : 0);
        Check(CheckConsolidatedRows(rows, rows.size(), names, true) == minutes,
              "a group's minutes are the sum of its rows");
        // An empty list must give no rows, and a list with intervals at least one, even if their
        // durations are zero.
        Check(intervals.empty() == rows.empty(), "a group has rows exactly when it has intervals");
    }

    // A disk that fills: the body gives up at the first failed write.
    if (flags & 0x80) {
        std::string usageText, consolidatedText;
        // The room is 0 to 511 bytes, so longer reports run out early while a short one may still
        // fit.
        test::FillingReportFile usage(usageText, diskBytes % 512);
        const bool usageOk = WriteUsageStatisticsBody(usage, intervals, from, to, filter, limit, prompts);
        // Both outcomes are allowed, but the result must agree with the file: success without a
        // failed write, or failure with no write tried after it.
        Check(usageOk != usage.failed && usage.writesAfterFailure == 0,
              "the statistics body stops at a failure");
        test::FillingReportFile consolidated(consolidatedText, diskBytes % 512);
        const bool consolidatedOk =
            WriteConsolidatedBody(consolidated, intervals, from, to, params, limit, prompts);
        Check(consolidatedOk != consolidated.failed && consolidated.writesAfterFailure == 0,
              "the consolidated body stops at a failure");
    }
    CurrentSettings().NoStatusTimeout = 0;
    return 0;
}
