#include "app/ConsoleReports.h"

#include "panel/AppSettings.h"
#include "pictures/qt/ChartDlg.h"
#include "reports/qt/BackgroundReportRun.h"
#include "reports/qt/QtReportPrompts.h"

namespace kavus {

namespace {

// The report file, and a copy of every byte written to it for the chart.
class CopyingReportFile final : public ReportFile {
public:
    CopyingReportFile(std::unique_ptr<ReportFile> file, std::string& copy)
        : file_(std::move(file)), copy_(copy) {}
    bool Write(std::string_view bytes) override {
        if (!file_->Write(bytes)) return false;
        copy_.append(bytes);
        return true;
    }
    bool Close() override { return file_->Close(); }

private:
    std::unique_ptr<ReportFile> file_;
    std::string& copy_;
};

ReportFileOpener CopyingOpener(std::string& copy) {
    return [&copy](const std::string& path) -> std::unique_ptr<ReportFile> {
        std::unique_ptr<ReportFile> file = OpenReportFile(path);
        if (!file) return nullptr;
        copy.clear();
        return std::make_unique<CopyingReportFile>(std::move(file), copy);
    };
}

}  // namespace

ReportOutcome RunUsageStatisticsInConsole(const UserEntryList& entries, Prompts& base) {
    QtReportPrompts prompts(base);
    std::string written;
    BackgroundRunOptions options;
    options.openFile = CopyingOpener(written);
    const ReportOutcome outcome = RunReportInBackground(
        entries, prompts, CurrentSettings().TooLongWorkSeconds(), RunUsageStatisticsReport, options);
    if (outcome == ReportOutcome::Written && prompts.ChartWanted()) (void)ShowStatisticsChart(written);
    return outcome;
}

ReportOutcome RunConsolidatedInConsole(const UserEntryList& entries, Prompts& base) {
    QtReportPrompts prompts(base);
    std::string written;
    BackgroundRunOptions options;
    options.openFile = CopyingOpener(written);
    const ReportOutcome outcome = RunReportInBackground(
        entries, prompts, CurrentSettings().TooLongWorkSeconds(), RunConsolidatedReport, options);
    if (outcome == ReportOutcome::Written && prompts.ChartWanted())
        (void)ShowConsolidatedChart(written, prompts.LastConsolidatedParams());
    return outcome;
}

}  // namespace kavus
