#include "reports/UsageStatisticsReport.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"
#include "reports/ActivityWarnings.h"
#include "reports/ProtocolIntervals.h"
#include "reports/ReportCache.h"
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

// Adds up rows counted in pieces: every user keeps the place of its first
// row, so that the result is that of one count over the pieces in order.
std::vector<UserRow> AddUpRows(std::vector<std::vector<UserRow>>& pieces, std::size_t nameCount) {
    std::vector<UserRow> rows = std::move(pieces.front());
    std::vector<std::int32_t> rowOf(nameCount, -1);
    for (std::size_t r = 0; r < rows.size(); ++r) rowOf[rows[r].user] = static_cast<std::int32_t>(r);
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        for (const UserRow& row : pieces[k]) {
            if (rowOf[row.user] < 0) {
                rowOf[row.user] = static_cast<std::int32_t>(rows.size());
                rows.push_back(row);
                continue;
            }
            UserRow& into = rows[static_cast<std::size_t>(rowOf[row.user])];
            for (int t = 0; t < kTypeCount; ++t) into.seconds[t] += row.seconds[t];
        }
    }
    return rows;
}

std::vector<UserTypeTotals> SortedTotals(const IntervalStore& store, std::vector<UserRow> rows) {
    std::vector<UserTypeTotals> totals;
    totals.reserve(rows.size());
    for (const UserRow& row : rows)
        totals.push_back(UserTypeTotals{std::string(store.names.Name(row.user)), row.seconds});
    rows = std::vector<UserRow>();
    std::sort(totals.begin(), totals.end(),
              [](const UserTypeTotals& a, const UserTypeTotals& b) { return a.user < b.user; });
    return totals;
}

// An interval over the limit, its names the store's.
struct LongInterval {
    TimeValue time = 0;
    std::int64_t duration = 0;
    NameId user = 0, project = 0, task = 0;
};

