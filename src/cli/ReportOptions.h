#pragma once

// The options of the two report commands, shared with the commands that make
// something of a report (its chart).

#include <CLI/CLI.hpp>
#include <string>

#include "reports/ReportRun.h"

namespace kavus::cli {

struct ReportOptions {
    std::string folder;
    std::string from;
    std::string to;
    std::string warnHours = "0";
    std::string out;
    std::string user;
    std::string project;
    std::string task;
    std::string fields = "date,user,project,task";
    bool noCache = false;
    bool quiet = false;
    std::string period;  // a preset instead of from and to
    std::string format = "csv";
    std::string now;  // YYYYMMDDhhmmss: the clock's time for the run
};

// The options of each report; withOut adds -o/--out for the report file.
void AddStatsOptions(CLI::App& app, ReportOptions& o, bool withOut);
void AddConsolidatedOptions(CLI::App& app, ReportOptions& o, bool withOut);

// The report as its command makes it. When memory is given, the report's
// bytes go there and no file is written; written is handed what the report
// was made of once it is written.
int RunStatsCommand(const CLI::App& app, const ReportOptions& o, std::string* memory,
                    const ReportWrittenHook& written = {});
int RunConsolidatedCommand(const CLI::App& app, const ReportOptions& o, std::string* memory,
                           const ReportWrittenHook& written = {});

}  // namespace kavus::cli
