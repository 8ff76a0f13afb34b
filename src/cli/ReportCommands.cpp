// kavus-cli stats and kavus-cli consolidated: the two reports over a protocol
// folder, with the choices of the parameter dialog on the command line.

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Text1251.h"
#include "reports/ReportRun.h"

namespace kavus::cli {

namespace {

// The option lines and the closing paragraph both usage texts have.
constexpr std::string_view kPeriodOptions =
    "  --folder DIR      the protocol folder\n"
    "  --from DATE       the first day of the period (local time)\n"
    "  --to DATE         the last day of the period\n";

constexpr std::string_view kCommonTail =
    "  --warn-hours N    warn about activities longer than N hours\n"
    "                    (default 0: no warnings)\n"
    "  --out FILE        the report file; an existing file is replaced\n"
    "  --help            this text\n"
    "\n"
    "Protocol read errors, then the warnings, go to standard error as the console\n"
    "shows them in its windows (CR LF line ends). Exit status: 0 written, 1 no\n"
    "protocol in DIR or the file could not be written, 2 bad arguments.\n";

const std::string kStatsUsage =
    std::string(
        "usage: kavus-cli stats --folder DIR --from YYYY-MM-DD --to YYYY-MM-DD\n"
        "                       [--user NAME] [--warn-hours N] --out FILE\n"
        "\n"
        "Writes the time-usage statistics report over the protocols (*.wlg) of DIR\n"
        "to FILE, byte for byte as the console writes it for the same choices.\n"
        "\n") +
    std::string(kPeriodOptions) +
    "  --user NAME       count only this user (exact name; default: all users)\n" + std::string(kCommonTail);

const std::string kConsolidatedUsage =
    std::string(
        "usage: kavus-cli consolidated --folder DIR --from YYYY-MM-DD --to YYYY-MM-DD\n"
        "                              [--project P] [--task T] [--user U]\n"
        "                              [--fields LIST] [--warn-hours N] --out FILE\n"
        "\n"
        "Writes the consolidated report over the protocols (*.wlg) of DIR to FILE,\n"
        "byte for byte as the console writes it for the same choices.\n"
        "\n") +
    std::string(kPeriodOptions) +
    "  --project P       only this project (exact name; default: all)\n"
    "  --task T          only this task\n"
    "  --user U          only this user\n"
    "  --fields LIST     the fields to split by: a comma-separated subset of\n"
    "                    date,user,project,task, or none (default: all four)\n" +
    std::string(kCommonTail);

// The report's windows on a terminal: texts go to standard error, the
// parameter and file dialogs answer with the command line's choices, and the
// question whether to open the file is answered No.
class CliReportPrompts final : public ReportPrompts {
public:
    std::string outPath;
    UsageStatisticsParams usage;
    ConsolidatedParams consolidated;

    MessageAnswer ShowMessage(const std::string& text, MessageIcon, MessageButtons buttons) override {
        if (buttons != MessageButtons::Ok) return MessageAnswer::No;
        WriteText(stderr, text, false);
        std::fputs("\r\n", stderr);
        return MessageAnswer::Ok;
    }
    // The window texts go out as they are, CR LF line ends included, like
    // the texts of kavus-cli check; the warnings, which end without a line
    // break, get one so that what follows starts on a line of its own.
    void ShowText(const std::string&, const std::string& text) override {
        WriteText(stderr, text, false);
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) std::fputs("\r\n", stderr);
    }
    bool AskSaveAsPath(const SaveAsRequest&, std::string& path) override {
        path = outPath;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>&, UsageStatisticsParams& params) override {
        params = usage;
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, ConsolidatedParams& params) override {
        params = consolidated;
        return true;
    }
};

int UsageError(const char* command, const std::string& usage, const std::string& problem) {
    std::fprintf(stderr, "kavus-cli %s: %s\n\n", command, problem.c_str());
    std::fputs(usage.c_str(), stderr);
    return 2;
}

// A date of the command line, at its local midnight, as the date picker
// would hand it over. Days that the month lacks are refused.
bool ParseDay(const std::string& text, TimeValue& out) {
    return ParseIsoDate(text, out) && FormatLocalTime(out, "%Y-%m-%d") == text;
}

// What both commands share on the command line.
struct CommonChoices {
    std::string folder;  // ending in the separator
    TimeValue from = 0;
    TimeValue to = 0;
    std::int64_t limit = 0;
    std::string out;
};

// Reads the options that both commands have; the empty text, or the problem.
std::string ReadCommon(const Arguments& args, CommonChoices& c) {
    if (!args.error.empty()) return args.error;
    if (!args.positional.empty()) return "unexpected argument '" + args.positional.front() + "'";
    if (!args.flags.empty()) return "unknown option --" + args.flags.front();
    const auto folder = args.Get("folder");
    if (!folder || folder->empty()) return "--folder DIR is required";
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(*folder), ec))
        return "'" + *folder + "' is not a folder";
    c.folder = *folder;
    if (c.folder.back() != '/') c.folder += '/';
    for (const auto& [name, target] : {std::pair{"from", &c.from}, std::pair{"to", &c.to}}) {
        const auto text = args.Get(name);
        if (!text) return std::string("--") + name + " YYYY-MM-DD is required";
        if (!ParseDay(*text, *target))
            return std::string("--") + name + " wants a date YYYY-MM-DD, not '" + *text + "'";
    }
    if (const auto text = args.Get("warn-hours")) {
        long long hours = 0;
        if (!ParseInteger(*text, hours) || hours < INT32_MIN || hours > INT32_MAX)
            return "--warn-hours wants a whole number of hours, not '" + *text + "'";
        AppSettings settings;
        settings.TooLongWorkTimeout = static_cast<std::int32_t>(hours);
        c.limit = settings.TooLongWorkSeconds();
    }
    const auto out = args.Get("out");
    if (!out || out->empty()) return "--out FILE is required";
    c.out = *out;
    return {};
}

