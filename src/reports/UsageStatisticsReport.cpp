#include "reports/UsageStatisticsReport.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"
#include "reports/ActivityWarnings.h"
#include "reports/ReportFormat.h"
#include "reports/ReportXlsx.h"

namespace kavus {

namespace {

constexpr int kTypeCount = 5;

// A user's sums while counting, under the number of the name.
struct UserRow {
    NameId user = 0;
    std::array<std::int64_t, kTypeCount> seconds{};
};

}  // namespace

std::string FormatUsageStatisticsHeaderLines(const std::string& userFilter) {
    std::string text;
    if (!userFilter.empty()) {
        text += "Пользователь;"_w;
        text += QuoteReportText(userFilter);
        text += ";\r\n";
    }
    text += "\r\n;";
    for (int code = 0; code < kTypeCount; ++code) {
        text += QuoteReportText(GetProjectTypeText(code));
        text += ';';
    }
    text += "Итого;Полезное время;\r\n"_w;
    return text;
}

std::vector<UserTypeTotals> CountUsageStatistics(const IntervalStore& store, TimeValue from, TimeValue to,
                                                 const std::string& userFilter, std::int64_t limit,
                                                 std::string& warningText, unsigned threads) {
    threads = ResolveThreadCount(threads);
    const NameFilter byUser(store.names, userFilter);
    const IntervalList& all = store.intervals;
    // Slices of the intervals are counted side by side; their rows are then
    // added up in order, so every user keeps the place of its first interval
    // and the warnings their order.
    struct Slice {
        std::vector<UserRow> rows;
        std::string warnings;
    };
    const std::size_t sliceCount =
        threads <= 1 ? 1 : std::max<std::size_t>(1, std::min<std::size_t>(threads * 4, all.size() / 1024));
    std::vector<Slice> slices(sliceCount);
    ParallelFor(sliceCount, threads, [&](std::size_t k) {
        Slice& slice = slices[k];
        std::vector<std::int32_t> rowOf(store.names.size(), -1);
        const std::size_t end = all.size() * (k + 1) / sliceCount;
        for (std::size_t i = all.size() * k / sliceCount; i < end; ++i) {
            const CompactInterval& c = all[i];
            if (c.time < from || c.time > to) continue;
            if (!byUser.Matches(c.user)) continue;
            if (rowOf[c.user] < 0) {
                rowOf[c.user] = static_cast<std::int32_t>(slice.rows.size());
                slice.rows.push_back(UserRow{c.user, {}});
            }
            // A type outside the table still gives the user a row, with no time.
            if (c.projectType >= 0 && c.projectType < kTypeCount)
                slice.rows[static_cast<std::size_t>(rowOf[c.user])].seconds[c.projectType] += c.duration;
            AppendActivityWarning(slice.warnings, c.time, store.names.Name(c.user),
                                  store.names.Name(c.project), store.names.Name(c.task), c.duration, limit);
        }
    });
    std::vector<UserRow> rows = std::move(slices.front().rows);
    std::vector<std::int32_t> rowOf(store.names.size(), -1);
    for (std::size_t r = 0; r < rows.size(); ++r) rowOf[rows[r].user] = static_cast<std::int32_t>(r);
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (const UserRow& row : slices[k].rows) {
            if (rowOf[row.user] < 0) {
                rowOf[row.user] = static_cast<std::int32_t>(rows.size());
                rows.push_back(row);
                continue;
            }
            UserRow& into = rows[static_cast<std::size_t>(rowOf[row.user])];
            for (int t = 0; t < kTypeCount; ++t) into.seconds[t] += row.seconds[t];
        }
    }
    for (const Slice& slice : slices) {
        if (slice.warnings.empty()) continue;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += slice.warnings;
    }
    std::vector<UserTypeTotals> totals;
    totals.reserve(rows.size());
    for (const UserRow& row : rows)
        totals.push_back(UserTypeTotals{std::string(store.names.Name(row.user)), row.seconds});
    rows = std::vector<UserRow>();
    std::sort(totals.begin(), totals.end(),
              [](const UserTypeTotals& a, const UserTypeTotals& b) { return a.user < b.user; });
    return totals;
}

bool WriteUsageStatisticsBody(ReportFile& file, const IntervalStore& store, TimeValue from, TimeValue to,
                              const std::string& userFilter, std::int64_t limit, Prompts& prompts,
                              unsigned threads) {
    std::string warningText;
    const std::vector<UserTypeTotals> totals =
        CountUsageStatistics(store, from, to, userFilter, limit, warningText, threads);
    if (totals.empty()) return true;

    ShowActivityWarnings(prompts, warningText);

    // Every cell is rounded on its own; totals add up the rounded cells.
    std::array<std::int64_t, kTypeCount> columnMinutes{};
    std::string text;
    for (const UserTypeTotals& row : totals) {
        std::int64_t total = 0;
        text += QuoteReportText(row.user);
        text += ';';
        for (int k = 0; k < kTypeCount; ++k) {
            const std::int64_t m = RoundToMinutes(row.seconds[k]);
            total += m;
            columnMinutes[k] += m;
            text += FormatSecondsAsHM(row.seconds[k]);
        }
        const std::int64_t useful =
            total - RoundToMinutes(row.seconds[Undefined]) - RoundToMinutes(row.seconds[PersonalTime]);
        text += FormatMinutesAsHM(total);
        text += FormatMinutesAsHM(useful);
        text += "\r\n";
    }
    if (!file.Write(text)) return false;

    std::string line("Итого ;"_w);
    std::int64_t sum = 0;
    for (int k = 0; k < kTypeCount; ++k) {
        line += FormatMinutesAsHM(columnMinutes[k]);
        sum += columnMinutes[k];
    }
    line += FormatMinutesAsHM(sum);
    line += FormatMinutesAsHM(sum - columnMinutes[Undefined] - columnMinutes[PersonalTime]);
    // The file ends with the last field of this line, without a line end.
    return file.Write(line);
}

bool WriteUsageStatisticsWorkbook(ReportFile& file, std::string_view header, const IntervalStore& store,
                                  TimeValue from, TimeValue to, const std::string& userFilter,
                                  std::int64_t limit, Prompts& prompts, unsigned threads) {
    std::string warningText;
    const std::vector<UserTypeTotals> totals =
        CountUsageStatistics(store, from, to, userFilter, limit, warningText, threads);
    if (!totals.empty()) ShowActivityWarnings(prompts, warningText);

    std::vector<XlsxColumn> columns{XlsxColumn::Text};
    columns.resize(1 + kTypeCount + 2, XlsxColumn::Duration);
    ReportWorkbook book(header, std::move(columns));
    if (!book.Open()) return false;
    for (const UserTypeTotals& row : totals) {
        std::array<XlsxCell, 1 + kTypeCount + 2> cells{};
        cells[0].text = row.user;
        std::int64_t total = 0;
        for (int k = 0; k < kTypeCount; ++k) {
            const std::int64_t m = RoundToMinutes(row.seconds[k]);
            cells[1 + k].value = m;
            total += m;
        }
        // The total and the useful time are formulas over the row's cells,
        // so that a corrected cell corrects them too.
        cells[6].value = total;
        cells[6].formula = "=SUM(B#:F#)";
        cells[7].value = total - cells[1 + Undefined].value - cells[1 + PersonalTime].value;
        cells[7].formula = "=G#-B#-D#";
        if (!book.AddRow(cells)) return false;
    }
    // Like the CSV file, no totals when no row counts.
    if (!totals.empty() && !book.AddTotals("Итого"_w)) return false;
    return book.WriteTo(file);
}

}  // namespace kavus
