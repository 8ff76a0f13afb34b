/*
 * Fills the chart structs of the statistics and consolidated reports and lays either chart out as
 * a Picture. The data comes by one of two routes: counted from the interval store, or read back
 * from the report's CSV text. For the consolidated chart both routes feed ConsolidatedBars, so
 * rows are merged and sorted in the same way. Layout needs nothing but the finished chart struct
 * and draws through ChartCanvas, whose y position moves down with each band. Bands must therefore
 * be added from top to bottom, with Finish called last. Amounts in the chart structs are whole
 * minutes; the store's seconds are rounded before they are added up.
 */
#include "pictures/ReportCharts.h"

#include <algorithm>
#include <map>

#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"
#include "reports/ConsolidatedReport.h"
#include "reports/IntervalStore.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {

namespace {

// The lines of a report: every one that ends with CR LF, and the totals line
// after them, which does not.
struct ReportLines {
    // These are views into the text given to SplitReport, so that text must outlive them.
    std::vector<std::string_view> complete;
    std::string_view last;
};

// Cuts at CR LF pairs; a lone CR or LF stays inside its line. "a\r\nb" gives one complete line "a"
// and the last line "b". Text that ends with CR LF leaves last empty, which ParseStatisticsReport
// uses to tell a report without a totals line.
ReportLines SplitReport(std::string_view file) {
    ReportLines lines;
    std::size_t p = 0;
    while (true) {
        const std::size_t q = file.find("\r\n", p);
        if (q == std::string_view::npos) break;
        lines.complete.push_back(file.substr(p, q - p));
        p = q + 2;
    }
    lines.last = file.substr(p);
    return lines;
}

// One closing CR LF is dropped first, or the answer would be the empty piece behind it: both
// "a\r\nb" and "a\r\nb\r\n" give "b". The result points into the argument, which is why callers
// keep the header text in a local variable while they use the heading.
std::string_view LastLineOf(std::string_view text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    const std::size_t cr = text.rfind("\r\n");
    return cr == std::string_view::npos ? text : text.substr(cr + 2);
}

// The period line ";с X по Y;" or ";за X;" without its semicolons.
std::string PeriodOf(const ReportLines& lines) {
    // The period is taken by position, from the fifth line. A shorter file gives an empty period
    // and not a failure.
    if (lines.complete.size() < 5) return {};
    std::string_view period = lines.complete[4];
    if (!period.empty() && period.front() == ';') period.remove_prefix(1);
    if (!period.empty() && period.back() == ';') period.remove_suffix(1);
    return std::string(period);
}

// The index of the first line after the column headings, or npos.
std::size_t RowsStart(const ReportLines& lines, std::string_view heading) {
    // The whole line must match byte for byte, so a file with other columns than expected is not
    // recognised. When the heading is the last complete line the result equals the number of
    // lines, and the callers' row loops do not run.
    for (std::size_t i = 0; i < lines.complete.size(); ++i)
        if (lines.complete[i] == heading) return i + 1;
    return std::string_view::npos;
}

// The outcome of the split is not reported. Callers check the number of fields before they index
// them, and ParseReportMinutes checks the cells they count with.
std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    std::string error;
    (void)SplitCsvLine(line, fields, error);
    // The new string is complete before it is assigned, so a view into f would still be valid
    // while it is copied.
    for (std::string& f : fields) f = std::string(ReportTextValue(f));
    return fields;
}

// The heading of the field that a consolidated chart's bars stand for.
std::string ChartFieldName(const ConsolidatedParams& params) {
    // The first flag set wins: project, date, user, task. CountConsolidatedChart and
    // ParseConsolidatedReport choose the bar's label in the same order, so a change here must be
    // made in both. With no flag set the name is empty and LayoutConsolidatedChart draws no
    // heading.
    if (params.byProject) return std::string("Проект"_w);
    if (params.byDate) return std::string("Дата"_w);
    if (params.byUser) return std::string("Пользователь"_w);
    if (params.byTask) return std::string("Задача"_w);
    return {};
}

// Adds a row's minutes to the consolidated chart's bars: rows of one label
// (and, by project, one type) make one bar.
class ConsolidatedBars {
public:
    // Keeps a reference and writes straight into the chart, which must outlive this object and
    // start with no items.
    explicit ConsolidatedBars(ConsolidatedChart& chart) : chart_(chart) {}

