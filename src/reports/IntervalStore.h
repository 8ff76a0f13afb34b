#pragma once

// The intervals of a report run in a compact form. A report over a few
// thousand protocols of a year each holds millions of intervals but only a
// few thousand distinct user, project and task names, so each interval keeps
// the numbers of its names in one shared table instead of three strings.

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/LocalTime.h"

namespace kavus {

using NameId = std::uint32_t;

// Distinct byte strings, numbered in the order they were first met. The
// names lie one after the other in one buffer, found through an open-address
// table of their numbers: no allocation per name, and a lookup touches two
// arrays. A view from Name stays valid until the next Intern.
class NameTable {
public:
    NameId Intern(std::string_view name);
    // False when the name has never been interned.
    bool Find(std::string_view name, NameId& id) const;
    std::string_view Name(NameId id) const { return {bytes_.data() + spans_[id].offset, spans_[id].size}; }
    std::size_t size() const { return spans_.size(); }
    // Forgets every name but keeps the memory.
    void Clear();

    // Names are a few dozen bytes: compared eight at a time in place, not by
    // a library call.
    static bool SameBytes(const char* a, const char* b, std::size_t n);

private:
    struct Span {
        std::size_t offset;
        std::size_t size;
        std::uint64_t hash;
    };

    static std::uint64_t Hash(std::string_view name);
    void Grow();

    std::string bytes_;
    std::vector<Span> spans_;
    std::vector<std::uint32_t> slots_;  // number + 1, 0 when free
};

// A report filter on one name: empty matches every name, otherwise only the
// name equal to it byte for byte.
class NameFilter {
public:
    NameFilter(const NameTable& names, const std::string& filter)
        : any_(filter.empty()), known_(!any_ && names.Find(filter, id_)) {}
    bool Matches(NameId id) const { return any_ || (known_ && id == id_); }

private:
    bool any_;
    NameId id_ = 0;
    bool known_;
};

// One activity of a protocol with its names as numbers of a NameTable: it
// lasts duration seconds from time.
struct CompactInterval {
    TimeValue time = 0;
    std::int64_t duration = 0;
    NameId user = 0;
    NameId project = 0;
    NameId task = 0;
    std::int32_t projectType = 0;
};

// Memory for elements that are written over before they are read: growing a
// list by resize leaves the new elements as the allocation left them instead
// of zeroing them first. The merge of a report's millions of intervals would
// otherwise clear them on one thread, and fault in every page there, before
// the threads fill their ranges.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}

    template <class U>
    void construct(U*) noexcept {
        // Objects of such types come to life with the memory that holds them.
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using IntervalList = std::vector<CompactInterval, UnsetAllocator<CompactInterval>>;

class SummedIntervals;

// One protocol's intervals in time order, with the numbers of the
// protocol's own names: map[n] is the store's number of its name n. When
// summed is set (GatherOptions::summedRuns), the intervals before those in
// `intervals` are there as sums (see ReportCache).
struct IntervalRun {
    IntervalList intervals;
    std::vector<NameId> map;
    std::shared_ptr<const SummedIntervals> summed = nullptr;
};

// What a report run gathers: the activities of every protocol in time order,
// with the names met on them.
class IntervalStore {
public:
    NameTable names;
    IntervalList intervals;
    // Instead of intervals, when the gathering was asked to leave each
    // protocol's intervals apart (GatherOptions::keepRuns): one run per
    // protocol, in the order of the paths. Merged by time they are intervals.
    std::vector<IntervalRun> runs;
    // Names of the intervals in order of first appearance, one list per kind.
    std::vector<NameId> projects;
    std::vector<NameId> tasks;
    std::vector<NameId> users;
    std::string loadErrors;

    // Appends one interval at the end, collecting its names, which are
    // already interned in this store's table.
    void AppendInterned(TimeValue time, NameId user, NameId project, NameId task, std::int32_t projectType,
                        std::int64_t duration);
    // Appends a run of intervals whose names are interned, with their names
    // by kind in order of first appearance among them: what AppendInterned
    // of each in turn would do, without a look at every interval.
    void AppendInternedRun(IntervalList&& run, std::span<const NameId> runProjects,
                           std::span<const NameId> runTasks, std::span<const NameId> runUsers);

    // Appends all intervals, names and load errors of another store, keeping
    // their order; the other store is left empty.
    void Absorb(IntervalStore& other);
    // Only the names and load errors of Absorb: returns the numbers in this
    // store's table of the other's names. Its intervals stay where they are.
    std::vector<NameId> AbsorbNames(IntervalStore& other);

    // Orders the intervals by time; equal times keep the order they were
    // appended in. Large lists are sorted on up to `threads` threads.
    void SortByTime(unsigned threads = 1);

    std::vector<std::string> NameList(const std::vector<NameId>& ids) const;

private:
    void NoteName(std::vector<NameId>& list, std::vector<bool>& seen, NameId id);

    std::vector<bool> seenProject_;
    std::vector<bool> seenTask_;
    std::vector<bool> seenUser_;
};

// Sets out to the intervals of every part, their names renumbered through
// maps (one per part, from AbsorbNames), in the order that a stable sort by
// time of their concatenation gives; each part must be in time order. The
// work is split by ranges of time over up to `threads` threads: every range
// takes its slice of each part, in part order, and sorts only that.
// Every range holds about minPerRange intervals or more.
void MergeRunsByTime(std::span<const IntervalStore* const> parts, std::span<const std::vector<NameId>> maps,
                     IntervalList& out, unsigned threads, std::size_t minPerRange = std::size_t{1} << 14);

// A stable sort by time on up to `threads` threads, each taking at least
// minPerThread intervals: pieces sorted side by side, then merged pairwise,
// the earlier piece first on equal times.
void StableSortByTime(IntervalList& intervals, unsigned threads,
                      std::size_t minPerThread = std::size_t{1} << 16);

}  // namespace kavus
