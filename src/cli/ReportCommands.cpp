// kavus-cli stats and kavus-cli consolidated: the two reports over a protocol
// folder, with the choices of the parameter dialog on the command line.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ReportOptions.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/FsPath.h"
#include "platform/LockedFile.h"
#include "platform/Text1251.h"
#include "reports/ReportCache.h"
#include "reports/ReportPeriods.h"
#include "reports/ReportRun.h"

namespace kavus::cli {

namespace {

// The report's windows on a terminal: texts go to standard error, the
// parameter and file dialogs answer with the command line's choices, and the
// question whether to open the file is answered No.
class CliReportPrompts final : public ReportPrompts {
public:
    explicit CliReportPrompts(const CLI::App& app) : app_(app) {}

    std::string outPath;
    bool quiet = false;
    UsageStatisticsParams usage;
    ConsolidatedParams consolidated;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        if (buttons != MessageButtons::Ok) return MessageAnswer::No;
        (void)FlushStream(stdout);
        WriteRows(stderr, text, false);
        PrintText(stderr, "\n");
        return MessageAnswer::Ok;
    }
    // The warnings, which end without a line break, get one so that what
    // follows starts on a line of its own. Their lines end in CR LF; a lone
    // LF is a byte of a name, which must not make up a line of its own.
    void ShowText(const std::string&, const std::string& text) override {
        if (quiet) return;
        (void)FlushStream(stdout);
        WriteRows(stderr, text, false);
        if (text.empty() || text.back() != '\n') PrintText(stderr, "\n");
    }
    bool AskSaveAsPath(const SaveAsRequest&, std::string& path) override {
        path = outPath;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                  UsageStatisticsParams& params) override {
        WarnUnknown("--user", "пользователя", usage.userFilter, users);
        params = usage;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>& projects,
                               const std::vector<std::string>& tasks, const std::vector<std::string>& users,
                               ConsolidatedParams& params) override {
        WarnUnknown("--project", "проекта", consolidated.projectFilter, projects);
        WarnUnknown("--task", "задачи", consolidated.taskFilter, tasks);
        WarnUnknown("--user", "пользователя", consolidated.userFilter, users);
        params = consolidated;
        return true;
    }

private:
    // A filter that names nothing the protocols hold is most likely a typo;
    // the report is still made, as the console makes it.
    void WarnUnknown(const char* option, const char* what, const std::string& filter,
                     const std::vector<std::string>& present) const {
        if (quiet || filter.empty() || std::find(present.begin(), present.end(), filter) != present.end())
            return;
        PrintWarning(app_, std::string(option) + ": в протоколах нет " + what + " '" + Cp1251ToUtf8(filter) +
                               "', отчёт будет пустым");
    }

