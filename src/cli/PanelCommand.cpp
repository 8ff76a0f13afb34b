// kavus-cli panel: one refresh of the control panel over a protocol folder,
// printed as the list view would show it.

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "protocol/CsvFields.h"

namespace kavus::cli {

namespace {

constexpr const char* kPanelUsage =
    "usage: kavus-cli panel --folder DIR [--now YYYYMMDDhhmmss] [--silence MINUTES]\n"
    "                       [--sort COLUMN[+|-]] [--raw]\n"
    "\n"
    "Refreshes the control panel once over the protocols (*.wlg) of DIR and prints\n"
    "the heading line and one line per user, five ';'-terminated fields each:\n"
    "user, start of work, current project, start of project, current task.\n"
    "\n"
    "  --folder DIR       the protocol folder\n"
    "  --now STAMP        the current local time (default: the real clock)\n"
    "  --silence MINUTES  silence after which a client counts as switched off\n"
    "                     (default 0: off)\n"
    "  --sort COLUMN[+|-] sort by column 0..4 ascending (+, the default) or\n"
    "                     descending (-), as clicks on its heading would\n"
    "  --raw              print Windows-1251 bytes instead of UTF-8\n"
    "  --help             this text\n";

int UsageError(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "kavus-cli panel: %s\n\n", problem.c_str());
    std::fputs(kPanelUsage, stderr);
    return 2;
}

struct SortChoice {
    int column = 0;
    bool descending = false;
};

std::optional<SortChoice> ParseSort(const std::string& text) {
    if (text.empty() || text.size() > 2 || text[0] < '0' || text[0] > '4') return std::nullopt;
    SortChoice choice;
    choice.column = text[0] - '0';
    if (text.size() == 2) {
        if (text[1] == '-')
            choice.descending = true;
        else if (text[1] != '+')
            return std::nullopt;
    }
    return choice;
}

// The heading clicks that lead from the initial state (column 0 ascending)
// to the chosen one.
void ApplySort(UserEntryList& list, const SortChoice& choice) {
    if (choice.column == 0) {
        if (choice.descending) list.ClickColumn(0);
        return;
    }
    list.ClickColumn(choice.column);
    if (choice.descending) list.ClickColumn(choice.column);
}

void AppendLine(std::string& out, const std::vector<std::string>& fields) {
    out += JoinFields(fields);
    out += "\r\n";
}

}  // namespace

int RunPanel(int argc, char** argv) {
    const Arguments args = ParseArguments(argc, argv, 2, {"folder", "now", "silence", "sort"});
    if (args.Has("help")) {
        std::fputs(kPanelUsage, stdout);
        return 0;
    }
    if (!args.error.empty()) return UsageError(args.error);
    if (!args.positional.empty()) return UsageError("unexpected argument '" + args.positional.front() + "'");
    for (const std::string& flag : args.flags) {
        if (flag != "raw") return UsageError("unknown option --" + flag);
    }
    const bool raw = args.Has("raw");

    const std::optional<std::string> folderArg = args.Get("folder");
    if (!folderArg || folderArg->empty()) return UsageError("--folder DIR is required");

    TimeValue now = Now();
    if (const auto text = args.Get("now")) {
        if (!ParseNowStamp(*text, now))
            return UsageError("--now wants a local time YYYYMMDDhhmmss, not '" + *text + "'");
    }

    long long silence = 0;
    if (const auto text = args.Get("silence")) {
        if (!ParseInteger(*text, silence) || silence < 0 || silence > INT32_MAX)
            return UsageError("--silence wants a number of minutes, not '" + *text + "'");
    }

    SortChoice sort;
    if (const auto text = args.Get("sort")) {
        const auto choice = ParseSort(*text);
        if (!choice)
            return UsageError("--sort wants a column 0 to 4 with an optional + or -, not '" + *text + "'");
        sort = *choice;
    }

    // The folder as the settings would hand it to the search: ending in the
    // separator.
    std::string folder = *folderArg;
    if (folder.back() != '/') folder += '/';
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(*folderArg), ec)) {
        std::fprintf(stderr, "kavus-cli panel: '%s' is not a folder\n", folderArg->c_str());
        return 2;
    }

    FixedClock clock(now);
    ScopedClock useClock(clock);
    CurrentSettings().NoStatusTimeout = static_cast<std::int32_t>(silence);

    UserEntryList list;
    if (!list.Refresh(folder)) {
        std::fprintf(stderr, "kavus-cli panel: the folder '%s' cannot be listed\n", folderArg->c_str());
        return 2;
    }
    ApplySort(list, sort);

    std::string out;
    std::vector<std::string> fields(kPanelColumnCount);
    for (int c = 0; c < kPanelColumnCount; ++c) fields[static_cast<std::size_t>(c)] = list.GetHeadingText(c);
    AppendLine(out, fields);
    for (const UserEntry& entry : list.entries) {
        for (int c = 0; c < kPanelColumnCount; ++c)
            fields[static_cast<std::size_t>(c)] = entry.GetCellText(c);
        AppendLine(out, fields);
    }
    WriteText(stdout, out, raw);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kavus::cli
