// Opening a protocol of 200 000 records in the viewer: the load with its
// normalisation and, where the Qt models are built, the item model with the
// first screen of cells. Divided by a memchr line count of the same bytes.

#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "BenchSupport.h"
#include "protocol/LogParser.h"
#include "viewer/ProtocolViewing.h"

#ifdef KAVUS_BENCH_HAVE_MODELS
#include <QCoreApplication>

#include "viewer/models/ProtoRecordModel.h"
#endif

namespace kavus::bench {
namespace {

// Measures the time and the peak memory of opening a protocol. The timed benchmarks load the same
// protocol afresh in each pass and hand their timer to Report, which sets the mean against a line
// count of that file. The memory benchmark starts this program again as a child; main passes the
// child's job to RunChild, which prints one number for the parent to parse. Nothing here makes the
// two protocols, which are looked for in DataDir().
const std::string& ViewerPath() {
    static const std::string path = DataDir() + "viewer-200k.wlg";
    return path;
}

void Report(benchmark::State& state, const char* key, const char* what, const LoopTimer& timer,
            std::size_t lines, std::size_t rows) {
    const std::string bytes = ReadOrDie(ViewerPath());
    // The bytes are already in memory, so the divisor is the scan alone, without file reading.
    // With a best scan of 2 ms, a load of 300 ms is shown as 150 x.
    const double memchrSeconds = BestSeconds(20, [&] { benchmark::DoNotOptimize(MemchrLineCount(bytes)); });
    const double seconds = timer.MeanSeconds();
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_memchr_time"] = seconds / memchrSeconds;
    state.counters["rows"] = static_cast<double>(rows);
    Summary(key, Format("%-46s %7.1f ms = %6.1f x a memchr line count (%.2f ms)  [%zu lines, %zu rows shown, "
                        "%.1f MB; target < 500 ms]",
                        what, seconds * 1e3, seconds / memchrSeconds, memchrSeconds * 1e3, lines, rows,
                        static_cast<double>(bytes.size()) / 1e6));
}

void BM_LoadAndNormalize(benchmark::State& state) {
    LoopTimer timer;
    std::size_t lines = 0, rows = 0;
    for (auto _ : state) {
        // A new parser in each pass, so none starts with the records of the last; it is destroyed
        // after the timer has stopped.
        CLogParser parser;
        std::string errors;
        timer.Start();
        parser.LoadProtocol(ViewerPath(), errors);
        // Taken before Normalize, which works on the same records and may change how many there
        // are.
        lines = parser.records.size();
        parser.Normalize(false);
        timer.Stop();
        rows = parser.records.size();
    }
    Report(state, "4a", "LoadProtocol + Normalize(false)", timer, lines, rows);
}

#ifdef KAVUS_BENCH_HAVE_MODELS
constexpr int kScreenRows = 40;

void BM_OpenViewerModel(benchmark::State& state) {
    LoopTimer timer;
    std::size_t rows = 0;
    ScriptedPrompts prompts("/dev/null");
    for (auto _ : state) {
        std::vector<ProtoRecord> records;
        timer.Start();
        if (!LoadProtocolForViewing(ViewerPath(), prompts, records)) state.SkipWithError("the load failed");
        ProtoRecordModel model(records);
        rows = static_cast<std::size_t>(model.rowCount());
        // Asks for the cells directly, as no view exists here: at most 40 rows, fewer if the model
        // is shorter.
        for (int r = 0; r < kScreenRows && r < model.rowCount(); ++r)
            for (int c = 0; c < ProtoRecordModel::kColumnCount; ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
        timer.Stop();
    }
    // The timed path hands back only the records for viewing, so the count of loaded lines comes
    // from a separate load, outside the timing.
    CLogParser parser;
    std::string errors;
    parser.LoadProtocol(ViewerPath(), errors);
    Report(state, "4b", "LoadProtocolForViewing + ProtoRecordModel", timer, parser.records.size(), rows);
}
BENCHMARK(BM_OpenViewerModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

// Peak resident memory of a fresh process that opens the 100 MB protocol for
// viewing (load, error text, normalisation, the records the window keeps), less
// that of a fresh process that only starts. Each child reads its own
// high-water mark (VmHWM): a child's rusage also holds its parent's peak.
const std::string& BigPath() {
    static const std::string path = DataDir() + "load-100mb.wlg";
    return path;
}

// Returns -1 if the job fails or prints no number; a real peak is never negative, so the caller
// can tell them apart.
long ChildPeakKilobytes(const std::string& job) {
    std::string printed;
    long kilobytes = -1;
    if (!RunChildJob(job, printed) || std::sscanf(printed.c_str(), "%ld", &kilobytes) != 1) return -1;
    return kilobytes;
}

void BM_ViewerPeakMemory(benchmark::State& state) {
    const std::uint64_t fileBytes = TotalSize({BigPath()});
    long base = 0, peak = 0;
    for (auto _ : state) {
        base = ChildPeakKilobytes("none");
        peak = ChildPeakKilobytes("view");
    }
    if (base < 0 || peak < 0) {
        state.SkipWithError("the child process failed");
        return;
    }
    // From units of 1024 bytes to bytes: a base of 10000 and a peak of 110000 give 102400000,
    // shown as 102.4 MB.
    const double delta = static_cast<double>(peak - base) * 1024;
    state.counters["peak_MB"] = delta / 1e6;
    state.counters["ratio_to_file"] = delta / static_cast<double>(fileBytes);
    Summary(
        "4c",
        Format("LoadProtocolForViewing of %.1f MB: peak memory %.1f MB = %.2f x the file (target about 1)",
               static_cast<double>(fileBytes) / 1e6, delta / 1e6, delta / static_cast<double>(fileBytes)));
}
BENCHMARK(BM_ViewerPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Status 1 means that the load failed, 2 that the job is unknown; neither prints a number.
int RunChild(std::string_view job) {
    if (job == "view") {
        ScriptedPrompts prompts("/dev/null");
        std::vector<ProtoRecord> records;
        if (!LoadProtocolForViewing(BigPath(), prompts, records)) return 1;
        benchmark::DoNotOptimize(records.data());
    } else if (job != "none") {
        return 2;
    }
    // The records are already freed here, but a high-water mark does not fall, so the peak still
    // includes them.
    std::printf("%ld\n", OwnPeakKilobytes());
    return 0;
}

BENCHMARK(BM_LoadAndNormalize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) {
    // Must come first: a child that built the Qt application or ran benchmarks would add their
    // memory to the peak it reports.
    if (const char* job = kavus::bench::ChildJob(argc, argv)) return kavus::bench::RunChild(job);
#ifdef KAVUS_BENCH_HAVE_MODELS
    // Lives until main returns, and so outlasts the models that the benchmarks build.
    QCoreApplication app(argc, argv);
#endif
    return kavus::bench::RunBenchmarks(argc, argv);
}
