#include "reports/qt/ReportCommands.h"

#include "panel/AppSettings.h"
#include "reports/qt/BackgroundReportRun.h"
#include "reports/qt/QtReportPrompts.h"
#include "ui/QtPrompts.h"

namespace kavus {

void RunUsageStatisticsFromPanel(QWidget* panel, const UserEntryList& entries) {
    QtPrompts base(panel);
    RunUsageStatisticsInConsole(entries, base);
}

void RunConsolidatedFromPanel(QWidget* panel, const UserEntryList& entries) {
    QtPrompts base(panel);
    RunConsolidatedInConsole(entries, base);
}

ReportOutcome RunUsageStatisticsInConsole(const UserEntryList& entries, Prompts& base) {
    QtReportPrompts prompts(base);
    return RunReportInBackground(entries, prompts, CurrentSettings().TooLongWorkSeconds(),
                                 RunUsageStatisticsReport);
}

ReportOutcome RunConsolidatedInConsole(const UserEntryList& entries, Prompts& base) {
    QtReportPrompts prompts(base);
    return RunReportInBackground(entries, prompts, CurrentSettings().TooLongWorkSeconds(),
                                 RunConsolidatedReport);
}

}  // namespace kavus
