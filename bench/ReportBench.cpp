// Whole report runs over the year folder (gathering, the body, the file),
// against opening, reading and closing the same files on as many threads; and
// the peak memory of a run, measured in a process of its own.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "platform/Parallel.h"
#include "reports/ConsolidatedReport.h"
#include "reports/ReportFile.h"
#include "reports/ReportFormat.h"
#include "reports/ReportGather.h"
#include "reports/ReportRun.h"

namespace kavus::bench {
namespace {

struct YearData {
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
    TimeValue now = 0;
};

YearData& Year() {
    static YearData* data = [] {
        auto* d = new YearData;
        d->paths = ProtocolPaths(YearFolder());
        d->bytes = TotalSize(d->paths);
        d->now = DataNow();
        return d;
    }();
    return *data;
}

double MB(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

enum class Which { Statistics, Consolidated };

// The times of this run by stage and thread count, for the scaling and the
// ratio of the two reports: a benchmark of one thread count is compared with
// those of the same run before it.
std::map<std::string, std::map<unsigned, double>>& Times() {
    static std::map<std::string, std::map<unsigned, double>> times;
    return times;
}

std::map<std::string, std::map<unsigned, double>>& CpuTimes() {
    static std::map<std::string, std::map<unsigned, double>> times;
    return times;
}

// Notes the time and prints the scaling against one thread when that ran:
// time on 1 thread / (n x time on n), where 1 is linear. What is lost splits
// into CPU time that grew with the threads (the memory bus, page faults,
// locks that spin) and time the threads did not run (waits, a serial part, a
// core taken by another process): both are printed.
void NoteScaling(const std::string& stage, unsigned threads, double seconds, double cpuSeconds) {
    auto& times = Times()[stage];
    auto& cpu = CpuTimes()[stage];
    times[threads] = seconds;
    cpu[threads] = cpuSeconds;
    if (threads <= 1 || times.count(1) == 0) return;
    const double scaling = times[1] / (threads * seconds);
    Summary(Format("4 scaling %s %02u", stage.c_str(), threads),
            Format("%-13s on %2u threads: %5.2f x faster than on 1, scaling %.2f of linear (goal >= 0.7)%s; "
                   "CPU %.2f x that of 1 thread, threads busy %.2f of the time",
                   stage.c_str(), threads, times[1] / seconds, scaling, scaling >= 0.7 ? "" : "  MISSED",
                   cpuSeconds / cpu[1], cpuSeconds / (threads * seconds)));
}

ReportOutcome RunReport(Which which, unsigned threads, ScriptedPrompts& prompts) {
    YearData& y = Year();
    ReportContext context{prompts, 0, GatherOptions{}, ReportFileOpener{}};
    context.tooLongWorkSeconds = 8 * 3600;
    context.gather.threads = threads;
    return which == Which::Statistics ? RunUsageStatisticsReport(y.paths, context)
                                      : RunConsolidatedReport(y.paths, context);
}

std::string ReportPath(Which which) {
    return std::string("/tmp/kavus-bench-") + (which == Which::Statistics ? "stats" : "consolidated") + "-" +
           std::to_string(::getpid()) + ".csv";
}

void BM_ReadFiles(benchmark::State& state) {
    YearData& y = Year();
    const auto threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ReadAllFiles(y.paths, threads));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * y.bytes));
    state.counters["files"] = static_cast<double>(y.paths.size());
}

void BM_Report(benchmark::State& state, Which which) {
    YearData& y = Year();
    const auto threads = static_cast<unsigned>(state.range(0));
    ReadAllFiles(y.paths, threads);  // the files into the page cache
    const double readSeconds = BestSeconds(3, [&] { ReadAllFiles(y.paths, threads); });
    const std::string path = ReportPath(which);
    LoopTimer timer;
    ScriptedPrompts prompts(path, y.now - 400 * 86400, y.now);
    for (auto _ : state) {
        prompts = ScriptedPrompts(path, y.now - 400 * 86400, y.now);
        timer.Start();
        const ReportOutcome outcome = RunReport(which, threads, prompts);
        timer.Stop();
        if (outcome != ReportOutcome::Written) state.SkipWithError("the report was not written");
    }
    std::remove(path.c_str());
    const double seconds = timer.MeanSeconds();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * y.bytes));
    state.counters["MB/s"] = MB(y.bytes) / seconds;
    state.counters["x_read_time"] = seconds / readSeconds;
    state.counters["texts_shown"] = static_cast<double>(prompts.textsShown);
    const char* name = which == Which::Statistics ? "statistics" : "consolidated";
    NoteScaling(name, threads, seconds, timer.MeanCpuSeconds());
    const auto& statistics = Times()["statistics"];
    if (which == Which::Consolidated && statistics.count(threads) != 0)
        Summary(
            Format("2 consolidated vs statistics %02u", threads),
            Format("consolidated  report, %2u thread(s): %5.2f x the statistics report on as many threads "
                   "(%.2f s; goal <= 1)",
                   threads, seconds / statistics.at(threads), statistics.at(threads)));
    Summary(
        Format("2 %s %02u", name, threads),
        Format(
            "%-13s report, %2u thread(s): %6.2f s  %7.1f MB/s  = %5.2f x reading the files on %u thread(s) "
            "(%.2f s, %.0f MB/s; goal on all cores: <= 3 x)  "
            "[%zu users, %zu bytes in text windows]",
            name, threads, seconds, MB(y.bytes) / seconds, seconds / readSeconds, threads, readSeconds,
            MB(y.bytes) / readSeconds, prompts.userNames, prompts.textBytes));
}

