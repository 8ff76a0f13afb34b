// One refresh of the control panel over the year folder, at the moment the
// protocols end, against reading the same tail windows raw.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "BenchSupport.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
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
            if (!ReadFileTail(path, static_cast<std::uint64_t>(k) * TailStep, bytes, whole)) break;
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

ProtoRecord MakeRecord(TimeValue t, const char* user, const char* project, const char* task) {
    ProtoRecord r;
    r.status = Activity;
    r.time = t;
    r.user = Utf8ToCp1251(user);
    r.project = Utf8ToCp1251(project);
    r.task = Utf8ToCp1251(task);
    return r;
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

    // Rows that have read nothing yet, as at the console's start: every
    // protocol's tail is read.
    LoopTimer timer;
    UserEntryList list;
    for (auto _ : state) {
        UserEntryList fresh;
        fresh.Refresh(folder);  // finds the files
        for (auto& e : fresh.entries) e.watch->Forget();
        timer.Start();
        fresh.Refresh(folder);
        timer.Stop();
        list = std::move(fresh);
    }
    std::size_t working = 0;
    for (const auto& e : list.entries) working += e.projectStart != 0;
    const double seconds = timer.MeanSeconds();
    state.counters["ms"] = seconds * 1e3;
    state.counters["x_raw_tail_reads"] = seconds / rawSeconds;
    state.counters["rows_at_work"] = static_cast<double>(working);
    Summary(
        "panel",
        Format("panel refresh, %zu protocols, rows reading from scratch: %.1f ms = %.2f x reading the same "
               "tail windows raw (%.1f ms, %llu windows, %llu files needing more than one, %.1f MB; target "
               "<= 3)  [%zu rows at work]",
               paths.size(), seconds * 1e3, seconds / rawSeconds, rawSeconds * 1e3,
               static_cast<unsigned long long>(windows), static_cast<unsigned long long>(multi),
               static_cast<double>(tailBytes) / 1e6, working));
}

// The timer's refresh when no protocol changed: no protocol is read, each is
// only looked at.
void BM_PanelRefreshUnchanged(benchmark::State& state) {
    const TimeValue now = DataNow();
    FixedClock clock(now);
    ScopedClock scoped(clock);
    CurrentSettings().NoStatusTimeout = 40;
    const std::string folder = YearFolder();
    const std::vector<std::string> paths = ProtocolPaths(folder);
    // The baseline: listing the folder, which every refresh does.
    const double listSeconds = BestSeconds(5, [&] {
        std::vector<std::string> found;
        (void)FindFilesWithExtension(folder, ".wlg", found);
    });
    // What the same look at the folder costs as two listings and a stat of
    // every path spread over the cores: the floor of the way it was done
    // before.
    const double twoListingsSeconds = BestSeconds(20, [&] {
        std::vector<std::string> found, copies;
        (void)FindFilesWithExtension(folder, ".wlg", found);
        (void)FindFilesWithExtension(folder, ".rb", copies);
        ParallelFor(found.size(), 0, [&](std::size_t i) {
            FileStamp stamp;
            (void)StampOfFile(found[i], stamp);
        });
    });
    // The stamping listing the refresh uses, its stats on one thread and
    // spread over the cores, measured in turns so that both see the same
    // load; each given its last listing, as the refresh gives it.
    double serialStampSeconds = 1e9, parallelStampSeconds = 1e9;
    std::vector<std::string> found[2];
    std::vector<FileStamp> stamps[2];
    for (int round = 0; round < 10; ++round) {
        for (const unsigned threads : {1u, 0u}) {
            double& best = threads == 1 ? serialStampSeconds : parallelStampSeconds;
            best = std::min(best, BestSeconds(2, [&] {
                                bool copies = false;
                                (void)FindFilesWithStamps(folder, ".wlg", ".rb", found[threads],
                                                          stamps[threads], copies, threads);
                            }));
        }
    }
    UserEntryList list;
    list.Refresh(folder);
    LoopTimer timer;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        timer.Start();
        list.Refresh(folder);
        timer.Stop();
        bytes = 0;
        for (const auto& e : list.entries) bytes += e.watch->BytesRead();
    }
    const double seconds = timer.MeanSeconds();
    const double perThousand = seconds * 1e3 / (static_cast<double>(paths.size()) / 1000.0);
    state.counters["ms_per_1000"] = perThousand;
    Summary("panel-unchanged",
            Format("panel refresh, %zu protocols, nothing changed: %.2f ms = %.3f ms per "
                   "1000 protocols (target < 1), "
                   "%.1f x listing the folder (%.2f ms); %llu bytes read; two listings "
                   "and a stat of every path on all cores alone: %.2f ms; the one stamping listing "
                   "alone, stats on one thread: %.2f ms, on all cores: %.2f ms (%.2f x one thread)",
                   paths.size(), seconds * 1e3, perThousand, seconds / listSeconds, listSeconds * 1e3,
                   static_cast<unsigned long long>(bytes), twoListingsSeconds * 1e3, serialStampSeconds * 1e3,
                   parallelStampSeconds * 1e3, parallelStampSeconds / serialStampSeconds));
}

