#pragma once

// Each command of kavus-cli; argv[0] is the program, argv[1] the command name.
// The result is the process's exit code.

namespace kavus::cli {

int RunCheck(int argc, char** argv);
int RunRewrite(int argc, char** argv);
int RunPanel(int argc, char** argv);
int RunStats(int argc, char** argv);
int RunConsolidated(int argc, char** argv);
int RunGenerate(int argc, char** argv);

}  // namespace kavus::cli
