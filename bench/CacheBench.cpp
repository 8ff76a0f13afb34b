// The report cache: a report over the year folder with an empty cache, then
// every protocol grows by 1 % and a second report reads only what was
// appended. Its time is set against the first report's, the protocol bytes
// it read against all the protocol bytes. The protocols are copies in a
// scratch folder outside the data, so that the other benchmarks keep theirs.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"
#include "reports/ReportCache.h"
#include "reports/ReportRun.h"

namespace kavus::bench {
namespace {

double MB(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// "met", or by how much a ratio misses its target.
std::string Against(double ratio, double target) {
    if (ratio <= target) return "met";
    return Format("missed, %.1f x over", ratio / target);
}

// All bytes this process has read (rchar) or written (wchar) through system
// calls so far: the protocols, the cache's entries, the report, anything else.
std::uint64_t SyscallBytes(const char* counter) {
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return 0;
    char line[256];
    std::uint64_t bytes = 0;
    const std::size_t length = std::strlen(counter);
    while (std::fgets(line, sizeof line, io)) {
        if (std::strncmp(line, counter, length) == 0) bytes = std::strtoull(line + length, nullptr, 10);
    }
    std::fclose(io);
    return bytes;
}
std::uint64_t ReadSyscallBytes() { return SyscallBytes("rchar:"); }
std::uint64_t WrittenSyscallBytes() { return SyscallBytes("wchar:"); }

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// The last record of a protocol, from its end.
ProtoRecord LastRecord(const std::string& path) {
    std::string bytes;
    bool whole = false;
    ProtoRecord last;
    if (!ReadFileTail(path, 16384, bytes, whole)) return last;
    CLogParser parser;
    std::size_t p = whole ? 0 : bytes.find("\r\n");
    p = p == std::string::npos ? bytes.size() : (whole ? 0 : p + 2);
    while (p < bytes.size()) {
        std::size_t q = bytes.find("\r\n", p);
        if (q == std::string::npos) q = bytes.size();
        parser.ParseLine(std::string_view(bytes).substr(p, q - p));
        p = q + 2;
    }
    if (!parser.records.empty()) last = parser.records.back();
    return last;
}

// Appends 1 % of each protocol's length in records of its own user after its
// last record: work on two projects with presence marks between. Returns the
// bytes appended.
std::uint64_t GrowByOnePercent(const std::vector<std::string>& paths) {
    const std::string projects[2] = {Utf8ToCp1251("Отчётность"), Utf8ToCp1251("Разработка")};
    const std::string task = Utf8ToCp1251("Сверка");
    std::uint64_t appended = 0;
    for (const std::string& path : paths) {
        const ProtoRecord last = LastRecord(path);
        const auto length = static_cast<std::uint64_t>(std::filesystem::file_size(path));
        std::string more;
        ProtoRecord r;
        r.user = last.user;
        r.task = task;
        r.projectType = 1;
        TimeValue t = last.time;
        for (int i = 0; more.size() < length / 100; ++i) {
            t += 240;
            r.time = t;
            r.status = i % 3 == 2 ? Presence : Activity;
            r.project = projects[(i / 6) % 2];
            r.AppendLine(more);
        }
        std::FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) continue;
        std::fwrite(more.data(), 1, more.size(), f);
        std::fclose(f);
        appended += more.size();
    }
    return appended;
}

struct Run {
    double seconds = 0;
    std::uint64_t protocolBytes = 0;  // what the cache read of the protocols
    std::uint64_t allBytes = 0;       // all reads of the process meanwhile
    std::uint64_t writtenBytes = 0;   // all writes: the entries and the report
};

Run Report(const std::vector<std::string>& paths, const std::string& cacheFolder, unsigned threads,
           TimeValue from, TimeValue to, bool& ok) {
    const std::string path = "/tmp/kavus-bench-cache-" + std::to_string(::getpid()) + ".csv";
    ScriptedPrompts prompts(path, from, to);
    ReportContext context{prompts, 0, GatherOptions{}, ReportFileOpener{}};
    context.tooLongWorkSeconds = 8 * 3600;
    context.gather.threads = threads;
    context.gather.cacheFolder = cacheFolder;
    Run run;
    const std::uint64_t cacheBefore = ReportCacheProtocolBytesRead();
    const std::uint64_t allBefore = ReadSyscallBytes();
    const std::uint64_t writtenBefore = WrittenSyscallBytes();
    const auto t0 = std::chrono::steady_clock::now();
    ok = ok && RunUsageStatisticsReport(paths, context) == ReportOutcome::Written;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.allBytes = ReadSyscallBytes() - allBefore;
    run.writtenBytes = WrittenSyscallBytes() - writtenBefore;
    run.protocolBytes = ReportCacheProtocolBytesRead() - cacheBefore;
    std::remove(path.c_str());
    return run;
}

// Every protocol read through the cache alone, on as many threads as the
// report uses; seconds.
double ReadThroughCache(const std::vector<std::string>& paths, const std::string& cacheFolder,
                        unsigned threads) {
    const ReportCache cache(cacheFolder);
    std::atomic<std::size_t> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    auto work = [&] {
        ProtocolYield yield;
        for (std::size_t i = next++; i < paths.size(); i = next++) (void)cache.Read(paths[i], yield);
    };
    std::vector<std::thread> team;
    for (unsigned t = 1; t < threads; ++t) team.emplace_back(work);
    work();
    for (auto& t : team) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Where the grown copies and their cache go: KAVUS_BENCH_SCRATCH, else the
// system's folder for temporary files; never into the data, which other
// benchmarks (and other runs at the same time) read as they are.
std::string ScratchFolder() {
    const char* set = std::getenv("KAVUS_BENCH_SCRATCH");
    const std::filesystem::path base =
        set != nullptr && *set != '\0' ? std::filesystem::path(set) : std::filesystem::temp_directory_path();
    return (base / ("kavus-cache-grown-" + std::to_string(::getpid()))).string() + "/";
}

void BM_CachedReportAfterGrowth(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const TimeValue now = DataNow();
    const std::vector<std::string> sources = ProtocolPaths(YearFolder());
    const std::string scratch = ScratchFolder();
    const std::string folder = scratch + "folder/";
    const std::string cacheFolder = scratch + "cache";
    Run plain, first, second, plainAfter;
    double cacheOnly = 0, cacheUnchanged = 0;
    std::uint64_t bytes = 0, appended = 0, cacheBytes = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths;
        for (const auto& source : sources) {
            const std::string target = folder + std::filesystem::path(source).filename().string();
            std::filesystem::copy_file(source, target);
            paths.push_back(target);
        }
        bytes = TotalSize(paths);
        ReadAllFiles(paths, threads);  // into the page cache
        state.ResumeTiming();
        // The appended records fall after the data's end: the period takes them in.
        const TimeValue from = now - 400 * 86400, to = now + 30 * 86400;
        plain = Report(paths, {}, threads, from, to, ok);
        first = Report(paths, cacheFolder, threads, from, to, ok);
        cacheBytes = FolderBytes(cacheFolder);
        state.PauseTiming();
        appended = GrowByOnePercent(paths);
        ReadAllFiles(paths, threads);
        state.ResumeTiming();
        second = Report(paths, cacheFolder, threads, from, to, ok);
        plainAfter = Report(paths, {}, threads, from, to, ok);
        // The cache's own part, without the rest of a report: reading the
        // protocols through it after a further 1 % growth, and once more
        // with nothing changed.
        state.PauseTiming();
        (void)GrowByOnePercent(paths);
        ReadAllFiles(paths, threads);
        state.ResumeTiming();
        cacheOnly = ReadThroughCache(paths, cacheFolder, threads);
        cacheUnchanged = ReadThroughCache(paths, cacheFolder, threads);
    }
    std::filesystem::remove_all(scratch);
    if (!ok) {
        state.SkipWithError("a report was not written");
        return;
    }
    const double timeRatio = second.seconds / first.seconds;
    const double readRatio = static_cast<double>(second.protocolBytes) / static_cast<double>(bytes);
    state.counters["x_first_report"] = timeRatio;
    state.counters["read_per_protocol_bytes"] = readRatio;
    Summary(
        Format("6 cache %02u", threads),
        Format(
            "statistics report, %2u thread(s), after every protocol grew by 1 %% (%.1f MB): %.3f s = "
            "%.3f x the first report through the cache (%.2f s; target <= 0.05: %s), %.3f x a report "
            "without the cache (%.2f s); read %.1f MB of the protocols = %.4f x their %.1f MB "
            "(target <= 0.02: %s), %.1f MB in all with the cache's entries (%.1f MB) = %.4f x; wrote %.1f MB "
            "(entries and report)",
            threads, MB(appended), second.seconds, timeRatio, first.seconds, Against(timeRatio, 0.05).c_str(),
            second.seconds / plainAfter.seconds, plainAfter.seconds, MB(second.protocolBytes), readRatio,
            MB(bytes), Against(readRatio, 0.02).c_str(), MB(second.allBytes), MB(cacheBytes),
            static_cast<double>(second.allBytes) / static_cast<double>(bytes), MB(second.writtenBytes)));
    Summary(
        Format("6 cache %02u parts", threads),
        Format("the cache alone, %2u thread(s): the protocols read through it after a further 1 %% growth "
               "%.3f s = %.3f x the first report, with nothing changed %.3f s = %.3f x",
               threads, cacheOnly, cacheOnly / first.seconds, cacheUnchanged,
               cacheUnchanged / first.seconds));
    Summary(Format("6 cache %02u first", threads),
            Format("statistics report, %2u thread(s), empty cache: %.2f s = %.3f x a report without the "
                   "cache (%.2f s), storing %.1f MB of entries",
                   threads, first.seconds, first.seconds / plain.seconds, plain.seconds, MB(cacheBytes)));
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    b->Arg(1);
    if (cores > 1) b->Arg(static_cast<int>(cores));
}

BENCHMARK(BM_CachedReportAfterGrowth)
    ->Apply(ThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) { return kavus::bench::RunBenchmarks(argc, argv); }
