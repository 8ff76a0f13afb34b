#pragma once

// The common run of both reports: gathering intervals from every protocol of
// the panel's list, the period, the CSV file with its header and the duration
// texts. The windows it needs come through ReportPrompts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Prompts.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

class UserEntryList;
struct IntervalStore;

struct ActivityInterval {
    TimeValue time = 0;
    std::string user;
    std::string task;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    std::string project;
    std::int64_t duration = 0;

    bool operator==(const ActivityInterval&) const = default;
};

struct ReportData {
    std::vector<ActivityInterval> intervals;
    std::vector<std::string> projects;
    std::vector<std::string> tasks;
    std::vector<std::string> users;
    std::string loadErrors;
};

// Progress of gathering: called with protocols read and their number; return
// false to cancel. It is always called on the thread that gathers.
using GatherProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct GatherOptions {
    // 0: as many threads as the machine has cores (or KAVUS_THREADS when set).
    unsigned threads = 0;
    GatherProgress progress;
    // Where what each protocol yielded is kept between reports (see
    // ReportCache); empty: every protocol is read in full.
    std::string cacheFolder;
};

// False when cancelled through the progress callback (data is then incomplete).
bool GatherReportData(const UserEntryList& entries, ReportData& data, const GatherOptions& options = {});
std::vector<ActivityInterval> BuildActivityIntervals(CLogParser& parser);
void MergeIntervals(ReportData& data, const std::vector<ActivityInterval>& list);
void PrepareNameList(std::vector<std::string>& list);
void NormalizeReportPeriod(TimeValue& from, TimeValue& to);
std::string FormatReportHeader(std::string_view title, TimeValue from, TimeValue to);
// The period as the header names it: "за DATE" or "с DATE по DATE".
std::string FormatReportPeriod(TimeValue from, TimeValue to);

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
    // Ends the file; false when the last bytes could not be stored.
    virtual bool Close() { return true; }
};

// Creates the file at path for writing, emptying an existing one; others may
// read it while it is open but not write it. Null when it cannot be created.
using ReportFileOpener = std::function<std::unique_ptr<ReportFile>(const std::string& path)>;
std::unique_ptr<ReportFile> OpenReportFile(const std::string& path);

// The report's own writer. Returns false as soon as a write has failed, so that
// nothing more is written or shown.
using ReportBody = std::function<bool(ReportFile& file)>;

enum class ReportOutcome {
    NothingToDo,   // the panel lists no protocol
    Cancelled,     // progress, parameter dialog or save-as dialog cancelled
    CreateFailed,  // "Не удалось открыть (создать) файл"
    WriteFailed,   // "Не удалось записать файл"
    Written,
};

// Writes header and body into a new file at path and offers to open it. The
// opener defaults to OpenReportFile.
// A text report of more lines than a spreadsheet's sheet holds gets a
// warning before the question; a workbook (workbook set) splits its rows
// over sheets itself.
ReportOutcome SaveReportFile(const std::string& path, std::string_view header, const ReportBody& body,
                             Prompts& prompts, const ReportFileOpener& opener = {}, bool workbook = false);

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

ReportOutcome RunUsageStatisticsReport(const UserEntryList& entries, ReportContext& context);
ReportOutcome RunConsolidatedReport(const UserEntryList& entries, ReportContext& context);

}  // namespace kavus
