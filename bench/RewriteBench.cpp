// Saving a large protocol: the rewrite's speed against `cp` of the same file,
// the peak memory of a process that saves it, and the longest wait of a
// client that appends under the lock while the save runs.
//
// The protocols are made here, in DataDir(): KAVUS_BENCH_REWRITE_MB (default
// 2048) for speed and memory, 100 MB for the client's wait.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "BenchSupport.h"
#include "platform/ContentDigest.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus::bench {
namespace {

double MB(std::uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

std::uint64_t BigSize() {
    const char* mb = std::getenv("KAVUS_BENCH_REWRITE_MB");
    return std::uint64_t(mb != nullptr ? std::atoll(mb) : 2048) * 1000000;
}

// A protocol of plain lines, at least `size` bytes; its first line has a
// byte that the edit flips.
constexpr std::size_t kEditAt = 28;

std::string Line(std::uint64_t i) {
    char line[128];
    const int n = std::snprintf(
        line, sizeof line, "%d;2024%02d%02d%02d%02d00;User%03d;Project %llu;Task %llu;1;\r\n",
        i % 7 == 0 ? 3 : 1, int(1 + i / 40000 % 12), int(1 + i / 1500 % 28), int(i / 60 % 24), int(i % 60),
        int(i % 500), (unsigned long long)(i % 97), (unsigned long long)(i % 1013));
    return std::string(line, static_cast<std::size_t>(n));
}

std::string MakeProtocol(const std::string& name, std::uint64_t size) {
    const std::string path = DataDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        std::fseek(f, 0, SEEK_END);
        const long long have = std::ftell(f);
        std::fclose(f);
        if (have >= 0 && std::uint64_t(have) >= size && std::uint64_t(have) < size + 1000000) return path;
    }
    f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return {};
    std::string chunk;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < size; ++i) {
        chunk += Line(i);
        if (chunk.size() >= (1u << 20) || written + chunk.size() >= size) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            written += chunk.size();
            chunk.clear();
        }
    }
    std::fclose(f);
    return path;
}

std::uint64_t FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    const long long n = std::ftell(f);
    std::fclose(f);
    return n < 0 ? 0 : std::uint64_t(n);
}

// Reads the protocol, flips the edited byte and saves it. The whole file is
// rewritten: the change comes at its start.
bool LoadEditSave(const std::string& path, double& seconds) {
    // As the editor reads it: a line that a client is still writing is left out.
    std::string content;
    bool whole = false;
    if (!ReadProtocolBytes(path, kWholeProtocol, content, whole) || !whole) return false;
    const RewriteBase base{true, content.size(), ContentDigest(content)};
    content[kEditAt] = content[kEditAt] == 'A' ? 'B' : 'A';
    RewriteStatus status = RewriteStatus::OpenFailed;
    seconds = BestSeconds(1, [&] { status = RewriteProtocolFile(path, content, base).status; });
    return status == RewriteStatus::Done;
}

// The same, with the new content streamed from the old file: a save whose
// source hands out pieces (memory for a piece only).
class FlippedFile final : public RewriteSource {
public:
    explicit FlippedFile(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~FlippedFile() override {
        if (f_ != nullptr) std::fclose(f_);
    }
    Step Next(std::string& out) override {
        if (f_ == nullptr) return Step::Failed;
        out.resize(1 << 20);
        const std::size_t n = std::fread(out.data(), 1, out.size(), f_);
        out.resize(n);
        if (first_ && n > kEditAt) out[kEditAt] = out[kEditAt] == 'A' ? 'B' : 'A';
        first_ = false;
        return n == 0 ? Step::End : Step::More;
    }

private:
    std::FILE* f_;
    bool first_ = true;
};

bool StreamEditSave(const std::string& path, double& seconds) {
    // The base, as a loader would have noted it, read in pieces here.
    RewriteBase base{true, 0, 0};
    {
        ContentDigester digest;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return false;
        std::string buf(1 << 20, '\0');
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) digest.Add({buf.data(), n});
        std::fclose(f);
        base.length = digest.Length();
        base.digest = digest.Value();
    }
    RewriteStatus status = RewriteStatus::OpenFailed;
    seconds = BestSeconds(1, [&] {
        FlippedFile source(path);
        status = RewriteProtocolFile(path, source, base).status;
    });
    return status == RewriteStatus::Done;
}

// Runs this program as a child that saves and prints "peak-KB seconds".
bool Child(const std::string& job, long& kilobytes, double& seconds) {
    std::string printed;
    return RunChildJob(job, printed) && std::sscanf(printed.c_str(), "%ld %lf", &kilobytes, &seconds) == 2;
}