    // Finds the bar by its key, makes it on first sight, then adds the minutes to the bar and to
    // the chart's total. Rows ("A", 30), ("B", 10), ("A", 15) give bars A with 45 and B with 10,
    // and a total of 55.
    void Add(std::string label, std::string typeText, bool byProject, std::int64_t minutes) {
        std::string key = label;
        // A project seen with two types becomes two bars with the same label, so the type has to
        // be part of the key.
        if (byProject) {
            key += '\n';
            key += typeText;
        }
        // The size before the push is the index the new item will get. Indexes are stored and not
        // pointers, because push_back may move the items.
        const auto [it, inserted] = itemOf_.emplace(std::move(key), chart_.items.size());
        if (inserted) {
            ConsolidatedChartItem item;
            item.label = std::move(label);
            if (byProject) {
                // Turns the type's text back into its code, since the text is what a parsed report
                // holds. A text that matches no code leaves projectType at -1, and the bar is
                // drawn in the neutral colour.
                for (int code = 0; code < 5; ++code)
                    if (typeText == GetProjectTypeText(code)) item.projectType = code;
                item.typeText = std::move(typeText);
            }
            chart_.items.push_back(std::move(item));
        }
        chart_.items[it->second].minutes += minutes;
        chart_.total += minutes;
    }

    // The largest bar first; equal ones by label.
    void Finish() {
        // Sorting moves the items while itemOf_ keeps their old indexes, so Add must not be called
        // after this. LayoutConsolidatedChart takes the first item as the longest bar and so
        // depends on this order. Bars equal in both minutes and label keep the order in which they
        // first appeared.
        std::stable_sort(chart_.items.begin(), chart_.items.end(),
                         [](const ConsolidatedChartItem& a, const ConsolidatedChartItem& b) {
                             if (a.minutes != b.minutes) return a.minutes > b.minutes;
                             return a.label < b.label;
                         });
    }

private:
    ConsolidatedChart& chart_;
    std::map<std::string, std::size_t> itemOf_;
};

}  // namespace

StatisticsChart CountStatisticsChart(const WrittenReport& report) {
    StatisticsChart chart;
    chart.period = FormatReportPeriod(report.from, report.to);
    // A report without statistics parameters is counted with an empty filter.
    const std::string userFilter =
        report.statistics != nullptr ? report.statistics->userFilter : std::string();
    std::string noWarnings;
    const std::vector<UserTypeTotals> totals =
        CountUsageStatistics(report.store, report.from, report.to, userFilter, 0, noWarnings);
    // Rounded cell by cell, and the totals add the rounded cells, as in the file.
    for (const UserTypeTotals& user : totals) {
        StatisticsChartRow row;
        row.user = user.user;
        for (std::size_t k = 0; k < 5; ++k) {
            row.minutes[k] = RoundToMinutes(user.seconds[k]);
            row.total += row.minutes[k];
            chart.typeTotals[k] += row.minutes[k];
        }
        chart.rows.push_back(std::move(row));
    }
    for (const std::int64_t m : chart.typeTotals) chart.total += m;
    // Useful time is the total without the Undefined and PersonalTime types: a total of 480 with
    // 30 undefined and 50 personal leaves 400.
    chart.useful = chart.total - chart.typeTotals[Undefined] - chart.typeTotals[PersonalTime];
    return chart;
}

ConsolidatedChart CountConsolidatedChart(const WrittenReport& report) {
    ConsolidatedChart chart;
    chart.period = FormatReportPeriod(report.from, report.to);
    // A report without consolidated parameters uses the defaults of ConsolidatedParams.
    const ConsolidatedParams params =
        report.consolidated != nullptr ? *report.consolidated : ConsolidatedParams{};
    chart.byProject = params.byProject;
    chart.fieldName = ChartFieldName(params);
    const NameTable& names = report.store.names;
    ConsolidatedBars bars(chart);
    ForEachConsolidatedRow(report.store, report.from, report.to, params,
                           [&](TimeValue day, const CompactInterval& c, std::int64_t seconds) {
                               // The label follows the same order of flags as ChartFieldName. With
                               // no flag set all rows share one label and end up in a single bar.
                               std::string label;
                               if (params.byProject)
                                   label = names.Name(c.project);
                               else if (params.byDate)
                                   label = FormatLocalTime(day, "%Y/%m/%d");
                               else if (params.byUser)
                                   label = names.Name(c.user);
                               else if (params.byTask)
                                   label = names.Name(c.task);
                               else
                                   label = std::string("Все"_w);
                               // Minutes are rounded row by row before they are added, so a bar is
                               // a sum of rounded rows. Rounding the summed seconds instead could
                               // give another number than adding up the file's cells.
                               bars.Add(std::move(label),
                                        params.byProject ? GetProjectTypeText(c.projectType) : std::string(),
                                        params.byProject, RoundToMinutes(seconds));
                           });
    bars.Finish();
    return chart;
}