// Gathering alone (every protocol read and normalised, each one's intervals
// kept in a run of its own, as both reports gather them), to tell the
// reading from the bodies.
void BM_GatherIntervals(benchmark::State& state) {
    YearData& y = Year();
    const auto threads = static_cast<unsigned>(state.range(0));
    ReadAllFiles(y.paths, threads);
    const double readSeconds = BestSeconds(3, [&] { ReadAllFiles(y.paths, threads); });
    LoopTimer timer;
    std::size_t intervals = 0;
    for (auto _ : state) {
        IntervalStore store;
        GatherOptions options;
        options.threads = threads;
        options.keepRuns = true;
        timer.Start();
        GatherIntervals(y.paths, store, options);
        timer.Stop();
        intervals = 0;
        for (const IntervalRun& run : store.runs) intervals += run.intervals.size();
    }
    const double seconds = timer.MeanSeconds();
    state.counters["MB/s"] = MB(y.bytes) / seconds;
    state.counters["x_read_time"] = seconds / readSeconds;
    state.counters["intervals"] = static_cast<double>(intervals);
    NoteScaling("GatherIntervals", threads, seconds, timer.MeanCpuSeconds());
    Summary(Format("2 gather %02u", threads),
            Format("GatherIntervals,  %2u thread(s): %6.2f s  %7.1f MB/s  = %5.2f x reading the files  "
                   "[%zu intervals]",
                   threads, seconds, MB(y.bytes) / seconds, seconds / readSeconds, intervals));
}

// What one stage of a report pays to spread its work and gather it again:
// a ParallelFor with one tiny item per thread on the kept threads of the
// stage pool, against starting and joining as many threads for it.
void BM_StageStart(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    constexpr int kCalls = 200;
    std::vector<std::atomic<int>> hits(threads);
    const auto item = [&](std::size_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); };
    ParallelFor(threads, threads, item);  // the pool's threads, started once
    const double started =
        BestSeconds(3,
                    [&] {
                        for (int c = 0; c < kCalls; ++c) {
                            std::atomic<std::size_t> next{0};
                            const std::function<void()> work = [&] {
                                for (std::size_t i = next.fetch_add(1); i < threads; i = next.fetch_add(1))
                                    item(i);
                            };
                            ThreadTeam team;
                            (void)team.Start(threads - 1, work);
                            work();
                            team.Join();
                        }
                    }) /
        kCalls;
    double kept = 0;
    for (auto _ : state)
        kept = BestSeconds(3,
                           [&] {
                               for (int c = 0; c < kCalls; ++c) ParallelFor(threads, threads, item);
                           }) /
               kCalls;
    state.counters["kept_us"] = kept * 1e6;
    state.counters["started_us"] = started * 1e6;
    Summary(
        Format("5 stage start %02u", threads),
        Format("a stage spread over %2u threads and joined: %7.1f us on the kept threads = %.3f x starting "
               "threads for it (%.1f us)",
               threads, kept * 1e6, kept / started, started * 1e6));
}

// The consolidated body alone, over the year gathered once: its rows
// counted, laid out and written into a file on disk, best of three, against
// writing the same bytes into a file in one go (the floor for one writing
// thread on this file system).
void BM_ConsolidatedBody(benchmark::State& state) {
    YearData& y = Year();
    const auto threads = static_cast<unsigned>(state.range(0));
    static IntervalStore* store = [] {
        auto* s = new IntervalStore;
        GatherOptions options;
        options.keepRuns = true;
        (void)GatherIntervals(Year().paths, *s, options);
        return s;
    }();
    ConsolidatedParams params;
    TimeValue from = y.now - 400 * 86400, to = y.now;
    NormalizeReportPeriod(from, to);
    const std::string path = ReportPath(Which::Consolidated);
    std::string written;
    double seconds = 0;
    for (auto _ : state) {
        seconds = BestSeconds(3, [&] {
            std::unique_ptr<ReportFile> file = OpenReportFile(path);
            ScriptedPrompts prompts(path);
            if (!file ||
                !WriteConsolidatedBody(*file, *store, from, to, params, 8 * 3600, prompts, threads) ||
                !file->Close())
                state.SkipWithError("the body was not written");
            std::remove(path.c_str());
        });
    }
    {
        std::unique_ptr<ReportFile> file = OpenReportFile(path);
        ScriptedPrompts prompts(path);
        if (file) (void)WriteConsolidatedBody(*file, *store, from, to, params, 8 * 3600, prompts, threads);
        if (file) (void)file->Close();
        written = ReadOrDie(path);
        std::remove(path.c_str());
    }
    const double floor = BestSeconds(3, [&] {
        std::unique_ptr<ReportFile> file = OpenReportFile(path);
        if (!file || !file->Write(written) || !file->Close())
            std::fprintf(stderr, "the bytes were not written\n");
        std::remove(path.c_str());
    });
    state.counters["MB_written"] = MB(written.size());
    state.counters["x_one_write"] = seconds / floor;
    Summary(
        Format("6 consolidated body %02u", threads),
        Format("consolidated  body,   %2u thread(s): %6.3f s for %.0f MB = %5.2f x writing its bytes in one "
               "go (%.3f s)",
               threads, seconds, MB(written.size()), seconds / floor, floor));
}

