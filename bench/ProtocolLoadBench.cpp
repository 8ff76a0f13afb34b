// Loading one long protocol, against a memchr line count of the same bytes.

#include "BenchSupport.h"
#include "platform/FileAccess.h"
#include "protocol/LineScan.h"
#include "protocol/LogParser.h"

namespace kavus::bench {
namespace {

const std::string& BigPath() {
    static const std::string path = DataDir() + "load-100mb.wlg";
    return path;
}

const std::string& BigBytes() {
    static const std::string bytes = ReadOrDie(BigPath());
    return bytes;
}

double MB(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// The baseline, measured afresh by every benchmark that divides by it.
double MemchrSeconds() {
    const std::string& bytes = BigBytes();
    return BestSeconds(10, [&] { benchmark::DoNotOptimize(MemchrLineCount(bytes)); });
}

void BM_MemchrLineCount(benchmark::State& state) {
    const std::string& bytes = BigBytes();
    std::size_t lines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lines = MemchrLineCount(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_ReadWholeFile(benchmark::State& state) {
    const std::string& bytes = BigBytes();
    const double baseline = MemchrSeconds();
    LoopTimer timer;
    std::string out;
    for (auto _ : state) {
        timer.Start();
        if (!ReadWholeFile(BigPath(), out)) state.SkipWithError("cannot read the protocol");
        timer.Stop();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["ratio_to_memchr"] = baseline / timer.MeanSeconds();
}

void ReportLoad(benchmark::State& state, const char* key, const char* what, const LoopTimer& timer,
                double baseline, std::size_t records, std::size_t errorBytes) {
    const std::string& bytes = BigBytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    const double ratio = baseline / timer.MeanSeconds();
    state.counters["MB/s"] = MB(bytes.size()) / timer.MeanSeconds();
    state.counters["ratio_to_memchr"] = ratio;
    state.counters["records"] = static_cast<double>(records);
    Summary(key,
            Format("%-28s %8.1f MB/s  %.3f x memchr line count (%.0f MB/s; target >= 0.10)  %zu records, "
                   "%zu bytes of error text, %.1f MB",
                   what, MB(bytes.size()) / timer.MeanSeconds(), ratio, MB(bytes.size()) / baseline, records,
                   errorBytes, MB(bytes.size())));
}

void BM_LoadProtocol(benchmark::State& state) {
    const double baseline = MemchrSeconds();
    LoopTimer timer;
    std::size_t records = 0, errorBytes = 0;
    for (auto _ : state) {
        CLogParser parser;
        std::string errors;
        timer.Start();
        if (!parser.LoadProtocol(BigPath(), errors)) state.SkipWithError("LoadProtocol failed");
        timer.Stop();
        records = parser.records.size();
        errorBytes = errors.size();
    }
    ReportLoad(state, "1a", "LoadProtocol (file read incl.)", timer, baseline, records, errorBytes);
}

// The same parser again and again: its record array keeps its capacity and
// the heap its freed strings, so this is the parsing without the cost of
// fresh memory (page faults) that a new parser pays for its first load.
void BM_LoadProtocolWarm(benchmark::State& state) {
    const double baseline = MemchrSeconds();
    LoopTimer timer;
    std::size_t records = 0, errorBytes = 0;
    CLogParser parser;
    std::string errors;
    parser.LoadProtocol(BigPath(), errors);
    for (auto _ : state) {
        timer.Start();
        if (!parser.LoadProtocol(BigPath(), errors)) state.SkipWithError("LoadProtocol failed");
        timer.Stop();
        records = parser.records.size();
        errorBytes = errors.size();
    }
    ReportLoad(state, "1c", "LoadProtocol, reused parser", timer, baseline, records, errorBytes);
}

void BM_ProcessText(benchmark::State& state) {
    const std::string& bytes = BigBytes();
    const double baseline = MemchrSeconds();
    LoopTimer timer;
    std::size_t records = 0, errorBytes = 0;
    for (auto _ : state) {
        CLogParser parser;
        timer.Start();
        parser.ProcessText(bytes);
        timer.Stop();
        records = parser.records.size();
        errorBytes = parser.errorText.size();
    }
    ReportLoad(state, "1b", "ProcessText (in memory)", timer, baseline, records, errorBytes);
}

// The pass every reader of a protocol now starts with: lines cut and the
// separators and quotes of each found, nothing parsed; once on each
// instruction set the processor has.
void BM_ScanLines(benchmark::State& state) {
    const auto path = static_cast<ScanPath>(state.range(0));
    if (!scan_internal::ForcePath(path)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    const std::string& bytes = BigBytes();
    const double baseline = MemchrSeconds();
    LoopTimer timer;
    std::size_t lines = 0, marks = 0;
    for (auto _ : state) {
        timer.Start();
        LineScanner scanner(bytes);
        std::string_view line;
        LineMarks found;
        lines = marks = 0;
        while (scanner.Next(line, found)) {
            ++lines;
            marks += found.count;
        }
        benchmark::DoNotOptimize(marks);
        timer.Stop();
    }
    scan_internal::ResetPath();
    static const char* const kNames[] = {"scalar", "SSE2", "AVX2"};
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["MB/s"] = MB(bytes.size()) / timer.MeanSeconds();
    state.counters["ratio_to_memchr"] = baseline / timer.MeanSeconds();
    Summary(
        Format("1d %d", static_cast<int>(path)),
        Format("LineScanner, %-6s            %8.1f MB/s  %.3f x memchr line count (%.0f MB/s)  %zu lines, "
               "%zu marks",
               kNames[state.range(0)], MB(bytes.size()) / timer.MeanSeconds(), baseline / timer.MeanSeconds(),
               MB(bytes.size()) / baseline, lines, marks));
}

BENCHMARK(BM_MemchrLineCount)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadProtocol)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadProtocolWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProcessText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) { return kavus::bench::RunBenchmarks(argc, argv); }