// The timer's refresh after every protocol grew by 1 % of its length (the
// argument 0), or by a few lines of at least the argument's bytes: what it
// reads and how long it takes, against reading the appended bytes raw. The
// protocols are copies of the year folder's in a scratch folder, so that the
// other benchmarks keep their data.
void BM_PanelRefreshGrown(benchmark::State& state) {
    const auto fixedGrowth = static_cast<std::uint64_t>(state.range(0));
    const TimeValue now = DataNow();
    FixedClock clock(now + 3600);
    ScopedClock scoped(clock);
    CurrentSettings().NoStatusTimeout = 40;
    const std::vector<std::string> sources = ProtocolPaths(YearFolder());
    const std::string scratch = DataDir() + "/panel-grown/";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    std::vector<std::string> paths;
    for (const auto& source : sources) {
        const std::string target = scratch + std::filesystem::path(source).filename().string();
        std::filesystem::copy_file(source, target);
        paths.push_back(target);
    }
    UserEntryList list;
    list.Refresh(scratch);
    TimeValue t = now + 1;
    std::uint64_t appended = 0, read = 0;
    double seconds = 0, rawSeconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 1 % of each protocol, in lines of the hour after the data end.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // per file: old length, new length
        for (const auto& path : paths) {
            const auto length = static_cast<std::uint64_t>(std::filesystem::file_size(path));
            std::string more;
            while (more.size() < (fixedGrowth > 0 ? fixedGrowth : length / 100))
                more += MakeRecord(t++, "Пользователь", "Проект", "Задача").FormatLine();
            std::FILE* f = std::fopen(path.c_str(), "ab");
            std::fwrite(more.data(), 1, more.size(), f);
            std::fclose(f);
            ranges.emplace_back(length, length + more.size());
            appended += more.size();
        }
        // The raw baseline: reading exactly the appended bytes, file by file.
        rawSeconds += BestSeconds(1, [&] {
            std::vector<char> buffer;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const int fd = ::open(paths[i].c_str(), O_RDONLY);
                if (fd < 0) continue;
                buffer.resize(ranges[i].second - ranges[i].first);
                (void)!::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(ranges[i].first));
                ::close(fd);
            }
        });
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        list.Refresh(scratch);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (const auto& e : list.entries) read += e.watch->BytesRead();
        ++rounds;
    }
    std::filesystem::remove_all(scratch);
    const double mean = seconds / rounds;
    state.counters["ms"] = mean * 1e3;
    state.counters["read_per_appended"] = static_cast<double>(read) / static_cast<double>(appended);
    const std::string growth = fixedGrowth > 0 ? Format("a few lines (%llu bytes or more)",
                                                        static_cast<unsigned long long>(fixedGrowth))
                                               : std::string("1 %");
    Summary(
        fixedGrowth > 0 ? "panel-grown-lines" : "panel-grown",
        Format("panel refresh, %zu protocols grown by %s (%.3f MB): %.2f ms = %.2f x reading the appended "
               "bytes raw (%.2f ms); read %.2f x the appended bytes (target: proportional)",
               paths.size(), growth.c_str(), static_cast<double>(appended) / rounds / 1e6, mean * 1e3,
               seconds / rawSeconds, rawSeconds / rounds * 1e3,
               static_cast<double>(read) / static_cast<double>(appended)));
}

