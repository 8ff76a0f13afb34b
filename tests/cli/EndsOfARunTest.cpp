// How kavus-cli ends when the system ends its work: standard output on a
// full disk or into a pipe whose reader went away, and an interruption while
// a report file is being written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/TempDir.h"
#include "platform/Interruption.h"
#include "platform/OutputFile.h"
#include "platform/PrivateTempFolder.h"

namespace kavus {
namespace {

const std::string kData = KAVUS_TEST_DATA_DIR;
const std::string kPanelFolder = kData + "/panel/folder";
const std::string kReportFolder = kData + "/reports/stats_example";

enum class Output { FullDisk, ClosedPipe, ClosedPipeSignalIgnored };

struct Ending {
    bool signalled = false;
    int signal = 0;
    int exitCode = -1;
    std::string err;
};

// Runs kavus-cli with args, its standard output going where `output` says:
// /dev/full, or a pipe whose reading end is closed before the program starts
// (with SIGPIPE left as it is, or ignored, as some parents hand it on).
Ending RunWithOutput(Output output, const std::vector<std::string>& args) {
    test::TempDir dir;
    const std::string errPath = dir.File("stderr");
    int pipeEnds[2] = {-1, -1};
    if (output != Output::FullDisk && ::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = output == Output::FullDisk ? ::open("/dev/full", O_WRONLY) : pipeEnds[1];
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(99);
        if (output != Output::FullDisk) ::close(pipeEnds[0]);
        ::signal(SIGPIPE, output == Output::ClosedPipeSignalIgnored ? SIG_IGN : SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(KAVUS_CLI_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KAVUS_CLI_PATH, argv.data());
        ::_exit(98);
    }
    if (output != Output::FullDisk) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
    Ending ending;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return ending;
    ending.signalled = WIFSIGNALED(status);
    if (ending.signalled) ending.signal = WTERMSIG(status);
    if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
    ending.err = test::ReadBytes(errPath);
    return ending;
}

TEST(EndsOfARun, StandardOutputThatCannotBeWrittenIsAFailureAndAGonePipeIsQuiet) {
    test::TempDir dir;
    const std::string protocol = dir.Write("p.wlg", "1;20240305090000;Ann;Alpha;Design;3;\r\n");
    const std::string period[] = {"--from", "2024-03-01", "--to", "2024-03-05"};
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"help", {"--help"}},
        {"help of a command", {"stats", "--help"}},
        {"version", {"--version"}},
        {"manual page", {"manpage"}},
        {"completion", {"completion", "bash"}},
        {"panel", {"panel", "-f", kPanelFolder, "--now", "20240305120000"}},
        {"check", {"check", protocol}},
        {"report", {"stats", "-f", kReportFolder, period[0], period[1], period[2], period[3], "-o", "-"}},
        {"workbook",
         {"consolidated", "-f", kReportFolder, period[0], period[1], period[2], period[3], "--format", "xlsx",
          "-o", "-"}},
        {"picture", {"timeline", "-f", kReportFolder, "--date", "2024-03-05", "-o", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A full disk: told, with the reason, and never success.
        const Ending full = RunWithOutput(Output::FullDisk, c.args);
        EXPECT_FALSE(full.signalled);
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_NE(full.err.find("не удалось записать стандартный вывод: "), std::string::npos) << full.err;
        // A reader that went away ends the program by the pipe's signal
        // without a word, whether the signal came with its default or ignored.
        for (const Output pipe : {Output::ClosedPipe, Output::ClosedPipeSignalIgnored}) {
            const Ending gone = RunWithOutput(pipe, c.args);
            EXPECT_TRUE(gone.signalled && gone.signal == SIGPIPE) << gone.exitCode;
            EXPECT_EQ(gone.err, "");
        }
    }
    EXPECT_EQ(test::ReadBytes(protocol), "1;20240305090000;Ann;Alpha;Design;3;\r\n");
}

// A child that notes what an interruption must remove and what it must
// leave, tells the parent it is ready and waits; the parent sends sig.
struct InterruptedFolder {
    test::TempDir dir;
    int signal = 0;

    bool Run(int sig, bool hangUpIgnored) {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::setenv("TMPDIR", dir.Path().c_str(), 1);
            if (hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
            RemoveUnfinishedOnInterruption();
            int error = 0;
            test::WriteBytes(dir.File("half.csv"), "the report before");
            auto half = OutputFile::Create(dir.File("half.csv"), error);
            auto fresh = OutputFile::Create(dir.File("new.csv"), error);
            auto done = OutputFile::Create(dir.File("done.csv"), error);
            auto swapped = OutputFile::Create(dir.File("swapped.csv"), error);
            if (!half || !fresh || !done || !swapped) ::_exit(2);
            if (!half->Write("half of a rep") || !fresh->Write("a") || !done->Write("whole") ||
                !done->Close())
                ::_exit(3);
            // Another file took the name since: it is not the run's to remove.
            test::WriteBytes(dir.File("other"), "another's");
            if (::rename(dir.File("other").c_str(), dir.File("swapped.csv").c_str()) != 0) ::_exit(4);
            PrivateTempFolder temp;
            if (!temp.ok()) ::_exit(5);
            test::WriteBytes(temp.Path() + "rows", "rows");
            if (::write(ready[1], "x", 1) != 1) ::_exit(6);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        const bool began = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (began && hangUpIgnored) ::kill(child, SIGHUP);
        if (began) ::kill(child, sig);
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return false;
        signal = WTERMSIG(status);
        return began;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(EndsOfARun, AnInterruptionRemovesTheUnfinishedFilesAndNothingElse) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        InterruptedFolder folder;
        ASSERT_TRUE(folder.Run(sig, false));
        // The program ends by the signal, as the shell expects.
        EXPECT_EQ(folder.signal, sig);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"done.csv", "swapped.csv"}));
        EXPECT_EQ(test::ReadBytes(folder.dir.File("done.csv")), "whole");
        EXPECT_EQ(test::ReadBytes(folder.dir.File("swapped.csv")), "another's");
    }
    // Under nohup the end of the session is no interruption.
    InterruptedFolder folder;
    ASSERT_TRUE(folder.Run(SIGTERM, true));
    EXPECT_EQ(folder.signal, SIGTERM);
}

}  // namespace
}  // namespace kavus
