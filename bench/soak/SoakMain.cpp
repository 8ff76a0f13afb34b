// The soak run: the control panel refreshing a large protocol folder every
// second for a long time while client processes keep appending to the
// protocols, with reports and protocol rewrites running beside it. At the end
// every line a client appended must be found in its protocol, no refresh,
// report or rewrite may have failed, and the memory in use must not have grown.
//
//   soak_panel [--duration SECONDS] [--protocols N] [--writers N]
//              [--lines-per-second N] [--report-every SECONDS]
//              [--rewrite-every SECONDS] [--folder DIR] [--keep]
//
// Exit status 0 when all of that holds, 1 otherwise, 2 on bad arguments.

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "platform/Memory.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "reports/ReportRun.h"

using namespace kavus;
using Steady = std::chrono::steady_clock;

namespace {

struct Options {
    double duration = 600;
    int protocols = 2000;
    int writers = 4;
    int linesPerSecond = 400;  // all writers together
    double reportEvery = 15;
    double rewriteEvery = 2;
    std::string folder;
    bool keep = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](auto& target) {
            if (i + 1 >= argc) return false;
            const std::string v = argv[++i];
            char* end = nullptr;
            if constexpr (std::is_same_v<std::decay_t<decltype(target)>, std::string>) {
                target = v;
                return true;
            } else {
                const double d = std::strtod(v.c_str(), &end);
                if (end == v.c_str() || *end != '\0' || d < 0) return false;
                target = static_cast<std::decay_t<decltype(target)>>(d);
                return true;
            }
        };
        bool ok = true;
        if (a == "--duration")
            ok = value(o.duration);
        else if (a == "--protocols")
            ok = value(o.protocols) && o.protocols > 0;
        else if (a == "--writers")
            ok = value(o.writers) && o.writers > 0;
        else if (a == "--lines-per-second")
            ok = value(o.linesPerSecond) && o.linesPerSecond > 0;
        else if (a == "--report-every")
            ok = value(o.reportEvery) && o.reportEvery > 0;
        else if (a == "--rewrite-every")
            ok = value(o.rewriteEvery) && o.rewriteEvery > 0;
        else if (a == "--folder")
            ok = value(o.folder);
        else if (a == "--keep")
            o.keep = true;
        else
            ok = false;
        if (!ok) return false;
    }
    return true;
}

// Resident memory. Freed memory that the allocator keeps in its pools (one
// pool per thread that ever allocated: the report runs on many threads) is
// handed back first, so that the figure is what is really in use.
long ResidentKiB() {
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Text and a number, appended rather than added up: gcc 12 warns wrongly
// about overlapping copies in "a" + std::to_string(n) at -O3.
std::string Named(std::string_view text, long n, std::string_view suffix = {}) {
    std::string out(text);
    out += std::to_string(n);
    out += suffix;
    return out;
}

std::string ProtocolPath(const std::string& folder, int i) { return folder + Named("user", i, ".wlg"); }

// A writer's line: an activity whose task names the writer and its count,
// so that it can be found again however the protocol was rewritten.
std::string WriterLine(int writer, long seq, int protocol) {
    ProtoRecord r;
    r.status = Activity;
    r.time = Now();
    r.user = Named("user", protocol);
    r.project = Named("Soak", seq % 7);
    r.task = Named("w", writer, "-") + std::to_string(seq);
    r.projectType = static_cast<std::int32_t>(seq % 5);
    return r.FormatLine();
}

// A client process: appends to its protocols in turn, one line under the
// client's lock each, at its share of the rate, until its stop pipe closes.
// Then it writes how many lines it appended to each protocol.
[[noreturn]] void WriterMain(const Options& o, int writer, int stopFd, int resultFd) {
    ::fcntl(stopFd, F_SETFL, O_NONBLOCK);
    std::vector<int> mine;
    for (int i = writer; i < o.protocols; i += o.writers) mine.push_back(i);
    std::vector<long> counts(mine.size(), 0);
    const auto pause = std::chrono::microseconds(1000000LL * o.writers / o.linesPerSecond);
    long seq = 0;
    auto next = Steady::now();
    for (std::size_t turn = 0;; ++turn) {
        char c;
        if (::read(stopFd, &c, 1) == 0) break;
        const std::size_t k = turn % mine.size();
        const std::string line = WriterLine(writer, seq, mine[k]);
        const int fd = ::open(ProtocolPath(o.folder, mine[k]).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX) == 0 &&
                ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                ++counts[k];
                ++seq;
            }
            ::close(fd);  // also lets go of the lock
        }
        next += pause;
        std::this_thread::sleep_until(next);
    }
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const long pair[2] = {mine[k], counts[k]};
        (void)!::write(resultFd, pair, sizeof pair);
    }
    ::_exit(0);
}

