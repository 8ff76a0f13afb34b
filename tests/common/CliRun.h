#pragma once

// Runs the kavus-cli binary and keeps its exit code and both output streams.

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"

namespace kavus::test {

struct CliRun {
    int exitCode = -1;  // -1: it did not exit normally
    std::string out;
    std::string err;
};

// For the shell; the tests' paths and arguments hold no single quotes.
inline std::string ShellQuoted(const std::string& s) { return "'" + s + "'"; }

// The arguments go into the shell line as they are, so the caller quotes
// what needs it.
inline CliRun RunCliLine(const std::string& arguments) {
    // The streams go to a folder of their own so that they never show up
    // among the files a test looks at.
    const TempDir streams("kavus-cli-");
    const std::string outPath = streams.File("stdout"), errPath = streams.File("stderr");
    const std::string command = ShellQuoted(KAVUS_CLI_PATH) + " " + arguments + " >" + ShellQuoted(outPath) +
                                " 2>" + ShellQuoted(errPath);
    CliRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = ReadBytes(outPath);
    run.err = ReadBytes(errPath);
    return run;
}

// Each argument is quoted.
inline CliRun RunCli(const std::vector<std::string>& args) {
    std::string line;
    // Appended rather than "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that.
    for (const auto& a : args) line.append(line.empty() ? "" : " ").append(ShellQuoted(a));
    return RunCliLine(line);
}

// The protocols that "kavus-cli generate" writes into folder with the given
// options, sorted; none when the command fails.
inline std::vector<std::string> GenerateProtocols(const std::string& folder, const std::string& options) {
    if (RunCliLine("generate --folder " + ShellQuoted(folder) + " " + options).exitCode != 0) return {};
    return ProtocolsIn(folder);
}

}  // namespace kavus::test