// --help, or the options both commands share: the exit status when the
// command ends here, nullopt when it goes on.
std::optional<int> StartCommand(const Arguments& args, const char* command, const std::string& usage,
                                CommonChoices& c) {
    if (args.Has("help")) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if (const std::string problem = ReadCommon(args, c); !problem.empty())
        return UsageError(command, usage, problem);
    return std::nullopt;
}

std::string NameOption(const Arguments& args, const char* name) {
    const auto text = args.Get(name);
    return text ? Utf8ToCp1251(*text) : std::string();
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

// Refreshes the panel's list over the folder and runs the report on it.
int RunReport(const char* command, const CommonChoices& c, CliReportPrompts& prompts,
              ReportOutcome (*run)(const UserEntryList&, ReportContext&)) {
    UserEntryList list;
    list.Refresh(c.folder);
    if (list.empty()) {
        std::fprintf(stderr, "kavus-cli %s: no protocol (*.wlg) in '%s'\n", command, c.folder.c_str());
        return 1;
    }
    prompts.outPath = c.out;
    ReportContext context{prompts, c.limit, {}, {}};
    return run(list, context) == ReportOutcome::Written ? 0 : 1;
}

}  // namespace

int RunStats(int argc, char** argv) {
    const Arguments args =
        ParseArguments(argc, argv, 2, {"folder", "from", "to", "user", "warn-hours", "out"});
    CommonChoices c;
    if (const auto exitCode = StartCommand(args, "stats", kStatsUsage, c)) return *exitCode;
    CliReportPrompts prompts;
    prompts.usage.startTime = c.from;
    prompts.usage.endTime = c.to;
    prompts.usage.userFilter = NameOption(args, "user");
    return RunReport("stats", c, prompts, RunUsageStatisticsReport);
}

int RunConsolidated(int argc, char** argv) {
    const Arguments args = ParseArguments(
        argc, argv, 2, {"folder", "from", "to", "project", "task", "user", "fields", "warn-hours", "out"});
    CommonChoices c;
    if (const auto exitCode = StartCommand(args, "consolidated", kConsolidatedUsage, c)) return *exitCode;
    CliReportPrompts prompts;
    ConsolidatedParams& p = prompts.consolidated;
    p.startTime = c.from;
    p.endTime = c.to;
    p.projectFilter = NameOption(args, "project");
    p.taskFilter = NameOption(args, "task");
    p.userFilter = NameOption(args, "user");
    if (const auto fields = args.Get("fields"); fields && !ParseFields(*fields, p))
        return UsageError(
            "consolidated", kConsolidatedUsage,
            "--fields wants a comma-separated subset of date,user,project,task, or none, not '" + *fields +
                "'");
    return RunReport("consolidated", c, prompts, RunConsolidatedReport);
}

}  // namespace kavus::cli
