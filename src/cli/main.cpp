// kavus-cli: the console's protocol checks, panel and reports without windows.

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/Commands.h"

namespace {

constexpr const char* kUsage =
    "kavus-cli: protocols, the control panel and the reports of the KAVUS console\n"
    "\n"
    "usage: kavus-cli COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  check FILE...           read protocols, print their records, report bad lines\n"
    "  rewrite FILE            rewrite a protocol as a confirmed edit would (drops marks and bad lines)\n"
    "  panel --folder DIR      print the control panel of a protocol folder\n"
    "  stats --folder DIR ...  write the time-usage statistics report\n"
    "  consolidated --folder DIR ...\n"
    "                          write the consolidated report\n"
    "  generate --folder DIR --users N --days D\n"
    "                          make a folder of realistic protocols\n"
    "\n"
    "'kavus-cli COMMAND --help' describes a command.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

constexpr Command kCommands[] = {
    {"check", kavus::cli::RunCheck},       {"rewrite", kavus::cli::RunRewrite},
    {"panel", kavus::cli::RunPanel},       {"stats", kavus::cli::RunStats},
    {"consolidated", kavus::cli::RunConsolidated}, {"generate", kavus::cli::RunGenerate},
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Texts go out byte for byte, CR LF as it is: a stream in text mode would
    // make every line end CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc, argv);
    }
    std::fprintf(stderr, "kavus-cli: unknown command '%s'\n\n%s", argv[1], kUsage);
    return 2;
}
