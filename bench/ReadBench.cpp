// One thread's reading of every protocol of the year folder into a report's
// intervals, against reading the same files raw on the same thread: the
// part of a report that every thread of it repeats for its share of the
// protocols. Times are both the wall clock and the thread's own CPU time, so
// that a busy machine blurs the ratio less.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "BenchSupport.h"
#include "reports/IntervalStore.h"
#include "reports/ProtocolIntervals.h"

namespace kavus::bench {
namespace {

struct YearData {
    std::vector<std::string> paths;
    std::uint64_t bytes = 0;
};

YearData& Year() {
    static YearData* data = [] {
        auto* d = new YearData;
        d->paths = ProtocolPaths(YearFolder());
        d->bytes = TotalSize(d->paths);
        return d;
    }();
    return *data;
}

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Times {
    double wall = 1e100;
    double cpu = 1e100;
};

// The best wall and the best CPU time of `runs` calls.
template <typename Fn>
Times Best(int runs, Fn&& fn) {
    Times best;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = ThreadCpuSeconds();
        const double wall = BestSeconds(1, fn);
        best.wall = std::min(best.wall, wall);
        best.cpu = std::min(best.cpu, ThreadCpuSeconds() - cpu0);
    }
    return best;
}

// What `cat` does with each file: pieces of 128 KB into one buffer aligned
// to the page (on some processors the system's copy to a target a few bytes
// past its source's place in the page runs several times slower).
std::uint64_t CatFiles(const std::vector<std::string>& paths) {
    constexpr std::size_t kPiece = std::size_t{128} << 10;
    static char* const buffer = static_cast<char*>(std::aligned_alloc(4096, kPiece));
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        for (ssize_t got; (got = ::read(fd, buffer, kPiece)) > 0;) total += static_cast<std::uint64_t>(got);
        ::close(fd);
    }
    return total;
}

void BM_ReadForReports(benchmark::State& state) {
    YearData& y = Year();
    (void)CatFiles(y.paths);  // the files into the page cache
    const Times cat = Best(3, [&] { benchmark::DoNotOptimize(CatFiles(y.paths)); });
    const Times read = Best(3, [&] { benchmark::DoNotOptimize(ReadAllFiles(y.paths, 1)); });
    std::size_t intervals = 0;
    Times reading;
    for (auto _ : state) {
        reading = Best(3, [&] {
            intervals = 0;
            for (const std::string& path : y.paths) {
                IntervalStore one;
                LoadProtocolInto(path, one);
                intervals += one.intervals.size();
            }
        });
    }
    state.counters["MB/s"] = static_cast<double>(y.bytes) / 1e6 / reading.wall;
    state.counters["cpu_s"] = reading.cpu;
    state.counters["x_cat_cpu"] = reading.cpu / cat.cpu;
    state.counters["intervals"] = static_cast<double>(intervals);
    Summary("1 read for reports",
            Format("reading every protocol for a report, 1 thread: %.2f s wall, %.2f s CPU, %.0f MB/s = "
                   "%.2f x cat's reading in pieces (%.2f s wall, %.2f s CPU; CPU ratio %.2f), %.2f x reading "
                   "whole files (%.2f s)  [%zu intervals]",
                   reading.wall, reading.cpu, static_cast<double>(y.bytes) / 1e6 / reading.wall,
                   reading.wall / cat.wall, cat.wall, cat.cpu, reading.cpu / cat.cpu,
                   reading.wall / read.wall, read.wall, intervals));
}

BENCHMARK(BM_ReadForReports)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) { return kavus::bench::RunBenchmarks(argc, argv); }
