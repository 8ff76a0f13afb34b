// One refresh of the control panel over the year folder, at the moment the
// protocols end, against reading the same tail windows raw.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"

namespace kavus::bench {
namespace {

struct TailPlan {
    std::string path;
    std::uint64_t size = 0;
    int windows = 0;  // reads of k x TailStep bytes, k = 1 .. windows
};

// How many windows the panel reads of each file: growing by TailStep until
// the earliest record of the window lies before midnight or the window holds
// the whole file.
std::vector<TailPlan> PlanTails(const std::vector<std::string>& paths, TimeValue midnight) {
    std::vector<TailPlan> plans;
    for (const auto& path : paths) {
        TailPlan plan{path, 0, 0};
        for (int k = 1;; ++k) {
            std::string bytes;
            bool whole = false;
            ReadFileTail(path, static_cast<std::uint64_t>(k) * TailStep, bytes, whole);
            plan.windows = k;
            if (whole) {
                plan.size = bytes.size();
                break;
            }
            std::size_t p = bytes.find("\r\n");
            p = p == std::string::npos ? bytes.size() : p + 2;
            TimeValue earliest = 0;
            bool any = false;
            while (p < bytes.size()) {
                std::size_t q = bytes.find("\r\n", p);
                if (q == std::string::npos) q = bytes.size();
                std::vector<std::string> fields;
                std::string error;
                SplitCsvLine(TrimBlanks(std::string_view(bytes).substr(p, q - p)), fields, error);
                ProtoRecord r;
                if (r.ParseFields(fields, error) && (!any || r.time < earliest)) {
                    earliest = r.time;
                    any = true;
                }
                p = q + 2;
            }
            if (any && earliest < midnight) break;
        }
        plans.push_back(plan);
    }
    return plans;
}

std::uint64_t ReadTails(const std::vector<TailPlan>& plans) {
    std::vector<char> buffer;
    std::uint64_t total = 0;
    for (const auto& plan : plans) {
        const int fd = ::open(plan.path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        for (int k = 1; k <= plan.windows; ++k) {
            const std::uint64_t window =
                std::min<std::uint64_t>(size, static_cast<std::uint64_t>(k) * TailStep);
            if (buffer.size() < window) buffer.resize(window);
            const ssize_t r = ::pread(fd, buffer.data(), window, static_cast<off_t>(size - window));
            if (r > 0) total += static_cast<std::uint64_t>(r);
        }
        ::close(fd);
    }
    return total;
}

void BM_PanelRefresh(benchmark::State& state) {
    const TimeValue now = DataNow();
    FixedClock clock(now);
    ScopedClock scoped(clock);
    CurrentSettings().NoStatusTimeout = 40;

    const std::string folder = YearFolder();
    const std::vector<std::string> paths = ProtocolPaths(folder);
    const std::vector<TailPlan> plans = PlanTails(paths, StartOfLocalDay(now));
    std::uint64_t windows = 0, multi = 0;
    for (const auto& p : plans) {
        windows += static_cast<std::uint64_t>(p.windows);
        multi += p.windows > 1;
    }
    std::uint64_t tailBytes = ReadTails(plans);
    const double rawSeconds = BestSeconds(5, [&] { tailBytes = ReadTails(plans); });

    UserEntryList list;
    list.Refresh(folder);  // the entries exist after the first refresh, as on the timer
    LoopTimer timer;
    for (auto _ : state) {
        timer.Start();
        list.Refresh(folder);
        timer.Stop();
    }
    std::size_t working = 0;
    for (const auto& e : list.entries) working += e.projectStart != 0;
    const double seconds = timer.MeanSeconds();
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_raw_tail_reads"] = seconds / rawSeconds;
    state.counters["rows_at_work"] = static_cast<double>(working);
    Summary("panel",
            Format("panel refresh, %zu protocols: %.1f ms = %.2f x reading the same tail windows raw "
                   "(%.1f ms, %llu windows, %llu files needing more than one, %.1f MB; target <= 3)  "
                   "[%zu rows at work]",
                   paths.size(), seconds * 1e3, seconds / rawSeconds, rawSeconds * 1e3,
                   static_cast<unsigned long long>(windows), static_cast<unsigned long long>(multi),
                   static_cast<double>(tailBytes) / 1e6, working));
}

BENCHMARK(BM_PanelRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) { return kavus::bench::RunBenchmarks(argc, argv); }
