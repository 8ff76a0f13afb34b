#pragma once

// What every benchmark of the console shares: where the generated data lie,
// the raw baselines that our figures are divided by, scripted prompts for the
// reports and the viewer, and the summary printed after the run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "reports/ReportRun.h"

namespace kavus::bench {

// The folder that scripts/bench.sh fills: KAVUS_BENCH_DATA, else
// build/bench-data below the working folder.
std::string DataDir();
// The local time at which the generated protocols end (DataDir()/now.txt).
TimeValue DataNow();
// The protocol folder of 2000 users and a year, with a trailing separator.
std::string YearFolder();

// Every *.wlg of a folder, sorted by name, and their total size.
std::vector<std::string> ProtocolPaths(const std::string& folder);
std::uint64_t TotalSize(const std::vector<std::string>& paths);

// A file's bytes, or a failed benchmark run when it cannot be read.
std::string ReadOrDie(const std::string& path);

// Counts line feeds with memchr: the cheapest pass over the bytes that still
// finds every line.
std::size_t MemchrLineCount(std::string_view bytes);

// Opens, reads and closes every file with the given number of threads (POSIX
// calls into a buffer of each thread's own); returns the bytes read.
std::uint64_t ReadAllFiles(const std::vector<std::string>& paths, unsigned threads);

// Seconds of one call, the best of `runs`.
template <typename Fn>
double BestSeconds(int runs, Fn&& fn) {
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

// The CPU time of every thread of the process so far.
double ProcessCpuSeconds();

// Times the benchmark loop itself, so that the ratio to a baseline uses the
// same clock as the baseline; beside it the CPU time of the whole process,
// which tells time spent waiting from work that got slower on more threads.
class LoopTimer {
public:
    void Start() {
        cpu0_ = ProcessCpuSeconds();
        t0_ = std::chrono::steady_clock::now();
    }
    void Stop() {
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0_;
        total_ += d.count();
        cpuTotal_ += ProcessCpuSeconds() - cpu0_;
        ++runs_;
    }
    double MeanSeconds() const { return runs_ ? total_ / runs_ : 0; }
    double MeanCpuSeconds() const { return runs_ ? cpuTotal_ / runs_ : 0; }

private:
    std::chrono::steady_clock::time_point t0_;
    double cpu0_ = 0;
    double total_ = 0;
    double cpuTotal_ = 0;
    int runs_ = 0;
};

// The answers a person would give: full period, all names, a file in /tmp,
// "No" to opening it; long texts are counted, not shown.
class ScriptedPrompts final : public ReportPrompts {
public:
    explicit ScriptedPrompts(std::string reportPath, TimeValue from = 0, TimeValue to = 0)
        : reportPath_(std::move(reportPath)), from_(from), to_(to) {}

    MessageAnswer ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override;
    void ShowText(const std::string& caption, const std::string& text) override;
    bool AskSaveAsPath(const SaveAsRequest& request, std::string& path) override;
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>& users,
                                  UsageStatisticsParams& params) override;
    bool AskConsolidatedParams(const std::vector<std::string>& projects,
                               const std::vector<std::string>& tasks, const std::vector<std::string>& users,
                               ConsolidatedParams& params) override;

    std::size_t textsShown = 0;
    std::size_t textBytes = 0;
    std::size_t messages = 0;
    std::size_t userNames = 0;

private:
    std::string reportPath_;
    TimeValue from_, to_;
};

// One line of the summary printed after all benchmarks, under its key (a
// later run of the same key replaces the line).
void Summary(const std::string& key, const std::string& line);
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Initialize, run, print the summary. The result is main's.
int RunBenchmarks(int argc, char** argv);

// Peak memory is measured in a process of its own: the rusage of a child also
// holds the parent's peak at the time of the fork, so the child reads its own
// high-water mark (VmHWM) and prints it.
long OwnPeakKilobytes();
// Runs this program again as `PROGRAM --kavus-child=JOB` and gives what it
// printed; false when it could not start or did not exit with 0.
bool RunChildJob(const std::string& job, std::string& printed);
// The job of a child started by RunChildJob, or null in the parent.
const char* ChildJob(int argc, char** argv);

}  // namespace kavus::bench
