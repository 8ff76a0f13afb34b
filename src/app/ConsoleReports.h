#pragma once

// The two reports run in the console: the parameter dialogs, the progress
// window, the gathering in the background and, when asked for, the chart of
// the written file.

#include <span>
#include <string>

#include "reports/ReportRun.h"

namespace kavus {

class Prompts;

// Over the protocols at paths, in the panel's display order. The given
// prompts serve the message boxes, the text window, "save as" and opening
// the file.
[[nodiscard]] ReportOutcome RunUsageStatisticsInConsole(std::span<const std::string> paths, Prompts& base);
[[nodiscard]] ReportOutcome RunConsolidatedInConsole(std::span<const std::string> paths, Prompts& base);

}  // namespace kavus
