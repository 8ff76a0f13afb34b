#pragma once

// The two reports run in the console: the parameter dialogs, the progress
// window, the gathering in the background and, when asked for, the chart of
// the written file.

#include "reports/ReportRun.h"

namespace kavus {

class Prompts;
class UserEntryList;

// The given prompts serve the message boxes, the text window, "save as" and
// opening the file.
[[nodiscard]] ReportOutcome RunUsageStatisticsInConsole(const UserEntryList& entries, Prompts& base);
[[nodiscard]] ReportOutcome RunConsolidatedInConsole(const UserEntryList& entries, Prompts& base);

}  // namespace kavus
