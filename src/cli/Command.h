#pragma once

// The frame every kavus-cli command fits into. A command is one source file
// with one Add... function, listed once in Commands.h: it adds its
// subcommand with the options to the program's parser and returns what runs
// it once the command line has been read.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace kavus::cli {

// Exit codes of every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the work could not be done: a file not written, bad lines, no protocol
    kExitUsage = 2,   // the command line was wrong, or an input could not be read
};

struct Command {
    CLI::App* app = nullptr;
    // Runs after a successful parse; the result is the exit code.
    std::function<int()> run;
    // Where the arguments after "--" go, for a command that takes files;
    // null: the command takes none.
    std::vector<std::string>* operands = nullptr;
};

using CommandFactory = Command (*)(CLI::App& program);

// A new subcommand; the footer, when given, ends its help (the exit codes).
CLI::App* AddSubcommand(CLI::App& program, const std::string& name, const std::string& description,
                        const std::string& footer = {});

// The options several commands share, so that they read the same everywhere.
CLI::Option* AddFolderOption(CLI::App& app, std::string& folder, const std::string& description);
CLI::Option* AddOutOption(CLI::App& app, std::string& out);
CLI::Option* AddRawFlag(CLI::App& app, bool& raw);
// -q/--quiet: the protocols' read errors and the warnings stay off standard
// error, which over a large folder they would flood; the command's own
// errors are still told.
CLI::Option* AddQuietFlag(CLI::App& app, bool& quiet);

// "kavus-cli COMMAND: problem" and where the help is, on standard error;
// returns kExitUsage.
int UsageError(const CLI::App& app, const std::string& problem);
// "kavus-cli COMMAND: message" on standard error; message is UTF-8.
void PrintError(const CLI::App& app, const std::string& message);
// "kavus-cli COMMAND: предупреждение: message" on standard error.
void PrintWarning(const CLI::App& app, const std::string& message);

// "kavus-cli" or "kavus-cli COMMAND".
std::string CommandPath(const CLI::App& app);

// The value description of an option that takes a folder or a file: the
// shell completion offers folders or files for them.
inline constexpr const char* kDirValue = "DIR";
inline constexpr const char* kFileValue = "FILE";

}  // namespace kavus::cli
