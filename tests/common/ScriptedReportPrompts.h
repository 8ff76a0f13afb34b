#pragma once

// The scripted prompts with the report dialogs: they answer with the given
// parameters, or are cancelled.

#include <optional>
#include <string>
#include <vector>

#include "common/ScriptedPrompts.h"
#include "platform/LocalTime.h"
#include "reports/ReportRun.h"

namespace kavus::test {

class ScriptedReportPrompts final : public ScriptedPromptsOf<ReportPrompts> {
public:
    std::optional<UsageStatisticsParams> usage;      // nullopt: the dialog is cancelled
    std::optional<ConsolidatedParams> consolidated;  // nullopt: cancelled
    // What the run handed the parameter dialog as its initial period.
    TimeValue shownStart = 0;
    TimeValue shownEnd = 0;

    bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                  UsageStatisticsParams& params) override {
        Note("usage", "", "", "Usage " + Joined(users));
        shownStart = params.startTime;
        shownEnd = params.endTime;
        if (!usage) return false;
        params = *usage;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>& projects,
                               const std::vector<std::string>& tasks, const std::vector<std::string>& users,
                               ConsolidatedParams& params) override {
        Note("consolidated", "", "",
             "Consolidated " + Joined(projects) + "/" + Joined(tasks) + "/" + Joined(users));
        shownStart = params.startTime;
        shownEnd = params.endTime;
        if (!consolidated) return false;
        params = *consolidated;
        return true;
    }
};

}  // namespace kavus::test
