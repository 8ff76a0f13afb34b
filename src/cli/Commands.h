#pragma once

// The commands of kavus-cli, in the order of the help. A new command is one
// file with its Add function and one line here.

#include "cli/Command.h"

namespace kavus::cli {

Command AddCheck(CLI::App& program);
Command AddRewrite(CLI::App& program);
Command AddPanel(CLI::App& program);
Command AddStats(CLI::App& program);
Command AddConsolidated(CLI::App& program);
Command AddGenerate(CLI::App& program);
Command AddTimeline(CLI::App& program);
Command AddChart(CLI::App& program);
Command AddHistory(CLI::App& program);
Command AddCompletion(CLI::App& program);
Command AddManPage(CLI::App& program);

inline constexpr CommandFactory kCommands[] = {
    AddCheck,    AddRewrite, AddPanel,   AddStats,      AddConsolidated, AddGenerate,
    AddTimeline, AddChart,   AddHistory, AddCompletion, AddManPage,
};

}  // namespace kavus::cli