void BM_SaveLargeProtocol(benchmark::State& state) {
    const std::string path = MakeProtocol("rewrite-large.wlg", BigSize());
    const std::uint64_t size = FileSize(path);
    if (path.empty() || size == 0) {
        state.SkipWithError("cannot make the protocol");
        return;
    }
    const std::string copy = path + ".cp";
    long kilobytes = 0;
    double seconds = 0;
    double cpSeconds = 0, syncedSeconds = 0;
    const auto timed = [&](const std::string& command) {
        const double seconds = BestSeconds(1, [&] {
            if (std::system(command.c_str()) != 0) state.SkipWithError("the copy failed");
        });
        std::remove(copy.c_str());
        return seconds;
    };
    for (auto _ : state) {
        cpSeconds = timed("cp '" + path + "' '" + copy + "'");
        // The same copy made durable, as a save must make its copy and the
        // protocol (twice the bytes: the old content and the new).
        syncedSeconds = timed("dd if='" + path + "' of='" + copy + "' bs=1M conv=fsync status=none");
        if (!Child("memory:" + path, kilobytes, seconds)) state.SkipWithError("the child's save failed");
    }
    const double peak = static_cast<double>(kilobytes) * 1024;
    state.counters["peak_ratio_to_size"] = peak / static_cast<double>(size);
    state.counters["ratio_to_cp"] = seconds / cpSeconds;
    state.counters["ratio_to_synced_copy"] = seconds / syncedSeconds;
    Summary(
        "6 save large",
        Format(
            "save of %.0f MB (content in memory): %.2f s = %.2f x `cp` of the file (%.2f s) = %.2f x a "
            "copy flushed to disk (%.2f s; a save writes and flushes the bytes twice); peak memory %.0f MB = "
            "%.3f x the protocol (target <= 1.3)",
            MB(size), seconds, seconds / cpSeconds, cpSeconds, seconds / syncedSeconds, syncedSeconds,
            peak / 1e6, peak / static_cast<double>(size)));
}

void BM_SaveLargeProtocolStreamed(benchmark::State& state) {
    const std::string path = MakeProtocol("rewrite-large.wlg", BigSize());
    const std::uint64_t size = FileSize(path);
    long kilobytes = 0;
    double seconds = 0;
    for (auto _ : state)
        if (!Child("stream:" + path, kilobytes, seconds)) state.SkipWithError("the child's save failed");
    const double peak = static_cast<double>(kilobytes) * 1024;
    state.counters["peak_ratio_to_size"] = peak / static_cast<double>(size);
    Summary(
        "6 save large streamed",
        Format("save of %.0f MB (content streamed from a source): %.2f s, peak memory %.1f MB = %.4f x the "
               "protocol",
               MB(size), seconds, peak / 1e6, peak / static_cast<double>(size)));
}

// A client appends one line at a time under the lock, as fast as it can,
// while the protocol is saved; its longest wait for the lock is the figure.
void BM_ClientWaitDuringSave(benchmark::State& state) {
    const std::string path = MakeProtocol("rewrite-100mb.wlg", 100000000);
    if (path.empty()) {
        state.SkipWithError("cannot make the protocol");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<long long> longestMicros{0};
    std::atomic<long long> appends{0};
    double saveSeconds = 0;
    for (auto _ : state) {
        stop = false;
        std::thread client([&] {
            const std::string line = "1;20241231235959;Client;Late;Line;1;\r\n";
            while (!stop) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd < 0) break;
                const auto t0 = std::chrono::steady_clock::now();
                ::flock(fd, LOCK_EX);
                const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count();
                if (::write(fd, line.data(), line.size()) < 0) break;
                ::close(fd);
                ++appends;
                long long seen = longestMicros;
                while (waited > seen && !longestMicros.compare_exchange_weak(seen, waited)) {
                }
            }
        });
        double seconds = 0;
        for (int i = 0; i < 3; ++i) {
            if (!LoadEditSave(path, seconds)) state.SkipWithError("the save failed");
            saveSeconds = std::max(saveSeconds, seconds);
        }
        stop = true;
        client.join();
    }
    // What the client appended is kept by the saves; cut back for the next run.
    if (::truncate(path.c_str(), 100000000) != 0) state.SkipWithError("cannot cut the protocol back");
    const double longest = static_cast<double>(longestMicros.load()) / 1e6;
    state.counters["longest_wait_s"] = longest;
    state.counters["wait_ratio_to_save"] = longest / saveSeconds;
    Summary("6 save client wait",
            Format("client appending during saves of 100 MB: longest wait %.3f s (target < 1) = %.2f x the "
                   "longest save (%.2f s); %lld appends",
                   longest, longest / saveSeconds, saveSeconds, appends.load()));
}

int RunChild(const char* job) {
    const char* colon = std::strchr(job, ':');
    if (!colon) return 2;
    const std::string what(job, colon);
    const std::string path(colon + 1);
    double seconds = 0;
    const bool ok = what == "memory" ? LoadEditSave(path, seconds) : StreamEditSave(path, seconds);
    std::printf("%ld %f\n", OwnPeakKilobytes(), seconds);
    return ok ? 0 : 1;
}

BENCHMARK(BM_SaveLargeProtocol)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SaveLargeProtocolStreamed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ClientWaitDuringSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kavus::bench

int main(int argc, char** argv) {
    if (const char* job = kavus::bench::ChildJob(argc, argv)) return kavus::bench::RunChild(job);
    return kavus::bench::RunBenchmarks(argc, argv);
}