// Yesterday and today of one user, as a client would have written them.
void WriteHistory(const std::string& path, int user) {
    const TimeValue now = Now();
    const TimeValue today = StartOfLocalDay(now);
    const TimeValue yesterday = StartOfLocalDay(today - 3600);
    std::string text;
    for (int day = 0; day < 2; ++day) {
        const TimeValue base = (day == 0 ? yesterday : today) + 8 * 3600;
        for (int i = 0; i < 30; ++i) {
            ProtoRecord r;
            r.status = i == 29 && day == 0 ? WorkFinished : Activity;
            r.time = std::min(base + i * 600, now);
            r.user = Named("user", user);
            r.project = Named("History", i % 4);
            r.task = Named("h", i);
            r.projectType = i % 5;
            r.AppendLine(text);
        }
    }
    std::ofstream(path, std::ios::binary) << text;
}

// Answers a report run: the last two days, into a file of the soak folder.
class SoakPrompts final : public ReportPrompts {
public:
    explicit SoakPrompts(std::string path) : path_(std::move(path)) {}
    std::string loadErrors;
    MessageAnswer ShowMessage(const std::string&, MessageIcon, MessageButtons) override {
        return MessageAnswer::No;
    }
    void ShowText(const std::string&, const std::string& text) override { loadErrors += text; }
    bool AskSaveAsPath(const SaveAsRequest&, std::string& path) override {
        path = path_;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
    bool AskUsageStatisticsParams(const std::vector<std::string>&, UsageStatisticsParams& p) override {
        p.startTime = Now() - 86400;
        p.endTime = Now();
        return true;
    }
    bool AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, ConsolidatedParams& p) override {
        p.startTime = Now() - 86400;
        p.endTime = Now();
        return true;
    }

private:
    std::string path_;
};

struct Tally {
    std::atomic<long> reports{0}, reportFailures{0};
    std::atomic<long> rewrites{0}, rewriteFailures{0};
};

}  // namespace

