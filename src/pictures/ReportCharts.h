#pragma once

// Charts of a written report. They are counted from what the report was made
// of, row by row as its file is written and rounded as its cells are, so
// every number on a bar is the number the file holds, CSV text or workbook.
// The report's text can be read back into the same chart.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/Picture.h"
#include "reports/ReportRun.h"

namespace kavus {

struct StatisticsChartRow {
    std::string user;
    std::array<std::int64_t, 5> minutes{};  // per project type code
    std::int64_t total = 0;

    bool operator==(const StatisticsChartRow&) const = default;
};

struct StatisticsChart {
    std::string period;                    // "с 01/03/2024 по 05/03/2024" as in the file
    std::vector<StatisticsChartRow> rows;  // in the file's order
    std::array<std::int64_t, 5> typeTotals{};
    std::int64_t total = 0;
    std::int64_t useful = 0;

    bool operator==(const StatisticsChart&) const = default;
};

struct ConsolidatedChartItem {
    std::string label;
    std::string typeText;  // when split by project
    int projectType = -1;  // its code, -1 when none
    std::int64_t minutes = 0;

    bool operator==(const ConsolidatedChartItem&) const = default;
};

struct ConsolidatedChart {
    std::string period;
    std::string fieldName;  // the heading of the field the bars stand for
    bool byProject = false;
    std::vector<ConsolidatedChartItem> items;  // the largest first
    std::int64_t total = 0;

    bool operator==(const ConsolidatedChart&) const = default;
};

// The chart of a written report of either kind: report.statistics set gives
// the statistics chart, report.consolidated the consolidated one.
StatisticsChart CountStatisticsChart(const WrittenReport& report);
ConsolidatedChart CountConsolidatedChart(const WrittenReport& report);

// False when the text is not a statistics report as this program writes it.
[[nodiscard]] bool ParseStatisticsReport(std::string_view file, StatisticsChart& out);
// The bars stand for the projects when the report is split by project, else
// for the first field it is split by (date, user, task).
[[nodiscard]] bool ParseConsolidatedReport(std::string_view file, const ConsolidatedParams& params,
                                           ConsolidatedChart& out);

// Stacked bars by type per user, then the total of each type.
Picture LayoutStatisticsChart(const StatisticsChart& chart, double width);
// One bar per project (or per value of the first field), the largest first.
Picture LayoutConsolidatedChart(const ConsolidatedChart& chart, double width);

// "H:M" or "M" of a report cell as minutes; false when it is neither.
[[nodiscard]] bool ParseReportMinutes(std::string_view cell, std::int64_t& minutes);

}  // namespace kavus