void BM_StatisticsReport(benchmark::State& state) { BM_Report(state, Which::Statistics); }
void BM_ConsolidatedReport(benchmark::State& state) { BM_Report(state, Which::Consolidated); }

// Peak resident memory of a fresh process that runs one report (the parent
// takes away that of a fresh process that only lists the files).
long ChildPeakKilobytes(const std::string& job) {
    std::string printed;
    long kilobytes = -1;
    if (!RunChildJob(job, printed) || std::sscanf(printed.c_str(), "%ld", &kilobytes) != 1) return -1;
    return kilobytes;
}

void BM_PeakMemory(benchmark::State& state, Which which) {
    YearData& y = Year();
    const auto threads = static_cast<unsigned>(state.range(0));
    const char* name = which == Which::Statistics ? "statistics" : "consolidated";
    long base = 0, peak = 0;
    for (auto _ : state) {
        base = ChildPeakKilobytes("none:1");
        peak = ChildPeakKilobytes(std::string(name) + ":" + std::to_string(threads));
    }
    if (base < 0 || peak < 0) {
        state.SkipWithError("the child process failed");
        return;
    }
    const double delta = static_cast<double>(peak - base) * 1024;
    state.counters["peak_MB"] = delta / 1e6;
    state.counters["ratio_to_protocol_bytes"] = delta / static_cast<double>(y.bytes);
    Summary(Format("3 memory %s %02u", name, threads),
            Format("%-13s report, %2u thread(s): peak memory %7.1f MB = %.3f x the protocol bytes (%.1f MB; "
                   "target <= 1)",
                   name, threads, delta / 1e6, delta / static_cast<double>(y.bytes), MB(y.bytes)));
}

void BM_StatisticsPeakMemory(benchmark::State& state) { BM_PeakMemory(state, Which::Statistics); }
void BM_ConsolidatedPeakMemory(benchmark::State& state) { BM_PeakMemory(state, Which::Consolidated); }

int RunChild(const char* job) {
    const char* colon = std::strchr(job, ':');
    if (!colon) return 2;
    const std::string what(job, colon);
    const auto threads = static_cast<unsigned>(std::atoi(colon + 1));
    YearData& y = Year();
    bool ok = !y.paths.empty();
    if (what != "none") {
        const Which which = what == "statistics" ? Which::Statistics : Which::Consolidated;
        const std::string path = ReportPath(which);
        ScriptedPrompts prompts(path, y.now - 400 * 86400, y.now);
        ok = RunReport(which, threads, prompts) == ReportOutcome::Written;
        std::remove(path.c_str());
    }
    std::printf("%ld\n", OwnPeakKilobytes());
    return ok ? 0 : 1;
}

// One thread, 4, 8, 13 (the cores left beside a timing run on a machine of
// 15) and every core, as far as the machine has them.
void ThreadCounts(benchmark::internal::Benchmark* b) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const unsigned n : {1u, 4u, 8u, 13u})
        if (n < cores || n == 1) b->Arg(static_cast<int>(n));
    if (cores > 1) b->Arg(static_cast<int>(cores));
}

// The same without one thread, where nothing is started.
void SeveralThreadCounts(benchmark::internal::Benchmark* b) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const unsigned n : {4u, 8u, 13u})
        if (n < cores) b->Arg(static_cast<int>(n));
    if (cores > 1) b->Arg(static_cast<int>(cores));
}

// Memory first, in fresh processes, before this one has grown.
BENCHMARK(BM_StatisticsPeakMemory)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConsolidatedPeakMemory)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ReadFiles)->Apply(ThreadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StageStart)
    ->Apply(SeveralThreadCounts)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_GatherIntervals)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConsolidatedBody)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_StatisticsReport)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ConsolidatedReport)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) {
    if (const char* job = kavus::bench::ChildJob(argc, argv)) return kavus::bench::RunChild(job);
    return kavus::bench::RunBenchmarks(argc, argv);
}
