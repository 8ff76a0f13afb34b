#pragma once

// The common run of both reports: gathering intervals from every protocol of
// the panel's list, the period, the CSV file with its header and the duration
// texts. The windows it needs come through ReportPrompts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

class UserEntryList;

struct ActivityInterval {
    TimeValue time = 0;
    std::string user;
    std::string task;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    std::string project;
    std::int64_t duration = 0;
};

struct ReportData {
    std::vector<ActivityInterval> intervals;
    std::vector<std::string> projects;
    std::vector<std::string> tasks;
    std::vector<std::string> users;
    std::string loadErrors;
};

// Progress of gathering: called with protocols read and their number; return
// false to cancel.
using GatherProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct GatherOptions {
    // 0: as many threads as the machine has cores (or KAVUS_THREADS when set).
    unsigned threads = 0;
    GatherProgress progress;
};

// False when cancelled through the progress callback (data is then incomplete).
bool GatherReportData(const UserEntryList& entries, ReportData& data, const GatherOptions& options = {});
std::vector<ActivityInterval> BuildActivityIntervals(CLogParser& parser);
void MergeIntervals(ReportData& data, const std::vector<ActivityInterval>& list);
void PrepareNameList(std::vector<std::string>& list);
void NormalizeReportPeriod(TimeValue& from, TimeValue& to);
std::string FormatReportHeader(std::string_view title, TimeValue from, TimeValue to);

std::int64_t RoundToMinutes(std::int64_t seconds);
std::string FormatSecondsAsHM(std::int64_t seconds);
std::string FormatSecondsAsHMAndMinutes(std::int64_t seconds);
std::string FormatMinutesAsHM(std::int64_t minutes);
std::string FormatMinutesAsHMAndMinutes(std::int64_t minutes);

// The open report file as the body sees it.
class ReportFile {
public:
    virtual ~ReportFile() = default;
    // False when the write failed; later writes are then refused too.
    virtual bool Write(std::string_view bytes) = 0;
};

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
// when closed other than by "Создать".
class ReportPrompts : public Prompts {
public:
    virtual bool AskUsageStatisticsParams(const std::vector<std::string>& users, UsageStatisticsParams& params) = 0;
    virtual bool AskConsolidatedParams(const std::vector<std::string>& projects,
                                       const std::vector<std::string>& tasks,
                                       const std::vector<std::string>& users, ConsolidatedParams& params) = 0;
};

enum class ReportOutcome {
    NothingToDo,   // the panel lists no protocol
    Cancelled,     // progress, parameter dialog or save-as dialog cancelled
    CreateFailed,  // "Не удалось открыть (создать) файл"
    WriteFailed,   // "Не удалось записать файл"
    Written,
};

struct ReportContext {
    ReportPrompts& prompts;
    std::int64_t tooLongWorkSeconds = 0;  // TooLongWorkSeconds() of the settings
    GatherOptions gather;
};

ReportOutcome RunUsageStatisticsReport(const UserEntryList& entries, ReportContext& context);
ReportOutcome RunConsolidatedReport(const UserEntryList& entries, ReportContext& context);

}  // namespace kavus
