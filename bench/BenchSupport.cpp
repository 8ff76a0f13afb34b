/*
 * Supplies the benchmarks with input, baselines and output. The data helpers build on DataDir and
 * end the process with exit code 1 when the data is missing, so callers get usable values without
 * checking. The raw read and line-count loops give the times that other figures are divided by.
 * Results gather in one map through Summary, which RunBenchmarks prints after the last benchmark.
 * RunChildJob and ChildJob are two ends of one protocol: the first starts this same program with a
 * job option, the second recognises it.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "platform/FileAccess.h"

namespace kavus::bench {

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string DataDir() {
    const char* env = std::getenv("KAVUS_BENCH_DATA");
    // An empty variable counts as unset, so dir is never empty and back() below is valid.
    std::string dir = env && *env ? env : "build/bench-data";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Expects 14 digits, year first: 20240315093000 is read as 2024, 03, 15, 09, 30, 00. Any other
// length, or fields that FromLocalFields refuses, ends the run.
TimeValue DataNow() {
    std::ifstream in(DataDir() + "now.txt");
    std::string stamp;
    in >> stamp;
    LocalFields f;
    if (stamp.size() == 14) {
        f.year = std::atoi(stamp.substr(0, 4).c_str());
        f.month = std::atoi(stamp.substr(4, 2).c_str());
        f.day = std::atoi(stamp.substr(6, 2).c_str());
        f.hour = std::atoi(stamp.substr(8, 2).c_str());
        f.minute = std::atoi(stamp.substr(10, 2).c_str());
        f.second = std::atoi(stamp.substr(12, 2).c_str());
        TimeValue t = 0;
        if (FromLocalFields(f, t)) return t;
    }
    std::fprintf(stderr, "no usable %snow.txt; run scripts/bench.sh\n", DataDir().c_str());
    std::exit(1);
}

std::string YearFolder() { return DataDir() + "folder/"; }

std::vector<std::string> ProtocolPaths(const std::string& folder) {
    std::vector<std::string> paths;
    if (!FindFilesWithExtension(folder, ".wlg", paths) || paths.empty()) {
        std::fprintf(stderr, "no protocols in %s; run scripts/bench.sh\n", folder.c_str());
        std::exit(1);
    }
    // Sorting makes the order independent of how the folder is listed, so runs over the same data
    // visit files alike.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::uint64_t TotalSize(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        struct stat st {};
        // A file that cannot be examined adds nothing to the sum.
        if (::stat(p.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

std::string ReadOrDie(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        std::fprintf(stderr, "cannot read %s; run scripts/bench.sh\n", path.c_str());
        std::exit(1);
    }
    return bytes;
}

// Text after the last line feed is not counted: "a\nb" gives 1. An empty view skips the loop, so
// memchr is not called.
std::size_t MemchrLineCount(std::string_view bytes) {
    std::size_t n = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!hit) break;
        ++n;
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

// The calling thread works too, so only threads - 1 are started, and a count of 0 or 1 reads
// everything here.
std::uint64_t ReadAllFiles(const std::vector<std::string>& paths, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> total{0};
    auto work = [&] {
        std::vector<char> buffer;
        std::uint64_t mine = 0;
        // The atomic increment hands each index to exactly one thread, so a thread with small
        // files simply takes more of them.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            const int fd = ::open(paths[i].c_str(), O_RDONLY);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0) {
                const auto size = static_cast<std::size_t>(st.st_size);
                // The buffer only grows, so later files of equal or smaller size cost no
                // allocation.
                if (buffer.size() < size) buffer.resize(size);
                std::size_t got = 0;
                while (got < size) {
                    const ssize_t r = ::read(fd, buffer.data() + got, size - got);
                    // A short read continues the loop; end of file or an error leaves it, and the
                    // bytes got so far still count.
                    if (r <= 0) break;
                    got += static_cast<std::size_t>(r);
                }
                mine += got;
            }
            ::close(fd);
        }
        // Added once per thread, which keeps the shared counter out of the read loop.
        total += mine;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return total.load();
}

MessageAnswer ScriptedPrompts::ShowMessage(const std::string&, MessageIcon, MessageButtons buttons) {
    ++messages;
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
}

void ScriptedPrompts::ShowText(const std::string&, const std::string& text) {
    ++textsShown;
    textBytes += text.size();
}

bool ScriptedPrompts::AskSaveAsPath(const SaveAsRequest&, std::string& path) {
    path = reportPath_;
    return true;
}

bool ScriptedPrompts::AskUsageStatisticsParams(const std::vector<std::string>& users,
                                               UsageStatisticsParams& params) {
    userNames = users.size();
    params.startTime = from_;
    params.endTime = to_;
    params.userFilter.clear();
    return true;
}

bool ScriptedPrompts::AskConsolidatedParams(const std::vector<std::string>&, const std::vector<std::string>&,
                                            const std::vector<std::string>& users,
                                            ConsolidatedParams& params) {
    userNames = users.size();
    params = ConsolidatedParams{};
    params.startTime = from_;
    params.endTime = to_;
    return true;
}

namespace {

// The map keeps its keys sorted, so the summary prints in key order, not run order. Numbers in
// keys need padding for this: "02" sorts before "16", but "2" would not.
std::map<std::string, std::string>& SummaryLines() {
    static std::map<std::string, std::string> lines;
    return lines;
}

}  // namespace

void Summary(const std::string& key, const std::string& line) { SummaryLines()[key] = line; }

// Text beyond 1023 characters is cut off, since the buffer also holds the terminator.
std::string Format(const char* pattern, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

long OwnPeakKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof line, status)) {
        // atol skips the blanks after the label and stops at the unit. If no such line appears,
        // the result stays -1.
        if (std::strncmp(line, "VmHWM:", 6) == 0) kilobytes = std::atol(line + 6);
    }
    std::fclose(status);
    return kilobytes;
}

namespace {
constexpr std::string_view kChildOption = "--kavus-child=";
}

bool RunChildJob(const std::string& job, std::string& printed) {
    char self[4096];
    // readlink writes no terminator, hence the byte held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    const std::string command = std::string(self) + " " + std::string(kChildOption) + job;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    printed.clear();
    char buf[4096];
    // Reading to the end before pclose keeps the child from blocking on a full pipe.
    for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) printed.append(buf, got);
    return ::pclose(pipe) == 0;
}

// Matches only when the option is the sole argument; "--kavus-child=big" gives "big", a pointer
// into argv itself.
const char* ChildJob(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]).starts_with(kChildOption))
        return argv[1] + kChildOption.size();
    return nullptr;
}

int RunBenchmarks(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, and whatever remains is rejected below. A
    // program with child jobs must therefore ask ChildJob first.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nSUMMARY %s\n", argv[0]);
    for (const auto& [key, line] : SummaryLines()) std::printf("  %s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace kavus::bench
