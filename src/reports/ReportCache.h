#pragma once

// What a report took from each protocol, kept on the supervisor's machine
// (never in the shared folder), so that the next report reads of a protocol
// that merely grew only the appended bytes, and nothing of one that did not
// change.
//
// A protocol's timeline, sorted by time, is settled up to its last record
// that is no presence mark: every activity before it has its end, the next
// such record, already in the file, and appended records of a later time
// leave it as it is. So an entry keeps the settled intervals, that last
// record and a trailing presence mark (the two that appended records can
// still change), the names and the lines' error text. Appended records that
// go back before the latest time already read, or any other change of the
// file (another file under the name, a shorter one, changed bytes where the
// digests look, a NUL byte, an unfinished last line), make the protocol be
// read in full. The cache only saves work: what it delivers is what a full
// read delivers, and a file in it that does not check out is not used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/LocalTime.h"
#include "reports/IntervalStore.h"

namespace kavus {

// One interval as the report takes it, its names numbers in the protocol's
// own list.
using YieldInterval = CompactInterval;

// A stretch of a protocol's settled intervals in time order (kSummedBlock of
// them, the last one fewer), summed: what a report that only adds up
// durations per user and project type needs of them, unless an edge of its
// period or a warning falls among them.
inline constexpr std::size_t kSummedBlock = 256;
// A block's intervals longer than this are kept beside its sums: warnings
// over any limit of whole hours from this one on need no more of the block.
// Supervisors set the limit in hours, mostly to a working day; intervals
// that long are rare.
inline constexpr std::int64_t kSummedLongSeconds = 4 * 3600;
struct SummedBlock {
    TimeValue first = 0;         // the time of its first interval
    TimeValue last = 0;          // and of its last
    std::int64_t longest = 0;    // the longest duration among them
    std::uint64_t digest = 0;    // of the intervals' bytes
    std::uint32_t count = 0;     // intervals
    std::uint32_t sumsFrom = 0;  // its sums: [sumsFrom, sumsFrom + sumsCount)
    std::uint32_t sumsCount = 0;
    std::uint32_t longFrom = 0;  // its long ones: [longFrom, longFrom + longCount)
    std::uint32_t longCount = 0;
    std::uint32_t unused = 0;
    bool operator==(const SummedBlock&) const = default;
};
// The seconds of a block's intervals of one user and project type, in the
// order the block meets them; a user's number is the yield's.
struct TypeSum {
    std::uint32_t user = 0;
    std::int32_t projectType = 0;
    std::int64_t seconds = 0;
    bool operator==(const TypeSum&) const = default;
};

// A protocol's settled intervals as sums (ReportCache::ReadSummed). The
// intervals of a block are read again when a report needs them: from the
// entry, or, when the entry no longer holds them as they were summed, from
// the protocol's bytes up to the length they were read from, which must
// still be what they were.
class SummedIntervals {
public:
    std::vector<SummedBlock> blocks;
    std::vector<TypeSum> sums;
    // The blocks' intervals longer than kSummedLongSeconds, in time order.
    IntervalList longOnes;

    // The intervals of block b, their names the yield's numbers; false when
    // neither the entry nor the protocol gives them as they were summed.
    [[nodiscard]] bool Fetch(std::size_t b, IntervalList& out) const;
    const std::string& protocolPath() const { return protocol_; }

private:
    friend class ReportCache;
    std::string protocol_;
    std::string entryFile_;
    std::uint64_t length_ = 0;  // of the protocol's bytes summed
    std::uint64_t headDigest_ = 0, tailDigest_ = 0;
    std::uint32_t met_ = 0;  // names the intervals may have
};

// What a report takes from one protocol: its intervals in time order and the
// error text of its bad lines. The names come in the order in which the
// intervals meet them (user, project and task of each in turn), and those
// that no interval has after them.
struct ProtocolYield {
    std::vector<std::string> names;
    IntervalList intervals;
    std::string lineErrors;
    // The intervals meet the first `met` names, in their order.
    std::uint32_t met = 0;
    // The names of the intervals by kind, each in the order of its first
    // appearance among them.
    std::vector<std::uint32_t> projects, tasks, users;
    // Set by ReadSummed: the settled intervals before `intervals` as sums.
    std::shared_ptr<const SummedIntervals> summed;
};

// How a protocol was read, for the benchmarks and tests.
struct CacheReadStats {
    enum class How { Unchanged, Appended, Full } how = How::Full;
    std::uint64_t bytesRead = 0;
    bool stored = false;  // a new entry was written
};

class ReportCache {
public:
    // An empty folder: no cache, every protocol is read in full.
    explicit ReportCache(std::string folder = {}) : folder_(std::move(folder)) {}

    bool enabled() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }

    // The protocol as a report reads it. False when it cannot be read (or
    // memory ran out): the report then says that it could not be opened.
    [[nodiscard]] bool Read(const std::string& path, ProtocolYield& out,
                            CacheReadStats* stats = nullptr) const;
    // The same, but the settled intervals that the entry holds stay there:
    // out.summed sums them, out.intervals holds those after them. Without a
    // cache, or when no entry could be stored, out is what Read gives.
    [[nodiscard]] bool ReadSummed(const std::string& path, ProtocolYield& out,
                                  CacheReadStats* stats = nullptr) const;

    // The entry's file for a protocol (for tests).
    std::string EntryPath(const std::string& protocolPath) const;

    // Prunes the folder (PruneReportCache with the usual rules) when it was
    // last pruned more than a day ago, so that it does not grow without bound.
    void PruneWhenDue() const;

private:
    [[nodiscard]] bool ReadAs(const std::string& path, ProtocolYield& out, CacheReadStats* stats,
                              bool summed) const;
    std::string folder_;
};

// What pruning removes of a cache folder: entries of protocols that are gone
// (their folder still there), entries not written for maxAgeDays, the oldest
// entries beyond maxBytes, and files that writers which died left. Nothing
// but the cache's own names is touched.
struct CachePruneRules {
    int maxAgeDays = 60;
    std::uint64_t maxBytes = std::uint64_t{2} << 30;
};
struct CachePruneResult {
    std::size_t removed = 0;
    std::size_t kept = 0;
    std::uint64_t bytesKept = 0;
};
CachePruneResult PruneReportCache(const std::string& folder, const CachePruneRules& rules = {});

// The cache folder of this user on this machine: KAVUS_CACHE_DIR when set
// (empty: no cache), else the system's place for caches.
std::string DefaultReportCacheFolder();

// The protocol bytes that every ReportCache::Read of this process has read so
// far (for the benchmarks).
std::uint64_t ReportCacheProtocolBytesRead();

// A protocol read in full, the cache aside: the reference for the tests.
[[nodiscard]] bool ReadProtocolYield(const std::string& path, ProtocolYield& out);

}  // namespace kavus
