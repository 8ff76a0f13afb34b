#include "app/ConsoleReports.h"

#include <optional>

#include "panel/AppSettings.h"
#include "pictures/ReportCharts.h"
#include "pictures/qt/ChartDlg.h"
#include "reports/qt/BackgroundReportRun.h"
#include "reports/qt/QtReportPrompts.h"

namespace kavus {

// The chart is counted on the run's thread from what the report was made of,
// so it is the same whether the file is CSV text or a workbook; it is shown
// once the run is over.

ReportOutcome RunUsageStatisticsInConsole(std::span<const std::string> paths, Prompts& base) {
    QtReportPrompts prompts(base);
    std::optional<StatisticsChart> chart;
    BackgroundRunOptions options;
    options.written = [&](const WrittenReport& report) {
        if (prompts.ChartWanted()) chart = CountStatisticsChart(report);
    };
    const ReportOutcome outcome =
        RunReportInBackground({paths.begin(), paths.end()}, prompts, CurrentSettings().TooLongWorkSeconds(),
                              RunUsageStatisticsReport, options);
    if (outcome == ReportOutcome::Written) prompts.KeepFolderOfWrittenReport();
    if (outcome == ReportOutcome::Written && chart) ShowStatisticsChart(*chart);
    return outcome;
}

ReportOutcome RunConsolidatedInConsole(std::span<const std::string> paths, Prompts& base) {
    QtReportPrompts prompts(base);
    std::optional<ConsolidatedChart> chart;
    BackgroundRunOptions options;
    options.written = [&](const WrittenReport& report) {
        if (prompts.ChartWanted()) chart = CountConsolidatedChart(report);
    };
    const ReportOutcome outcome =
        RunReportInBackground({paths.begin(), paths.end()}, prompts, CurrentSettings().TooLongWorkSeconds(),
                              RunConsolidatedReport, options);
    if (outcome == ReportOutcome::Written) prompts.KeepFolderOfWrittenReport();
    if (outcome == ReportOutcome::Written && chart) ShowConsolidatedChart(*chart);
    return outcome;
}

}  // namespace kavus
