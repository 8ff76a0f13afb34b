// kavus-cli rewrite FILE: the console's edit path, confirmed without changes.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolWriter.h"

namespace kavus::cli {

namespace {

constexpr const char* kRewriteUsage =
    "usage: kavus-cli rewrite FILE\n"
    "\n"
    "Rewrites the protocol FILE the way the console does after an edit that the\n"
    "supervisor confirmed without changes: presence marks and lines that cannot\n"
    "be read are dropped, every record is written in the standard line form.\n"
    "Lines that the client appends meanwhile are kept. A rollback copy left by an\n"
    "interrupted rewrite is resolved first.\n"
    "\n"
    "Prints what was dropped and carried over. Exit status: 0 rewritten, 1 the\n"
    "file was not written (the reason goes to stderr), 2 a usage error or a file\n"
    "that cannot be read.\n";

// Counts the non-empty lines of the read, which each become a record or a bad line.
class CountingParser final : public CLogParser {
public:
    std::size_t lines = 0;

protected:
    void OnLine(std::string_view line) override {
        ++lines;
        CLogParser::OnLine(line);
    }
};

std::size_t CountLines(std::string_view bytes) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", pos);
        ++n;
        if (end == std::string_view::npos) break;
        pos = end + 2;
    }
    return n;
}

void Print(const std::string& cp1251) { WriteText(stdout, cp1251, false); }

}  // namespace

int RunRewrite(int argc, char** argv) {
    const Arguments args = ParseArguments(argc, argv, 2, {});
    if (args.Has("help")) {
        std::fputs(kRewriteUsage, stdout);
        return 0;
    }
    if (!args.error.empty() || !args.flags.empty() || args.positional.size() != 1) {
        if (!args.error.empty()) std::fprintf(stderr, "kavus-cli rewrite: %s\n", args.error.c_str());
        std::fputs(kRewriteUsage, stderr);
        return 2;
    }
    const std::string& path = args.positional[0];

    CountingParser parser;
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) {
        WriteText(stderr, std::string("Не удалось открыть файл "_w) + PathToCp1251(path) + "\n", false);
        return 2;
    }
    const std::size_t badLines = parser.lines - parser.records.size();
    std::size_t marks = 0;
    for (const ProtoRecord& r : parser.records) marks += r.status == Presence ? 1 : 0;

    parser.Normalize(false);
    std::vector<ProtoRecord> records;
    parser.GetRecordsWithoutMarks(records);
    parser.SetRecords(records);

    std::string saveError;
    ProtocolSaveReport report;
    if (!SaveProtocolWithReport(parser, path, saveError, report)) {
        WriteText(stderr, saveError + "\n", false);
        return 1;
    }

    Print(PathToCp1251(path) + ": rewritten\n");
    std::printf("  records written:         %zu\n", records.size());
    std::printf("  presence marks dropped:  %zu\n", marks);
    std::printf("  bad lines dropped:       %zu\n", badLines);
    if (!errors.empty()) {
        std::printf("  read problems:\n");
        std::size_t pos = 0;
        while (pos < errors.size()) {
            std::size_t end = errors.find("\r\n", pos);
            if (end == std::string::npos) end = errors.size();
            Print("    " + errors.substr(pos, end - pos) + "\n");
            pos = end + 2;
        }
    }
    std::printf("  lines carried over:      %zu (appended since the file was read)\n",
                CountLines(report.carried));
    return 0;
}

}  // namespace kavus::cli