int main(int argc, char** argv) {
    // As the console does at start.
    kavus::LimitMemoryPools();
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: soak_panel [--duration SECONDS] [--protocols N] [--writers N]\n"
                     "                  [--lines-per-second N] [--report-every SECONDS]\n"
                     "                  [--rewrite-every SECONDS] [--folder DIR] [--keep]\n");
        return 2;
    }
    bool madeFolder = false;
    if (o.folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        o.folder = std::string(tmp && *tmp ? tmp : "/tmp") + Named("/kavus-soak-", ::getpid(), "/");
        madeFolder = true;
    }
    if (o.folder.back() != '/') o.folder += '/';
    std::filesystem::create_directories(o.folder);
    for (int i = 0; i < o.protocols; ++i) WriteHistory(ProtocolPath(o.folder, i), i);
    CurrentSettings().NoStatusTimeout = 40;

    std::vector<pid_t> children;
    std::vector<int> stops, results;
    for (int w = 0; w < o.writers; ++w) {
        int stop[2], result[2];
        if (::pipe(stop) != 0 || ::pipe(result) != 0) return 1;
        const pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            // The pipes of the writers before: their stop must not wait for us.
            for (const int fd : stops) ::close(fd);
            for (const int fd : results) ::close(fd);
            ::close(stop[1]);
            ::close(result[0]);
            WriterMain(o, w, stop[0], result[1]);
        }
        ::close(stop[0]);
        ::close(result[1]);
        children.push_back(pid);
        stops.push_back(stop[1]);
        results.push_back(result[0]);
    }

    UserEntryList panel;
    std::mutex snapshotMutex;
    std::vector<std::string> snapshot;  // the panel's protocols for the reports
    if (!panel.Refresh(o.folder)) return 1;
    snapshot = panel.ProtocolPaths();
    const long rssStart = ResidentKiB();
    long rssMax = rssStart;
    long rssWarm = 0;

    Tally tally;
    std::atomic<bool> stop{false};
    const auto stopAt = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                            std::chrono::duration<double>(o.duration));

    std::thread reporter([&] {
        for (long n = 0; !stop; ++n) {
            std::vector<std::string> paths;
            {
                std::lock_guard lock(snapshotMutex);
                paths = snapshot;
            }
            SoakPrompts prompts(o.folder + "report.csv");
            ReportContext context{prompts, 8 * 3600, {}, {}};
            const ReportOutcome outcome =
                n % 2 == 0 ? RunUsageStatisticsReport(paths, context) : RunConsolidatedReport(paths, context);
            ++tally.reports;
            if (outcome != ReportOutcome::Written || !prompts.loadErrors.empty()) {
                ++tally.reportFailures;
                std::fprintf(stderr, "report %ld failed: %s\n", n, prompts.loadErrors.substr(0, 300).c_str());
            }
            for (int t = 0; t < o.reportEvery * 10 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::thread rewriter([&] {
        unsigned pick = 12345;
        while (!stop) {
            pick = pick * 1103515245u + 12345u;
            const std::string path =
                ProtocolPath(o.folder, static_cast<int>((pick >> 8) % static_cast<unsigned>(o.protocols)));
            // The edit path with nothing changed: load, drop marks, hand the
            // records back, save.
            CLogParser parser;
            std::string errors, saveError;
            std::vector<ProtoRecord> records;
            bool ok = parser.LoadProtocol(path, errors) && errors.empty();
            if (ok) {
                parser.Normalize(false);
                parser.GetRecordsWithoutMarks(records);
                parser.SetRecords(records);
                ok = parser.SaveProtocol(path, saveError);
            }
            ++tally.rewrites;
            if (!ok) {
                ++tally.rewriteFailures;
                std::fprintf(stderr, "rewrite of %s failed: %s%s\n", path.c_str(),
                             errors.substr(0, 200).c_str(), saveError.c_str());
            }
            for (int t = 0; t < o.rewriteEvery * 10 && !stop; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    long refreshes = 0, refreshFailures = 0, unreadableRows = 0;
    double refreshSeconds = 0, slowest = 0;
    auto nextTick = Steady::now();
    auto nextSample = Steady::now() + std::chrono::seconds(10);
    while (Steady::now() < stopAt) {
        nextTick += std::chrono::seconds(1);
        const auto t0 = Steady::now();
        if (!panel.Refresh(o.folder)) ++refreshFailures;
        const double took = std::chrono::duration<double>(Steady::now() - t0).count();
        ++refreshes;
        refreshSeconds += took;
        slowest = std::max(slowest, took);
        const std::string_view failure = "Не удалось открыть файл "_w;
        for (const UserEntry& e : panel.entries)
            if (e.projectText.compare(0, failure.size(), failure) == 0) ++unreadableRows;
        if (panel.size() != static_cast<std::size_t>(o.protocols)) ++refreshFailures;
        {
            std::lock_guard lock(snapshotMutex);
            snapshot = panel.ProtocolPaths();
        }
        rssMax = std::max(rssMax, ResidentKiB());
        if (Steady::now() >= nextSample) {
            // The first sample is taken once a report and rewrites have run,
            // so that the threads' memory pools are in it.
            if (rssWarm == 0) rssWarm = ResidentKiB();
            std::printf("t=%4.0f s  refreshes %ld  mean %.3f s  RSS %ld KiB\n",
                        o.duration - std::chrono::duration<double>(stopAt - Steady::now()).count(), refreshes,
                        refreshSeconds / static_cast<double>(refreshes), ResidentKiB());
            std::fflush(stdout);
            nextSample += std::chrono::seconds(10);
        }
        std::this_thread::sleep_until(nextTick);
    }
    stop = true;
    reporter.join();
    rewriter.join();
    const long rssEnd = ResidentKiB();

    // Stop the clients and collect what they appended.
    std::map<int, long> appended;
    long appendedTotal = 0;
    for (std::size_t w = 0; w < children.size(); ++w) {
        ::close(stops[w]);
        int status = 0;
        ::waitpid(children[w], &status, 0);
        long pair[2];
        while (::read(results[w], pair, sizeof pair) == static_cast<ssize_t>(sizeof pair)) {
            appended[static_cast<int>(pair[0])] = pair[1];
            appendedTotal += pair[1];
        }
        ::close(results[w]);
    }

    // Every appended line must be in its protocol, once.
    long lost = 0, doubled = 0;
    for (int i = 0; i < o.protocols; ++i) {
        CLogParser parser;
        std::string errors;
        if (!parser.LoadProtocol(ProtocolPath(o.folder, i), errors)) {
            lost += appended[i];
            continue;
        }
        std::map<std::string, int> seen;
        for (const ProtoRecord& r : parser.records)
            if (r.task.size() > 1 && r.task[0] == 'w') ++seen[r.task];
        const int writer = i % o.writers;
        long found = 0;
        for (const auto& [task, n] : seen) {
            if (task.rfind(Named("w", writer, "-"), 0) != 0) continue;
            ++found;
            if (n > 1) doubled += n - 1;
        }
        lost += std::max(0L, appended[i] - found);
    }

    std::printf("soak: %.0f s, %d protocols, %d writers\n", o.duration, o.protocols, o.writers);
    std::printf("  refreshes        %ld (mean %.3f s, slowest %.3f s), failed %ld, unreadable rows %ld\n",
                refreshes, refreshSeconds / static_cast<double>(std::max(1L, refreshes)), slowest,
                refreshFailures, unreadableRows);
    std::printf("  reports          %ld, failed %ld\n", tally.reports.load(), tally.reportFailures.load());
    std::printf("  rewrites         %ld, failed %ld\n", tally.rewrites.load(), tally.rewriteFailures.load());
    std::printf("  lines appended   %ld, lost %ld, found twice %ld\n", appendedTotal, lost, doubled);
    if (rssWarm == 0) rssWarm = rssEnd;
    std::printf(
        "  RSS              after the first refresh %ld KiB, after 10 s %ld KiB, end %ld KiB, highest %ld "
        "KiB\n",
        rssStart, rssWarm, rssEnd, rssMax);

    if (madeFolder && !o.keep) std::filesystem::remove_all(o.folder);
    // Flat memory: the rows and the parsers of one refresh are all there is
    // to keep; allow for the allocator's slack and the protocols' growth.
    const bool flat = rssEnd - rssWarm < 32 * 1024;
    const bool good = refreshFailures == 0 && unreadableRows == 0 && tally.reportFailures == 0 &&
                      tally.rewriteFailures == 0 && lost == 0 && doubled == 0 && appendedTotal > 0 && flat;
    std::printf("soak: %s\n", good ? "passed" : "FAILED");
    return good ? 0 : 1;
}
