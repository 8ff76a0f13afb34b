// The two reports from the protocols to the written file.

#include <algorithm>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/ConsolidatedReport.h"
#include "reports/IntervalStore.h"
#include "reports/ReportGather.h"
#include "reports/ReportRun.h"
#include "reports/ReportXlsx.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {

namespace {

constexpr TimeValue kDefaultPeriodSeconds = 604800;  // seven days

// The gathered intervals freed on the threads when the report is done.
class ReleasedOnThreads {
public:
    ReleasedOnThreads(IntervalStore& store, unsigned threads) : store_(store), threads_(threads) {}
    ~ReleasedOnThreads() { ReleaseGathered(store_, threads_); }
    ReleasedOnThreads(const ReleasedOnThreads&) = delete;
    ReleasedOnThreads& operator=(const ReleasedOnThreads&) = delete;

private:
    IntervalStore& store_;
    unsigned threads_;
};

// Reads every protocol and shows what could not be read. False when the
// gathering was cancelled. Both reports add up their rows per protocol and
// order only what they write, so each protocol's intervals stay in a run of
// their own: no merge of all intervals by time.
bool GatherForReport(std::span<const std::string> paths, ReportContext& context, IntervalStore& store,
                     bool summed = false) {
    GatherOptions options = context.gather;
    options.keepRuns = true;
    options.summedRuns = summed;
    if (!GatherIntervals(paths, store, options)) return false;
    if (!store.loadErrors.empty()) {
        context.prompts.ShowText(std::string("Ошибка при обработке протоколов"_w), store.loadErrors);
        store.loadErrors = std::string();
    }
    return true;
}

std::vector<std::string> DialogNames(const IntervalStore& store, const std::vector<NameId>& ids) {
    std::vector<std::string> names = store.NameList(ids);
    PrepareNameList(names);
    return names;
}

bool AskReportPath(Prompts& prompts, std::string_view initialName, std::string& path) {
    SaveAsRequest request;
    request.initialName = std::string(initialName);
    request.defaultExtension = "csv";
    request.filterText =
        std::string("Файлы CSV (*.csv)|*.csv|Книга Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*||"_w);
    request.confirmOverwrite = true;
    return prompts.AskSaveAsPath(request, path);
}

bool WritesWorkbook(const ReportContext& context, const std::string& path) {
    switch (context.format) {
        case ReportFormat::Csv:
            return false;
        case ReportFormat::Xlsx:
            return true;
        case ReportFormat::ByExtension:
            break;
    }
    return IsXlsxPath(path);
}

// Hands a written report to whoever makes more of it.
ReportOutcome Told(const ReportContext& context, ReportOutcome outcome, const WrittenReport& report) {
    if (outcome == ReportOutcome::Written && context.written) context.written(report);
    return outcome;
}

}  // namespace

void PrepareNameList(std::vector<std::string>& list) {
    list.erase(std::remove(list.begin(), list.end(), std::string()), list.end());
    // std::string compares its bytes as unsigned values.
    std::sort(list.begin(), list.end());
}

ReportOutcome RunUsageStatisticsReport(std::span<const std::string> paths, ReportContext& context) {
    if (paths.empty()) return ReportOutcome::NothingToDo;
    IntervalStore store;
    const ReleasedOnThreads released{store, context.gather.threads};
    // The statistics only add up durations: what the cache holds may stay
    // there as sums.
    if (!GatherForReport(paths, context, store, true)) return ReportOutcome::Cancelled;

    UsageStatisticsParams params;
    params.startTime = Now() - kDefaultPeriodSeconds;
    params.endTime = Now();
    if (!context.prompts.AskUsageStatisticsParams(DialogNames(store, store.users), params))
        return ReportOutcome::Cancelled;
    TimeValue from = params.startTime;
    TimeValue to = params.endTime;
    NormalizeReportPeriod(from, to);

    std::string path;
    if (!AskReportPath(context.prompts, "СтатИспВрем.csv"_w, path)) return ReportOutcome::Cancelled;
    const std::string header = FormatReportHeader("Статистика использования времени"_w, from, to) +
                               FormatUsageStatisticsHeaderLines(params.userFilter);
    if (WritesWorkbook(context, path)) {
        const auto book = [&](ReportFile& file) {
            return WriteUsageStatisticsWorkbook(file, header, store, from, to, params.userFilter,
                                                context.tooLongWorkSeconds, context.prompts,
                                                context.gather.threads);
        };
        return Told(context, SaveReportFile(path, {}, book, context.prompts, context.openFile, true),
                    WrittenReport{store, from, to, &params, nullptr});
    }
    const auto body = [&](ReportFile& file) {
        return WriteUsageStatisticsBody(file, store, from, to, params.userFilter, context.tooLongWorkSeconds,
                                        context.prompts, context.gather.threads);
    };
    return Told(context, SaveReportFile(path, header, body, context.prompts, context.openFile),
                WrittenReport{store, from, to, &params, nullptr});
}

ReportOutcome RunConsolidatedReport(std::span<const std::string> paths, ReportContext& context) {
    if (paths.empty()) return ReportOutcome::NothingToDo;
    IntervalStore store;
    const ReleasedOnThreads released{store, context.gather.threads};
    if (!GatherForReport(paths, context, store)) return ReportOutcome::Cancelled;

    ConsolidatedParams params;
    params.startTime = Now() - kDefaultPeriodSeconds;
    params.endTime = Now();
    if (!context.prompts.AskConsolidatedParams(DialogNames(store, store.projects),
                                               DialogNames(store, store.tasks),
                                               DialogNames(store, store.users), params))
        return ReportOutcome::Cancelled;
    TimeValue from = params.startTime;
    TimeValue to = params.endTime;
    NormalizeReportPeriod(from, to);

    std::string path;
    if (!AskReportPath(context.prompts, "Консолидированный.csv"_w, path)) return ReportOutcome::Cancelled;
    const std::string header =
        FormatReportHeader("Консолидированный отчет"_w, from, to) + FormatConsolidatedHeaderLines(params);
    if (WritesWorkbook(context, path)) {
        const auto book = [&](ReportFile& file) {
            return WriteConsolidatedWorkbook(file, header, store, from, to, params,
                                             context.tooLongWorkSeconds, context.prompts, kXlsxSheetRows,
                                             context.gather.threads);
        };
        return Told(context, SaveReportFile(path, {}, book, context.prompts, context.openFile, true),
                    WrittenReport{store, from, to, nullptr, &params});
    }
    const auto body = [&](ReportFile& file) {
        return WriteConsolidatedBody(file, store, from, to, params, context.tooLongWorkSeconds,
                                     context.prompts, context.gather.threads);
    };
    return Told(context, SaveReportFile(path, header, body, context.prompts, context.openFile),
                WrittenReport{store, from, to, nullptr, &params});
}

}  // namespace kavus