    const CLI::App& app_;
};

// "-o -": the report goes to standard output, byte for byte as into a file.
class StdoutReportFile final : public ReportFile {
public:
    bool Write(std::string_view bytes) override { return PutBytes(stdout, bytes); }
    bool Close() override { return FlushStream(stdout); }
};

// The report kept in memory, for a command that makes something of it.
class MemoryReportFile final : public ReportFile {
public:
    explicit MemoryReportFile(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
    bool Write(std::string_view bytes) override {
        bytes_.append(bytes);
        return true;
    }

private:
    std::string& bytes_;
};

// Thirty days: a longer activity is no longer a working one, and nobody
// means such a limit.
constexpr long long kMaxWarnHours = 30 * 24;

// What both commands share, read from the command line.
struct CommonChoices {
    std::string folder;  // ending in the separator
    TimeValue from = 0;
    TimeValue to = 0;
    std::int64_t limit = 0;
    std::string out;
    ReportFormat format = ReportFormat::Csv;
    bool noCache = false;
};

std::string PeriodKeys() {
    std::string keys;
    for (const PeriodPresetName& p : PeriodPresets()) keys += (keys.empty() ? "" : ", ") + std::string(p.key);
    return keys;
}

// Reads the options that both commands have; the empty text, or the problem.
std::string ReadCommon(const ReportOptions& o, CommonChoices& c, bool toMemory) {
    if (o.folder.empty()) return "не задана папка протоколов (--folder DIR)";
    if (!IsFolder(o.folder)) return "'" + o.folder + "' - не папка";
    c.folder = o.folder;
    if (c.folder.back() != '/') c.folder += '/';
    if (!o.period.empty()) {
        const std::optional<PeriodPreset> preset = PeriodPresetByKey(o.period);
        if (!preset) return "--period: нужен один из периодов " + PeriodKeys() + ", а не '" + o.period + "'";
        if (!o.from.empty() || !o.to.empty()) return "--period задаёт период сам, без --from и --to";
        if (!PresetPeriod(*preset, Now(), c.from, c.to))
            return "--period: сегодняшний день вне допустимых дат";
    } else {
        for (const auto& [name, text, target] :
             {std::tuple{"--from", &o.from, &c.from}, std::tuple{"--to", &o.to, &c.to}}) {
            if (text->empty()) return std::string("не задана дата ") + name + " ГГГГ-ММ-ДД или --period";
            if (std::string problem = ReadLocalDay(name, *text, *target); !problem.empty()) return problem;
        }
        if (c.from > c.to)
            return "начало периода (--from " + o.from + ") позже его конца (--to " + o.to + ")";
    }
    if (o.format != "csv" && o.format != "xlsx")
        return "--format: нужен csv или xlsx, а не '" + o.format + "'";
    c.format = o.format == "xlsx" ? ReportFormat::Xlsx : ReportFormat::Csv;
    c.noCache = o.noCache;
    long long hours = 0;
    if (!ParseInteger(o.warnHours, hours) || hours < 0 || hours > kMaxWarnHours)
        return "--warn-hours: нужно целое число часов от 0 до " + std::to_string(kMaxWarnHours) + ", а не '" +
               o.warnHours + "'";
    AppSettings settings;
    settings.TooLongWorkTimeout = static_cast<std::int32_t>(hours);
    c.limit = settings.TooLongWorkSeconds();
    if (toMemory) return {};
    if (o.out.empty()) return "не задан файл отчёта (--out FILE, - : стандартный вывод)";
    if (std::string problem = OutputNameProblem(o.out); !problem.empty()) return "--out: " + problem;
    c.out = o.out;
    return {};
}

// Parses --fields into the four flags; false on an unknown field.
bool ParseFields(const std::string& text, ConsolidatedParams& p) {
    p.byDate = p.byUser = p.byProject = p.byTask = false;
    if (text == "none") return true;
    if (text.empty()) return false;
    std::stringstream list(text);
    std::string field;
    int count = 0;
    while (std::getline(list, field, ',')) {
        ++count;
        if (field == "date")
            p.byDate = true;
        else if (field == "user")
            p.byUser = true;
        else if (field == "project")
            p.byProject = true;
        else if (field == "task")
            p.byTask = true;
        else
            return false;
    }
    // "a," leaves an empty last field that getline does not return.
    return count > 0 && text.back() != ',';
}

// A name of the command line in the protocols' code page. A character that
// Windows-1251 lacks would become '?' and could pick another name: refused.
std::string ReadName(const char* option, const std::string& utf8, std::string& cp1251) {
    cp1251 = Utf8ToCp1251(utf8);
    if (Cp1251ToUtf8(cp1251) == utf8) return {};
    return std::string(option) + ": в '" + utf8 +
           "' есть знаки, которых нет в кодировке протоколов (Windows-1251)";
}

// Runs the report on the folder's protocols in the order the panel shows them.
int RunReport(const CLI::App& app, const CommonChoices& c, CliReportPrompts& prompts,
              ReportOutcome (*run)(std::span<const std::string>, ReportContext&), std::string* memory,
              const ReportWrittenHook& written) {
    std::vector<std::string> paths;
    (void)ListProtocolsInDisplayOrder(c.folder, paths);
    if (paths.empty()) {
        PrintError(app, "в папке '" + c.folder + "' нет протоколов (*.wlg)");
        return kExitFailed;
    }
    prompts.outPath = c.out;
    std::string failure;
    ReportFileOpener opener = [&failure, memory](const std::string& path) -> std::unique_ptr<ReportFile> {
        if (memory != nullptr) return std::make_unique<MemoryReportFile>(*memory);
        if (path == "-") return std::make_unique<StdoutReportFile>();
        errno = 0;
        std::unique_ptr<ReportFile> file = OpenReportFile(path);
        if (!file) failure = CreateFailureText(path, errno);
        return file;
    };
    GatherOptions gather;
    if (!c.noCache) gather.cacheFolder = DefaultReportCacheFolder();
    ReportContext context{prompts, c.limit, std::move(gather), opener, c.format, written};
    const ReportOutcome outcome = run(paths, context);
    if (!failure.empty()) PrintError(app, failure);
    return outcome == ReportOutcome::Written ? kExitOk : kExitFailed;
}

constexpr const char* kReportFooter =
    "Ошибки чтения протоколов, затем предупреждения выводятся в стандартный поток\n"
    "ошибок, как консоль показывает их в своих окнах.\n"
    "Коды возврата: 0 - отчёт записан; 1 - в папке нет протоколов или файл не\n"
    "записан; 2 - ошибка в командной строке.";

// The options of both reports, in the order of the help.
void AddPeriodOptions(CLI::App& app, ReportOptions& o) {
    AddFolderOption(app, o.folder, "папка протоколов (обязательный)");
    app.add_option("--from", o.from, "первый день периода (обязательный без --period)")->type_name("DATE");
    app.add_option("--to", o.to, "последний день периода (обязательный без --period)")->type_name("DATE");
    app.add_option("--period", o.period,
                   "период вместо --from и --to: today, yesterday, this-week, last-week,\n"
                   "this-month, last-month или this-year (недели - с понедельника)")
        ->type_name("NAME");
    app.add_option("--now", o.now,
                   "местное время ГГГГММДДччммсс вместо текущего (для --period и строки создания)")
        ->type_name("STAMP");
}

void AddCommonTail(CLI::App& app, ReportOptions& o, bool withOut) {
    app.add_option("--warn-hours", o.warnHours,
                   "предупреждать о занятиях дольше N часов (0 - не предупреждать)")
        ->type_name("N")
        ->capture_default_str();
    app.add_flag("--no-cache", o.noCache,
                 "читать все протоколы целиком, мимо кэша отчётов (он хранит прочитанное из каждого\n"
                 "протокола на этом компьютере, в KAVUS_CACHE_DIR или в папке кэшей пользователя)");
    AddQuietFlag(app, o.quiet);
    if (withOut) {
        AddOutOption(app, o.out);
        app.add_option("--format", o.format,
                       "csv - текст, как у консоли; xlsx - книга Excel: длительности как время [ч]:мм,\n"
                       "минуты числами, итоги формулами")
            ->type_name("csv|xlsx")
            ->capture_default_str();
    }
}

}  // namespace

namespace {

// What one report adds to the common choices: its own prompts filled in, or a
// usage error's exit code.
using FillPrompts = std::function<std::optional<int>(const CommonChoices&, CliReportPrompts&)>;

// Both reports: --now fixes the clock for the whole run, then the common
// choices, then the report's own.
int RunReportCommand(const CLI::App& app, const ReportOptions& o, std::string* memory,
                     const ReportWrittenHook& written,
                     ReportOutcome (*run)(std::span<const std::string>, ReportContext&),
                     const FillPrompts& fill) {
    TimeValue now = 0;
    if (!o.now.empty() && !ParseNowStamp(o.now, now))
        return UsageError(app, "--now: нужно местное время ГГГГММДДччммсс, а не '" + o.now + "'");
    const FixedClock fixed(now);
    std::optional<ScopedClock> clock;
    if (!o.now.empty()) clock.emplace(fixed);
    CommonChoices c;
    if (const std::string problem = ReadCommon(o, c, memory != nullptr); !problem.empty())
        return UsageError(app, problem);
    CliReportPrompts prompts(app);
    prompts.quiet = o.quiet;
    if (const std::optional<int> failed = fill(c, prompts)) return *failed;
    return RunReport(app, c, prompts, run, memory, written);
}

}  // namespace

int RunStatsCommand(const CLI::App& app, const ReportOptions& o, std::string* memory,
                    const ReportWrittenHook& written) {
    return RunReportCommand(
        app, o, memory, written, RunUsageStatisticsReport,
        [&](const CommonChoices& c, CliReportPrompts& prompts) -> std::optional<int> {
            prompts.usage.startTime = c.from;
            prompts.usage.endTime = c.to;
            if (const std::string problem = ReadName("--user", o.user, prompts.usage.userFilter);
                !problem.empty())
                return UsageError(app, problem);
            return std::nullopt;
        });
}

int RunConsolidatedCommand(const CLI::App& app, const ReportOptions& o, std::string* memory,
                           const ReportWrittenHook& written) {
    return RunReportCommand(
        app, o, memory, written, RunConsolidatedReport,
        [&](const CommonChoices& c, CliReportPrompts& prompts) -> std::optional<int> {
            ConsolidatedParams& p = prompts.consolidated;
            p.startTime = c.from;
            p.endTime = c.to;
            for (const auto& [option, utf8, target] : {std::tuple{"--project", &o.project, &p.projectFilter},
                                                       std::tuple{"--task", &o.task, &p.taskFilter},
                                                       std::tuple{"--user", &o.user, &p.userFilter}}) {
                if (const std::string problem = ReadName(option, *utf8, *target); !problem.empty())
                    return UsageError(app, problem);
            }
            if (!ParseFields(o.fields, p))
                return UsageError(
                    app, "--fields: нужен список через запятую из date,user,project,task или none, а не '" +
                             o.fields + "'");
            return std::nullopt;
        });
}

void AddStatsOptions(CLI::App& app, ReportOptions& o, bool withOut) {
    AddPeriodOptions(app, o);
    app.add_option("--user", o.user, "только этот пользователь (точное имя; по умолчанию - все)")
        ->type_name("NAME");
    AddCommonTail(app, o, withOut);
}

void AddConsolidatedOptions(CLI::App& app, ReportOptions& o, bool withOut) {
    AddPeriodOptions(app, o);
    app.add_option("--project", o.project, "только этот проект (точное имя; по умолчанию - все)")
        ->type_name("P");
    app.add_option("--task", o.task, "только эта задача")->type_name("T");
    app.add_option("--user", o.user, "только этот пользователь")->type_name("U");
    app.add_option("--fields", o.fields,
                   "поля разбивки: подмножество date,user,project,task через запятую или none")
        ->type_name("LIST")
        ->capture_default_str();
    AddCommonTail(app, o, withOut);
}

Command AddStats(CLI::App& program) {
    CLI::App* app =
        AddSubcommand(program, "stats",
                      "записать отчёт \"Статистика использования времени\"\n\n"
                      "Записывает в FILE отчёт \"Статистика использования времени\" по протоколам\n"
                      "(*.wlg) папки DIR, байт в байт как консоль при тех же параметрах.",
                      kReportFooter);
    auto o = std::make_shared<ReportOptions>();
    AddStatsOptions(*app, *o, true);
    return {app, [app, o] { return RunStatsCommand(*app, *o, nullptr); }, nullptr};
}

Command AddConsolidated(CLI::App& program) {
    CLI::App* app = AddSubcommand(program, "consolidated",
                                  "записать сводный отчёт\n\n"
                                  "Записывает в FILE сводный отчёт по протоколам (*.wlg) папки DIR, байт в\n"
                                  "байт как консоль при тех же параметрах.",
                                  kReportFooter);
    auto o = std::make_shared<ReportOptions>();
    AddConsolidatedOptions(*app, *o, true);
    return {app, [app, o] { return RunConsolidatedCommand(*app, *o, nullptr); }, nullptr};
}

}  // namespace kavus::cli