// "65" and "1:05" both give 65. On false the output may already be changed: "12x" leaves 12 in
// minutes, so callers must not use it then.
bool ParseReportMinutes(std::string_view cell, std::int64_t& minutes) {
    const auto number = [](std::string_view digits, std::int64_t& value) {
        // An empty part is refused, so ":30" and "1:" fail. Fifteen digits keep the value below
        // 10^15, and even 60 times that fits in 64 bits.
        if (digits.empty() || digits.size() > 15) return false;
        value = 0;
        for (const char c : digits) {
            // Signs and spaces fail here, and so does a second colon, which ends up in the minutes
            // part.
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    const std::size_t colon = cell.find(':');
    std::int64_t h = 0, m = 0;
    if (colon == std::string_view::npos) return number(cell, minutes);
    if (!number(cell.substr(0, colon), h) || !number(cell.substr(colon + 1), m)) return false;
    minutes = h * 60 + m;
    return true;
}

// The output is cleared first and filled as the lines are read, so after false it may hold part of
// the report.
bool ParseStatisticsReport(std::string_view file, StatisticsChart& out) {
    out = StatisticsChart{};
    const ReportLines lines = SplitReport(file);
    // The expected heading comes from the function that formats the header lines, so a change to
    // the columns there is followed here. The field positions below are fixed and must be changed
    // by hand.
    const std::string headerLines = FormatUsageStatisticsHeaderLines({});
    const std::string_view heading = LastLineOf(headerLines);
    const std::size_t start = RowsStart(lines, heading);
    if (start == std::string_view::npos) return false;
    out.period = PeriodOf(lines);
    for (std::size_t i = start; i < lines.complete.size(); ++i) {
        const std::vector<std::string> f = Fields(lines.complete[i]);
        // A row holds the user, five type cells, the row's total and at least one more field. The
        // eighth is required but not read for a user; on the totals line it is the useful time.
        if (f.size() < 8) return false;
        StatisticsChartRow row;
        row.user = f[0];
        for (std::size_t k = 0; k < 5; ++k)
            if (!ParseReportMinutes(f[k + 1], row.minutes[k])) return false;
        if (!ParseReportMinutes(f[6], row.total)) return false;
        out.rows.push_back(std::move(row));
    }
    // Without user rows nothing may follow the last CR LF. Any text there makes the report
    // invalid.
    if (out.rows.empty()) return lines.last.empty();
    // The totals are taken as written and not added up again from the rows.
    const std::vector<std::string> t = Fields(lines.last);
    if (t.size() < 8) return false;
    for (std::size_t k = 0; k < 5; ++k)
        if (!ParseReportMinutes(t[k + 1], out.typeTotals[k])) return false;
    return ParseReportMinutes(t[6], out.total) && ParseReportMinutes(t[7], out.useful);
}

bool ParseConsolidatedReport(std::string_view file, const ConsolidatedParams& params,
                             ConsolidatedChart& out) {
    out = ConsolidatedChart{};
    const ReportLines lines = SplitReport(file);
    const std::string headerLines = FormatConsolidatedHeaderLines(params);
    const std::string_view heading = LastLineOf(headerLines);
    const std::size_t start = RowsStart(lines, heading);
    if (start == std::string_view::npos) return false;
    out.period = PeriodOf(lines);
    out.byProject = params.byProject;
    out.fieldName = ChartFieldName(params);

    // Where each field stands in a row.
    std::size_t column = 0;
    // Positions count only the fields the report is split by, in the order date, user, project,
    // task. Split by date, project and task: date is 0, project 1, its type 2, task 3, and column
    // ends at 4, so minutesAt is 5. A position of 0 for an unused field has no meaning and is not
    // read.
    const std::size_t dateAt = params.byDate ? column++ : 0;
    const std::size_t userAt = params.byUser ? column++ : 0;
    const std::size_t projectAt = params.byProject ? column : 0;
    // A project takes two columns, its name and then its type's text.
    if (params.byProject) column += 2;
    const std::size_t taskAt = params.byTask ? column++ : 0;
    // One column lies between the split fields and the minutes and is skipped.
    const std::size_t minutesAt = column + 1;
    std::size_t labelAt = 0;
    if (params.byProject)
        labelAt = projectAt;
    else if (params.byDate)
        labelAt = dateAt;
    else if (params.byUser)
        labelAt = userAt;
    else if (params.byTask)
        labelAt = taskAt;
    // Without any split labelAt stays 0 but points at no label, so a fixed one is used for the
    // single bar.
    const bool grouped = params.byProject || params.byDate || params.byUser || params.byTask;

    ConsolidatedBars bars(out);
    // The total comes from the rows through Add; the last line of the file is not read here.
    for (std::size_t i = start; i < lines.complete.size(); ++i) {
        const std::vector<std::string> f = Fields(lines.complete[i]);
        // The minutes stand to the right of the label and type columns, so this one check covers
        // every index used below.
        if (f.size() <= minutesAt) return false;
        std::int64_t minutes = 0;
        if (!ParseReportMinutes(f[minutesAt], minutes)) return false;
        bars.Add(grouped ? f[labelAt] : std::string("Все"_w),
                 params.byProject ? f[projectAt + 1] : std::string(), params.byProject, minutes);
    }
    bars.Finish();
    return true;
}

namespace {

constexpr double kLegendTop = 30;
constexpr double kRowHeight = 22;
constexpr double kBarHeight = 14;
constexpr double kLabelWidth = 210;
// Room to the right of the longest bar, where its value is written.
constexpr double kValueRoom = 70;
constexpr std::size_t kLabelChars = 30;

// Collects the bands of a chart from top to bottom. y is the top of the next band and plot is the
// width given to the longest bar.
struct ChartCanvas {
    Picture p;
    double y = 0;
    double plot = 0;

    ChartCanvas(double width, std::string title, std::string subtitle, bool legend) {
        // The least width is 210 + 70 + 200 = 480, so the plot never falls below 200. A narrower
        // request gives a picture wider than asked for; a width of 800 leaves a plot of 520.
        p.width = std::max(width, kLabelWidth + kValueRoom + 200);
        plot = p.width - kLabelWidth - kValueRoom;
        p.title = title;
        p.underlay.texts.push_back(
            {6, kTitleBaseline, title + ", " + subtitle, 14, TextAnchor::Start, true, kTextColor});
        y = kTitleBaseline + 14;
        if (legend) {
            AddTypeLegend(p.underlay, 6, kLegendTop);
            y = kLegendTop + kLegendSwatch + 8;
        }
        // Everything above the first band belongs to the header, whose height depends on whether
        // there is a legend.
        p.headerHeight = y;
    }

    void Heading(const std::string& text) {
        PictureBand band;
        band.top = y;
        band.height = kRowHeight + 4;
        band.texts.push_back({6, y + 18, text, 12, TextAnchor::Start, true, kTextColor});
        p.bands.push_back(std::move(band));
        y += kRowHeight + 4;
    }

    void Note(const std::string& text) {
        PictureBand band;
        band.top = y;
        band.height = kRowHeight;
        band.texts.push_back({6, y + 15, text, 12, TextAnchor::Start, false, kFaintTextColor});
        p.bands.push_back(std::move(band));
        y += kRowHeight;
    }

    // One row: the label, segments of (minutes, colour, tip) side by side,
    // and the value after them; scale is the minutes of the longest bar.
    void Row(const std::string& label, const std::vector<std::pair<std::int64_t, PictureRect>>& segments,
             std::int64_t value, std::int64_t scale) {
        PictureBand band;
        band.top = y;
        band.height = kRowHeight;
        // Parity is taken over all bands, headings included: after a heading as band 0 the first
        // row is band 1 and gets a stripe. The stripe goes into the underlay so that it lies
        // beneath the bars.
        if (p.bands.size() % 2 == 1)
            p.underlay.rects.push_back({0, y, p.width, kRowHeight, kStripeColor, {}});
        band.texts.push_back(
            {6, y + 15, DisplayText(label, kLabelChars), 12, TextAnchor::Start, false, kTextColor});
        double x = kLabelWidth;
        const double top = y + (kRowHeight - kBarHeight) / 2;
        for (const auto& [minutes, look] : segments) {
            // Empty segments take no space and get no tip. The test of scale also prevents a
            // division by zero when all bars are empty; the value is still written, at the start
            // of the plot.
            if (minutes <= 0 || scale <= 0) continue;
            PictureRect r = look;
            r.x = x;
            r.y = top;
            // With a plot of 520 and a scale of 120 minutes, 30 minutes are 130 wide. The caller
            // must pass a scale no smaller than the row's sum, or the bar runs into the room for
            // the value.
            r.w = plot * static_cast<double>(minutes) / static_cast<double>(scale);
            r.h = kBarHeight;
            x += r.w;
            band.rects.push_back(std::move(r));
        }
        band.texts.push_back(
            {x + 4, y + 15, FormatHoursMinutes(value), 11, TextAnchor::Start, false, kTextColor});
        p.bands.push_back(std::move(band));
        y += kRowHeight;
    }

    // The height is known only after the last band, so the full-height layers are set here. The
    // picture is moved out, and the canvas must not be used afterwards.
    Picture Finish() {
        p.height = y + 8;
        p.underlay.height = p.height;
        p.overlay.height = p.height;
        return std::move(p);
    }
};

std::string Tip(const std::string& who, const std::string& what, std::int64_t minutes) {
    std::string tip = DisplayText(who);
    tip += "\n";
    tip += what;
    tip += ": ";
    tip += FormatHoursMinutes(minutes);
    return tip;
}

}  // namespace

Picture LayoutStatisticsChart(const StatisticsChart& chart, double width) {
    ChartCanvas c(width, std::string("Статистика использования времени"_w), chart.period, true);
    if (chart.rows.empty()) {
        c.Note(std::string("Нет данных за период"_w));
        return c.Finish();
    }
    // The scale comes from the summed cells and not from row.total, because the segments are drawn
    // from the cells. A file whose total differs from its cells still gets bars that fit the plot.
    std::int64_t longest = 0;
    for (const StatisticsChartRow& row : chart.rows) {
        std::int64_t sum = 0;
        for (const std::int64_t m : row.minutes) sum += m;
        longest = std::max(longest, sum);
    }
    c.Heading(std::string("По пользователям"_w));
    for (const StatisticsChartRow& row : chart.rows) {
        std::vector<std::pair<std::int64_t, PictureRect>> segments;
        for (int type = 0; type < 5; ++type) {
            const std::int64_t m = row.minutes[static_cast<std::size_t>(type)];
            // The four zeros are position and size, which Row fills in; only the colour and the
            // tip matter here.
            segments.push_back(
                {m, {0, 0, 0, 0, TypeColor(type), Tip(row.user, GetProjectTypeText(type), m)}});
        }
        c.Row(row.user, segments, row.total, longest);
    }
    c.Heading(std::string("По типам"_w));
    // The types have a scale of their own, so lengths in this section cannot be compared with
    // those of the users above.
    const std::int64_t largestType = *std::max_element(chart.typeTotals.begin(), chart.typeTotals.end());
    for (int type = 0; type < 5; ++type) {
        const std::int64_t m = chart.typeTotals[static_cast<std::size_t>(type)];
        const std::string text = GetProjectTypeText(type);
        c.Row(text, {{m, {0, 0, 0, 0, TypeColor(type), Tip(text, std::string("Итого"_w), m)}}}, m,
              largestType);
    }
    std::string summary("Итого "_w);
    summary += FormatHoursMinutes(chart.total);
    summary += ", полезное время "_w;
    summary += FormatHoursMinutes(chart.useful);
    c.Note(summary);
    return c.Finish();
}

Picture LayoutConsolidatedChart(const ConsolidatedChart& chart, double width) {
    ChartCanvas c(width, std::string("Консолидированный отчет"_w), chart.period, chart.byProject);
    if (chart.items.empty()) {
        c.Note(std::string("Нет данных за период"_w));
        return c.Finish();
    }
    if (!chart.fieldName.empty())
        c.Heading(std::string("По полю «"_w) + chart.fieldName + std::string("»"_w));
    // Relies on the items being sorted with the largest first, as ConsolidatedBars::Finish leaves
    // them.
    const std::int64_t longest = chart.items.front().minutes;
    for (const ConsolidatedChartItem& item : chart.items) {
        const Rgb color = item.projectType >= 0 ? TypeColor(item.projectType) : kNeutralBarColor;
        std::string what = item.typeText.empty() ? std::string("Время"_w) : item.typeText;
        c.Row(item.label, {{item.minutes, {0, 0, 0, 0, color, Tip(item.label, what, item.minutes)}}},
              item.minutes, longest);
    }
    std::string summary;
    summary += "Итого "_w;
    summary += FormatHoursMinutes(chart.total);
    c.Note(summary);
    return c.Finish();
}

}  // namespace kavus
