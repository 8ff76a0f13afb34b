#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "reports/ReportRun.h"
#include "reports/qt/GatherProgressDlg.h"

namespace kavus {

using ReportEntryPoint =
    std::function<ReportOutcome(std::span<const std::string> paths, ReportContext& context)>;

struct BackgroundRunOptions {
    int progressMinimumDurationMs = CGatherProgressDlg::kMinimumDurationMs;
    unsigned threads = 0;       // of gathering; 0: the engine's choice
    ReportFileOpener openFile;  // empty: OpenReportFile
    // Called on the run's thread with what a written report was made of.
    ReportWrittenHook written;
};

// Runs a report off the user-interface thread so that the console stays alive
// while the protocols are read: the panel keeps its timer, and after a moment
// a progress window offers to give up. Every prompt of the run is still shown
// on the user-interface thread, one at a time, while the run waits for it.
// The run works on its own copy of the protocol paths (in the panel's display
// order), so a panel refresh in the meantime cannot change the list under it. Must be called on the
// user-interface thread; returns when the run has ended.
[[nodiscard]] ReportOutcome RunReportInBackground(std::vector<std::string> paths, ReportPrompts& prompts,
                                                  std::int64_t tooLongWorkSeconds,
                                                  const ReportEntryPoint& run,
                                                  const BackgroundRunOptions& options = {});

}  // namespace kavus
