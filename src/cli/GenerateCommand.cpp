#include <cstdio>
#include <string>

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/ProtocolGenerator.h"
#include "platform/Clock.h"

namespace kavus::cli {

namespace {

constexpr const char* kGenerateUsage =
    "usage: kavus-cli generate --folder DIR --users N --days D [--seed S] [--now YYYYMMDDhhmmss]\n"
    "                          [--threads T]\n"
    "\n"
    "Writes one protocol per user, DIR/<login>.wlg, as the client program would have\n"
    "written it over the D calendar days that end at --now (default: the current time):\n"
    "working days with activities, presence marks and the end of work, a few days on\n"
    "which the client died, and now and then a damaged line. The same seed gives the\n"
    "same files; a day's records depend only on the seed, the user and the date.\n"
    "Existing files of the same names are replaced; other files are left alone.\n"
    "\n"
    "  --folder DIR   the protocol folder, created when missing\n"
    "  --users N      number of users (1 to 1000000)\n"
    "  --days D       number of calendar days (1 to 36500), the last being today\n"
    "  --seed S       any whole number (default 1)\n"
    "  --now STAMP    local time at which the records end\n"
    "  --threads T    files written at once (default: one per core)\n"
    "\n"
    "Prints the number of files, lines and bytes written. Exit code 0 on success,\n"
    "1 when a file cannot be written, 2 on bad arguments.\n";

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "kavus-cli generate: %s\n\n%s", message.c_str(), kGenerateUsage);
    return 2;
}

bool ReadCount(const Arguments& args, const char* name, long long lo, long long hi, long long& out) {
    const auto value = args.Get(name);
    return value && ParseInteger(*value, out) && out >= lo && out <= hi;
}

}  // namespace

int RunGenerate(int argc, char** argv) {
    const Arguments args =
        ParseArguments(argc, argv, 2, {"folder", "users", "days", "seed", "now", "threads"});
    if (args.Has("help") || args.Has("h")) {
        std::fputs(kGenerateUsage, stdout);
        return 0;
    }
    if (!args.error.empty()) return BadArguments(args.error);
    if (!args.positional.empty())
        return BadArguments("unexpected argument '" + args.positional.front() + "'");
    if (!args.flags.empty()) return BadArguments("unknown option --" + args.flags.front());

    GeneratorOptions options;
    const auto folder = args.Get("folder");
    if (!folder || folder->empty()) return BadArguments("--folder is required");
    options.folder = *folder;
    long long users = 0, days = 0, threads = 0;
    if (!ReadCount(args, "users", 1, 1000000, users))
        return BadArguments("--users needs a number from 1 to 1000000");
    if (!ReadCount(args, "days", 1, 36500, days))
        return BadArguments("--days needs a number from 1 to 36500");
    options.users = static_cast<std::uint64_t>(users);
    options.days = static_cast<std::uint64_t>(days);
    if (args.Get("threads") && !ReadCount(args, "threads", 1, 1024, threads))
        return BadArguments("--threads needs a number from 1 to 1024");
    options.threads = static_cast<unsigned>(threads);
    if (const auto seed = args.Get("seed")) {
        long long s = 0;
        if (!ParseInteger(*seed, s)) return BadArguments("--seed needs a whole number");
        options.seed = static_cast<std::uint64_t>(s);
    }
    options.now = Now();
    if (const auto now = args.Get("now")) {
        if (!ParseNowStamp(*now, options.now)) return BadArguments("--now needs a local time YYYYMMDDhhmmss");
    }
    // Stamps before 1970 cannot be converted by the console, so the first day
    // must lie after the start of 1970 in every time zone.
    LocalFields nowFields;
    if (!ToLocalFields(options.now, nowFields) || options.now - (days - 1) * 86400 < 2 * 86400)
        return BadArguments("--days reaches back before 1970");

    GeneratorTotals totals;
    std::string error;
    if (!GenerateProtocolFolder(options, totals, error)) {
        std::fprintf(stderr, "kavus-cli generate: %s\n", error.c_str());
        return 1;
    }
    std::uint64_t bad = 0;
    for (const auto n : totals.badLines) bad += n;
    std::printf("%llu files, %llu lines, %llu bytes, %llu user-days with records, %llu damaged lines\n",
                static_cast<unsigned long long>(totals.files), static_cast<unsigned long long>(totals.lines),
                static_cast<unsigned long long>(totals.bytes),
                static_cast<unsigned long long>(totals.workingDays), static_cast<unsigned long long>(bad));
    return 0;
}

}  // namespace kavus::cli