// One protocol of 500 MB whose records all fall today: the refresh of a
// console that starts then, and the next refreshes, in a process of its own
// whose peak memory (VmHWM) is set against that of a process that only
// starts. Records a few milliseconds apart from midnight to the data's end.
std::string BigTodayFolder() { return DataDir() + "panel-big-today/"; }

void MakeBigTodayProtocol(TimeValue now, std::uint64_t bytes) {
    const std::string folder = BigTodayFolder();
    const std::string path = folder + "big.wlg";
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) >= bytes && !ec) return;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const TimeValue midnight = StartOfLocalDay(now);
    const char* projects[] = {"Проект А", "Проект Б", "Проект В"};
    std::string chunk;
    std::uint64_t written = 0;
    const std::uint64_t lines = bytes / 60;
    for (std::uint64_t i = 0; written < bytes; ++i) {
        const TimeValue t = midnight + static_cast<TimeValue>((now - midnight) * i / lines);
        ProtoRecord r = MakeRecord(std::min(t, now), "Пользователь", projects[(i / 50) % 3], "Задача");
        if (i % 7 == 3) r.status = Presence;
        r.AppendLine(chunk);
        if (chunk.size() > (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            written += chunk.size();
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

// The child: "none" only starts; "big" refreshes three times (from scratch,
// unchanged, after 1 MB more of today) and prints its peak, then the
// seconds of each refresh.
int RunChild(const char* job) {
    if (std::strcmp(job, "big") == 0) {
        const TimeValue now = DataNow();
        FixedClock clock(now);
        ScopedClock scoped(clock);
        CurrentSettings().NoStatusTimeout = 40;
        UserEntryList list;
        double seconds[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            if (i == 2) {
                std::string more;
                while (more.size() < (1u << 20))
                    more += MakeRecord(now, "Пользователь", "Проект А", "Задача").FormatLine();
                std::FILE* f = std::fopen((BigTodayFolder() + "big.wlg").c_str(), "ab");
                if (!f) return 1;
                std::fwrite(more.data(), 1, more.size(), f);
                std::fclose(f);
            }
            const auto t0 = std::chrono::steady_clock::now();
            list.Refresh(BigTodayFolder());
            seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        if (list.size() != 1 || list[0].projectStart == 0) return 1;
        std::printf("%ld %f %f %f\n", OwnPeakKilobytes(), seconds[0], seconds[1], seconds[2]);
        return 0;
    }
    std::printf("%ld 0 0 0\n", OwnPeakKilobytes());
    return 0;
}

bool RunPanelChild(const std::string& job, long& kilobytes, double seconds[3]) {
    std::string printed;
    return RunChildJob(job, printed) && std::sscanf(printed.c_str(), "%ld %lf %lf %lf", &kilobytes,
                                                    &seconds[0], &seconds[1], &seconds[2]) == 4;
}

void BM_PanelRefreshBigToday(benchmark::State& state) {
    const std::uint64_t bytes = 500'000'000;
    MakeBigTodayProtocol(DataNow(), bytes);
    long base = 0, peak = 0;
    double none[3], seconds[3];
    bool ok = true;
    for (auto _ : state) ok = RunPanelChild("none", base, none) && RunPanelChild("big", peak, seconds);
    if (!ok) {
        state.SkipWithError("the child process failed");
        return;
    }
    const double delta = static_cast<double>(peak - base) * 1024;
    state.counters["peak_MB"] = delta / 1e6;
    Summary(
        "panel-big-today",
        Format(
            "panel refresh over one protocol of %.0f MB all of today: peak memory %.1f MB (target < 64 MB, "
            "= %.3f x the protocol); from scratch %.0f ms, nothing changed %.3f ms, 1 MB appended %.1f ms",
            static_cast<double>(bytes) / 1e6, delta / 1e6, delta / static_cast<double>(bytes),
            seconds[0] * 1e3, seconds[1] * 1e3, seconds[2] * 1e3));
}

BENCHMARK(BM_PanelRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PanelRefreshUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PanelRefreshGrown)
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_PanelRefreshBigToday)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) {
    if (const char* job = kavus::bench::ChildJob(argc, argv)) return kavus::bench::RunChild(job);
    return kavus::bench::RunBenchmarks(argc, argv);
}
