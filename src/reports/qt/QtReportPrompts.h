#pragma once

#include "reports/ReportRun.h"

namespace kavus {

// The console's side of a report run: the two parameter dialogs, and for
// everything else (message boxes, the text window, "save as", opening the
// file) the prompts it is given, normally QtPrompts.
class QtReportPrompts final : public ReportPrompts {
public:
    explicit QtReportPrompts(Prompts& base) : base_(base) {}

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    void ShowText(const std::string& caption, const std::string& text) override;
    [[nodiscard]] bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override;
    [[nodiscard]] bool ChooseFolder(const std::string& title, std::string& folder) override;
    void ShellOpen(const std::string& target) override;

    // Run CTypeRptDlg and CProtoRptDlg; the period starts as those dialogs set
    // it up (the last seven days up to now).
    [[nodiscard]] bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                                UsageStatisticsParams& params) override;
    [[nodiscard]] bool AskConsolidatedParams(const std::vector<std::string>& projects,
                                             const std::vector<std::string>& tasks,
                                             const std::vector<std::string>& users,
                                             ConsolidatedParams& params) override;

    // What the last parameter dialog asked for besides the report.
    bool ChartWanted() const { return chartWanted_; }
    const ConsolidatedParams& LastConsolidatedParams() const { return lastConsolidated_; }
    // The folder of the path "save as" gave becomes the one the next report's
    // "save as" opens in; called once that report's file is written.
    void KeepFolderOfWrittenReport();
    // Where "save as" opens when no report was written yet: the user's
    // documents folder, or his home folder when there is none.
    static std::string DefaultReportFolder();

private:
    Prompts& base_;
    bool chartWanted_ = false;
    ConsolidatedParams lastConsolidated_;
    std::string chosenPath_;
};

}  // namespace kavus
