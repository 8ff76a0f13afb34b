#pragma once

// The panel's two report commands, with the console's windows.

#include "reports/ReportRun.h"

class QWidget;

namespace kavus {

class Prompts;
class UserEntryList;

void RunUsageStatisticsFromPanel(QWidget* panel, const UserEntryList& entries);
void RunConsolidatedFromPanel(QWidget* panel, const UserEntryList& entries);

// The same runs with the parameter dialogs and the progress window, and with
// the given prompts for message boxes, the text window, "save as" and opening
// the file.
ReportOutcome RunUsageStatisticsInConsole(const UserEntryList& entries, Prompts& base);
ReportOutcome RunConsolidatedInConsole(const UserEntryList& entries, Prompts& base);

}  // namespace kavus
