// kavus-cli check: reads protocols as the viewer does and shows what it made
// of them, so that an administrator can tell a damaged protocol at a glance.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"

namespace kavus::cli {

namespace {

constexpr const char* kCheckUsage =
    "usage: kavus-cli check [--raw] FILE...\n"
    "\n"
    "Reads each protocol file as the console's viewer does, in file order and\n"
    "without any normalisation, and prints every record it accepted as the line\n"
    "the console would write for it (all six fields, 14-digit stamp, CR LF).\n"
    "\n"
    "Standard error gets, for every file with bad lines, the file's path, the\n"
    "console's notice and one line per rejected line with the reason; for a file\n"
    "that cannot be read, \"cannot open file\" (in Russian) and its path.\n"
    "\n"
    "options:\n"
    "  --raw      write the Windows-1251 bytes unchanged (default: UTF-8)\n"
    "  --help     show this text\n"
    "  --         take every later argument as a file name\n"
    "\n"
    "Line ends stay CR LF in both encodings.\n"
    "\n"
    "exit status:\n"
    "  0  every file was read and every line was accepted\n"
    "  1  some file had bad lines (its good lines are still printed)\n"
    "  2  some file could not be read, or the command line was wrong\n";

enum ExitCode { kClean = 0, kBadLines = 1, kUnreadable = 2 };

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "kavus-cli check: %s\n\n%s", problem.c_str(), kCheckUsage);
    return 2;
}

}  // namespace

int RunCheck(int argc, char** argv) {
    bool raw = false;
    bool optionsEnd = false;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (!optionsEnd && a.size() > 1 && a.front() == '-') {
            if (a == "--") {
                optionsEnd = true;
            } else if (a == "--raw") {
                raw = true;
            } else if (a == "--help" || a == "-h") {
                std::fputs(kCheckUsage, stdout);
                return 0;
            } else {
                return UsageError("unknown option '" + std::string(a) + "'");
            }
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) return UsageError("no protocol file given");

    int result = kClean;
    std::string out;
    for (const auto& path : files) {
        CLogParser parser;
        std::string errors;
        const bool read = parser.LoadProtocol(path, errors);

        out.clear();
        for (const auto& record : parser.records) record.AppendLine(out);
        WriteText(stdout, out, raw);
        // What goes to standard error belongs after the file's records, also
        // when both streams end up on one terminal.
        std::fflush(stdout);

        std::string message;
        if (!read) {
            message += "Не удалось открыть файл "_w;
            message += PathToCp1251(path);
            message += "\r\n";
            result = std::max<int>(result, kUnreadable);
        } else if (!errors.empty()) {
            message += PathToCp1251(path);
            message += "\r\n";
            message += AbnormalEndNotice();
            message += "\r\n";
            message += errors;
            result = std::max<int>(result, kBadLines);
        }
        if (!message.empty()) {
            WriteText(stderr, message, raw);
            std::fflush(stderr);
        }
    }
    return result;
}

}  // namespace kavus::cli