// The statistics of a store whose protocols stayed in runs of their own.
// Sums and rows do not depend on the order of the intervals; only the
// warnings keep the order of all intervals by time, and they are few: they
// alone are merged, stably, so that equal times keep the order of the runs.
// A run's summed blocks count by their sums where the period holds them
// whole and no interval of theirs can warn; the others are read again and
// counted interval by interval, in their place before the run's intervals.
std::vector<UserTypeTotals> CountRuns(const IntervalStore& store, TimeValue from, TimeValue to,
                                      const NameFilter& byUser, std::int64_t limit, std::string& warningText,
                                      unsigned threads) {
    const std::vector<IntervalRun>& runs = store.runs;
    const std::size_t sliceCount = threads <= 1 ? 1 : std::min<std::size_t>(threads * 4, runs.size());
    std::vector<std::vector<UserRow>> rows(sliceCount);
    std::vector<std::vector<LongInterval>> longOnes(sliceCount);
    std::vector<std::string> unread(sliceCount);
    ParallelFor(sliceCount, threads, [&](std::size_t k) {
        std::vector<UserRow>& slice = rows[k];
        std::vector<std::int32_t> rowOf(store.names.size(), -1);
        // A run's own user numbers, each resolved to its row once: -1 not
        // counted (filtered out), -2 not met yet.
        std::vector<std::int32_t> rowOfOwn;
        IntervalList fetched;
        const std::size_t end = runs.size() * (k + 1) / sliceCount;
        for (std::size_t r = runs.size() * k / sliceCount; r < end; ++r) {
            const IntervalRun& run = runs[r];
            rowOfOwn.assign(run.map.size(), -2);
            const auto rowFor = [&](NameId own) {
                std::int32_t row = rowOfOwn[own];
                if (row != -2) return row;
                const NameId user = run.map[own];
                if (!byUser.Matches(user)) {
                    row = -1;
                } else {
                    if (rowOf[user] < 0) {
                        rowOf[user] = static_cast<std::int32_t>(slice.size());
                        slice.push_back(UserRow{user, {}});
                    }
                    row = rowOf[user];
                }
                rowOfOwn[own] = row;
                return row;
            };
            // A type outside the table still gives the user a row, with no time.
            const auto add = [&](std::int32_t row, std::int32_t type, std::int64_t seconds) {
                if (type >= 0 && type < kTypeCount)
                    slice[static_cast<std::size_t>(row)].seconds[type] += seconds;
            };
            const auto take = [&](const CompactInterval& c) {
                if (c.time < from || c.time > to) return;
                const std::int32_t row = rowFor(c.user);
                if (row < 0) return;
                add(row, c.projectType, c.duration);
                if (limit > 0 && c.duration > limit)
                    longOnes[k].push_back(LongInterval{c.time, c.duration, run.map[c.user],
                                                       run.map[c.project], run.map[c.task]});
            };
            if (run.summed) {
                const SummedIntervals& summed = *run.summed;
                for (std::size_t b = 0; b < summed.blocks.size(); ++b) {
                    const SummedBlock& block = summed.blocks[b];
                    if (block.last < from || block.first > to) continue;
                    const bool warns = limit > 0 && block.longest > limit;
                    // From the long ones' bound on, they are all that can warn.
                    if (from <= block.first && block.last <= to && (!warns || limit >= kSummedLongSeconds)) {
                        for (std::size_t i = block.sumsFrom; i < block.sumsFrom + block.sumsCount; ++i) {
                            const TypeSum& sum = summed.sums[i];
                            const std::int32_t row = rowFor(sum.user);
                            if (row >= 0) add(row, sum.projectType, sum.seconds);
                        }
                        if (!warns) continue;
                        for (std::size_t i = block.longFrom; i < block.longFrom + block.longCount; ++i) {
                            const CompactInterval& c = summed.longOnes[i];
                            if (c.duration > limit && rowFor(c.user) >= 0)
                                longOnes[k].push_back(LongInterval{c.time, c.duration, run.map[c.user],
                                                                   run.map[c.project], run.map[c.task]});
                        }
                        continue;
                    }
                    if (!summed.Fetch(b, fetched)) {
                        // Neither the cache nor the protocol holds them as they were read.
                        AppendOpenFailure(summed.protocolPath(), unread[k]);
                        break;
                    }
                    for (const CompactInterval& c : fetched) take(c);
                }
            }
            for (const CompactInterval& c : run.intervals) take(c);
        }
    });
    std::vector<UserRow> all = AddUpRows(rows, store.names.size());

    std::vector<LongInterval> warnings;
    for (const std::vector<LongInterval>& slice : longOnes)
        warnings.insert(warnings.end(), slice.begin(), slice.end());
    longOnes = {};
    // Collected in run order and each run in time order: a stable sort by
    // time puts equal times in run order.
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const LongInterval& a, const LongInterval& b) { return a.time < b.time; });
    const std::size_t pieces =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t{threads} * 4, warnings.size() / 256));
    std::vector<std::string> texts(pieces);
    ParallelFor(pieces, threads, [&](std::size_t k) {
        const std::size_t end = warnings.size() * (k + 1) / pieces;
        for (std::size_t w = warnings.size() * k / pieces; w < end; ++w) {
            const LongInterval& c = warnings[w];
            AppendActivityWarning(texts[k], c.time, store.names.Name(c.user), store.names.Name(c.project),
                                  store.names.Name(c.task), c.duration, limit);
        }
    });
    for (const std::string& text : unread) warningText += text;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += text;
    }
    return SortedTotals(store, std::move(all));
}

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
    if (!store.runs.empty()) return CountRuns(store, from, to, byUser, limit, warningText, threads);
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
    std::vector<std::vector<UserRow>> pieces;
    pieces.reserve(slices.size());
    for (Slice& slice : slices) pieces.push_back(std::move(slice.rows));
    std::vector<UserRow> rows = AddUpRows(pieces, store.names.size());
    for (const Slice& slice : slices) {
        if (slice.warnings.empty()) continue;
        if (!warningText.empty()) warningText += "\r\n";
        warningText += slice.warnings;
    }
    return SortedTotals(store, std::move(rows));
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
