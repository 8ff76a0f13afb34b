#pragma once

// The common run of both reports: gathering the intervals of the protocols,
// asking for the parameters and the file, and writing it. The windows it
// needs come through ReportPrompts.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"
#include "reports/ReportFile.h"
#include "reports/ReportFormat.h"
#include "reports/ReportGather.h"

namespace kavus {

// The file a report run writes: chosen by the path's extension (.xlsx gives
// a workbook), or fixed.
enum class ReportFormat { ByExtension, Csv, Xlsx };

struct UsageStatisticsParams {
    TimeValue startTime = 0;
    TimeValue endTime = 0;
    std::string userFilter;
};

struct ConsolidatedParams {
    TimeValue startTime = 0;
    TimeValue endTime = 0;
    std::string projectFilter;
    std::string taskFilter;
    std::string userFilter;
    bool byDate = true;
    bool byUser = true;
    bool byProject = true;
    bool byTask = true;
};

// Everything a report run asks of a person. The parameter dialogs return false
// when closed other than by "Создать". The run hands them params with the
// dialog's initial period (the last seven days up to now) already filled in.
class ReportPrompts : public Prompts {
public:
    virtual bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                          UsageStatisticsParams& params) = 0;
    virtual bool AskConsolidatedParams(const std::vector<std::string>& projects,
                                       const std::vector<std::string>& tasks,
                                       const std::vector<std::string>& users, ConsolidatedParams& params) = 0;
};

class IntervalStore;

// What a written report was made of, whatever the file's format: its
// intervals, the period as it was counted and the dialog's choices (one of
// the two, by report).
struct WrittenReport {
    const IntervalStore& store;
    TimeValue from = 0;
    TimeValue to = 0;
    const UsageStatisticsParams* statistics = nullptr;
    const ConsolidatedParams* consolidated = nullptr;
};
// Called on the run's thread once the file is written, before the run ends.
using ReportWrittenHook = std::function<void(const WrittenReport& report)>;

struct ReportContext {
    ReportPrompts& prompts;
    std::int64_t tooLongWorkSeconds = 0;  // TooLongWorkSeconds() of the settings
    GatherOptions gather;
    ReportFileOpener openFile;  // empty: OpenReportFile
    ReportFormat format = ReportFormat::ByExtension;
    ReportWrittenHook written = {};  // empty: nothing more is made of the report
};

// A report over the protocols at paths, in the panel's display order.
ReportOutcome RunUsageStatisticsReport(std::span<const std::string> paths, ReportContext& context);
ReportOutcome RunConsolidatedReport(std::span<const std::string> paths, ReportContext& context);

// The names of a parameter dialog's list: without the empty name, in byte order.
void PrepareNameList(std::vector<std::string>& list);

}  // namespace kavus
