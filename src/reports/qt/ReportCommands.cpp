#include "reports/qt/ReportCommands.h"

namespace kavus {

// Placeholders until the report windows are wired in.
void RunUsageStatisticsFromPanel(QWidget*, const UserEntryList&) {}
void RunConsolidatedFromPanel(QWidget*, const UserEntryList&) {}

}  // namespace kavus
