// Opening a protocol of 200 000 records in the viewer: the load with its
// normalisation and, where the Qt models are built, the item model with the
// first screen of cells. Divided by a memchr line count of the same bytes.

#include "BenchSupport.h"
#include "protocol/LogParser.h"
#include "viewer/ProtocolViewing.h"

#ifdef KAVUS_BENCH_HAVE_MODELS
#include <QCoreApplication>

#include "viewer/models/ProtoRecordModel.h"
#endif

namespace kavus::bench {
namespace {

const std::string& ViewerPath() {
    static const std::string path = DataDir() + "viewer-200k.wlg";
    return path;
}

void Report(benchmark::State& state, const char* key, const char* what, const LoopTimer& timer,
            std::size_t lines, std::size_t rows) {
    const std::string bytes = ReadOrDie(ViewerPath());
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
        CLogParser parser;
        std::string errors;
        timer.Start();
        parser.LoadProtocol(ViewerPath(), errors);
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
        for (int r = 0; r < kScreenRows && r < model.rowCount(); ++r)
            for (int c = 0; c < ProtoRecordModel::kColumnCount; ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
        timer.Stop();
    }
    CLogParser parser;
    std::string errors;
    parser.LoadProtocol(ViewerPath(), errors);
    Report(state, "4b", "LoadProtocolForViewing + ProtoRecordModel", timer, parser.records.size(), rows);
}
BENCHMARK(BM_OpenViewerModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
#endif

BENCHMARK(BM_LoadAndNormalize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) {
#ifdef KAVUS_BENCH_HAVE_MODELS
    QCoreApplication app(argc, argv);
#endif
    return kavus::bench::RunBenchmarks(argc, argv);
}
