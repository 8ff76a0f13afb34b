// Gathering the intervals of every protocol of a report.

#include "reports/ReportGather.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <vector>

#include "platform/FsPath.h"
#include "platform/Parallel.h"
#include "reports/ProtocolIntervals.h"
#include "reports/ReportCache.h"

namespace kavus {

namespace {

// A protocol's timeline is in time order already; the merge and the runs
// rely on it.
void KeepInTimeOrder(IntervalList& v) {
    const auto earlier = [](const CompactInterval& a, const CompactInterval& b) { return a.time < b.time; };
    if (!std::is_sorted(v.begin(), v.end(), earlier)) std::stable_sort(v.begin(), v.end(), earlier);
}

}  // namespace

std::vector<std::size_t> WorkOrder(std::span<const std::uint64_t> sizes, std::size_t threads) {
    std::uint64_t sum = 0;
    for (const std::uint64_t size : sizes) sum += size;
    const std::uint64_t big = sum / (std::max<std::size_t>(threads, 1) * 64);
    std::vector<std::size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto small =
        std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return sizes[i] > big; });
    std::stable_sort(order.begin(), small, [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

void ReleaseGathered(IntervalStore& store, unsigned threads) {
    std::vector<IntervalRun>& runs = store.runs;
    ParallelFor(runs.size(), threads, [&](std::size_t i) { runs[i] = IntervalRun{}; });
    store = IntervalStore{};
}

bool GatherIntervals(std::span<const std::string> paths, IntervalStore& store, const GatherOptions& options) {
    store = IntervalStore{};
    const std::size_t total = paths.size();
    const auto report = [&](std::size_t done) { return !options.progress || options.progress(done, total); };
    if (total == 0) return true;
    if (!report(0)) return false;

    const ReportCache cache(options.cacheFolder);
    cache.PruneWhenDue();
    const bool summed = options.keepRuns && options.summedRuns;
    const auto oneByOne = [&] {
        for (std::size_t i = 0; i < total; ++i) {
            IntervalStore one;
            std::shared_ptr<const SummedIntervals> sums;
            LoadProtocolThroughCache(cache, paths[i], one, summed ? &sums : nullptr);
            IntervalRun& run = store.runs.emplace_back();
            run.summed = std::move(sums);
            run.map = store.AbsorbNames(one);
            run.intervals = std::move(one.intervals);
            KeepInTimeOrder(run.intervals);
            if (!report(i + 1)) return false;
        }
        if (!options.keepRuns) {
            // Merged by ranges of time as on many threads: a range sorts
            // within the caches, where one sort of all would not.
            std::vector<IntervalStore> ones(total);
            std::vector<const IntervalStore*> parts(total);
            std::vector<std::vector<NameId>> maps(total);
            for (std::size_t i = 0; i < total; ++i) {
                ones[i].intervals = std::move(store.runs[i].intervals);
                maps[i] = std::move(store.runs[i].map);
                parts[i] = &ones[i];
            }
            store.runs = {};
            MergeRunsByTime(parts, maps, store.intervals, 1);
        }
        return true;
    };
    const std::size_t threads = std::min<std::size_t>(ResolveThreadCount(options.threads), total);
    if (threads <= 1) return oneByOne();

    // Workers read protocols in any order; this thread takes their names and
    // errors strictly in the order of paths, so that they come out as from
    // one thread, and it alone calls the progress callback. A protocol's run
    // is kept as soon as its names are taken; merged by time, the intervals
    // are merged at the end, on every thread, in the same order.
    std::vector<std::unique_ptr<IntervalStore>> results(total);
    std::vector<const IntervalStore*> parts(total, nullptr);
    std::vector<std::vector<NameId>> maps(total);
    std::vector<std::shared_ptr<const SummedIntervals>> sums(summed ? total : 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t completed = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    // The protocols in the order of the paths, so that they are finished
    // about in the order this thread takes them in, and it takes in their
    // names while the others read instead of all at the end; but the big
    // ones first, biggest first: one of them taken last would keep a single
    // thread busy while the others have nothing left. A protocol is big
    // when it holds more than a sixty-fourth of a thread's share of the
    // bytes, so that the one taken last costs at most that. The size only orders
    // the work; a file that cannot be looked at counts as small.
    std::vector<std::uint64_t> sizes(total, 0);
    ParallelFor(total, static_cast<unsigned>(threads), [&](std::size_t i) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(FsPath(paths[i]), error);
        if (!error) sizes[i] = size;
    });
    const std::vector<std::size_t> order = WorkOrder(sizes, threads);

    const std::function<void()> work = [&] {
        while (!stop.load()) {
            const std::size_t taken = next.fetch_add(1);
            if (taken >= total) break;
            const std::size_t i = order[taken];
            auto one = std::make_unique<IntervalStore>();
            LoadProtocolThroughCache(cache, paths[i], *one, summed ? &sums[i] : nullptr);
            KeepInTimeOrder(one->intervals);
            {
                std::lock_guard lock(mutex);
                results[i] = std::move(one);
                ++completed;
            }
            changed.notify_one();
        }
    };

    // This thread takes the finished protocols in order while the helpers
    // read; with no helper it reads them all itself.
    bool cancelled = false;
    bool alone = false;
    RunBeside(threads, work, [&](std::size_t granted) {
        if (granted == 0) {
            alone = true;
            return;
        }
        if (options.keepRuns) store.runs.resize(total);
        std::size_t combined = 0;
        std::size_t reported = 0;
        while (combined < total) {
            std::size_t ready = combined;
            std::size_t doneNow = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return completed != reported; });
                doneNow = completed;
                while (ready < total && results[ready]) ++ready;
            }
            // A finished result is no longer touched by any worker.
            for (; combined < ready; ++combined) {
                IntervalStore& one = *results[combined];
                if (options.keepRuns) {
                    // What is left of the store goes now, while the others read.
                    store.runs[combined].map = store.AbsorbNames(one);
                    store.runs[combined].intervals = std::move(one.intervals);
                    if (summed) store.runs[combined].summed = std::move(sums[combined]);
                    results[combined].reset();
                } else {
                    maps[combined] = store.AbsorbNames(one);
                    parts[combined] = &one;
                }
            }
            reported = doneNow;
            if (!report(reported)) {
                cancelled = true;
                // The helpers end with the protocol in hand.
                stop = true;
                return;
            }
        }
    });
    if (alone) return oneByOne();
    if (cancelled) return false;
    if (!options.keepRuns) {
        MergeRunsByTime(parts, maps, store.intervals, static_cast<unsigned>(threads));
        ParallelFor(total, static_cast<unsigned>(threads), [&](std::size_t i) { results[i].reset(); });
    }
    return true;
}

}  // namespace kavus
