#pragma once

// Gathering the intervals of every protocol of a report, side by side on the
// thread team.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "reports/IntervalStore.h"

namespace kavus {

// Progress of gathering: called with protocols read and their number; return
// false to cancel. It is always called on the thread that gathers.
using GatherProgress = std::function<bool(std::size_t done, std::size_t total)>;

struct GatherOptions {
    // 0: as many threads as the machine has cores (or KAVUS_THREADS when set).
    unsigned threads = 0;
    GatherProgress progress;
    // Where what each protocol yielded is kept between reports (see
    // ReportCache); empty: every protocol is read in full.
    std::string cacheFolder;
    // Leaves each protocol's intervals in a run of its own (IntervalStore::
    // runs) instead of merging them by time: for a report whose sums do not
    // depend on the order across protocols.
    bool keepRuns = false;
    // With keepRuns and the cache: a run may hold the intervals that the
    // cache's entry holds as their sums (IntervalRun::summed), for a report
    // that adds up durations per user and project type.
    bool summedRuns = false;
};

// Reads the protocols at paths (in the panel's display order, which decides
// the order of load errors, names and intervals of equal time) into store.
// False when cancelled through the progress callback (store is then
// incomplete).
bool GatherIntervals(std::span<const std::string> paths, IntervalStore& store,
                     const GatherOptions& options = {});

// Frees what the store holds on up to `threads` threads (0: the default).
// A year of protocols leaves thousands of interval lists, many of them
// large enough to lie in a mapping of their own, which one thread would give
// back to the system one by one.
void ReleaseGathered(IntervalStore& store, unsigned threads);

// The order in which `threads` threads take protocols of these sizes: the
// big ones first, biggest first, then the others in the order given.
std::vector<std::size_t> WorkOrder(std::span<const std::uint64_t> sizes, std::size_t threads);

}  // namespace kavus
