#pragma once

// The intervals of a report run in a compact form. A report over a few
// thousand protocols of a year each holds millions of intervals but only a
// few thousand distinct user, project and task names, so each interval keeps
// the numbers of its names in one shared table instead of three strings.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reports/ReportRun.h"

namespace kavus {

using NameId = std::uint32_t;

// Distinct byte strings, numbered in the order they were first met.
class NameTable {
public:
    NameTable() = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    NameTable(NameTable&&) = default;
    NameTable& operator=(NameTable&&) = default;

    NameId Intern(std::string_view name);
    // False when the name has never been interned.
    bool Find(std::string_view name, NameId& id) const;
    const std::string& Name(NameId id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }

private:
    // A deque keeps every string where it is, so the map's views stay valid.
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, NameId> ids_;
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

// An ActivityInterval with its names as numbers of a NameTable; its status is
// always Activity.
struct CompactInterval {
    TimeValue time = 0;
    std::int64_t duration = 0;
    NameId user = 0;
    NameId project = 0;
    NameId task = 0;
    std::int32_t projectType = 0;
};

// What a report run gathers: ReportData with interned names.
class IntervalStore {
public:
    NameTable names;
    std::vector<CompactInterval> intervals;
    // Names of the intervals in order of first appearance, one list per kind.
    std::vector<NameId> projects;
    std::vector<NameId> tasks;
    std::vector<NameId> users;
    std::string loadErrors;

    // Appends one interval at the end, collecting its names.
    void Append(TimeValue time, std::string_view user, std::string_view project, std::string_view task,
                std::int32_t projectType, std::int64_t duration);
    void Append(const ActivityInterval& interval);
    // The same with names already interned in this store's table.
    void AppendInterned(TimeValue time, NameId user, NameId project, NameId task, std::int32_t projectType,
                        std::int64_t duration);

    // Appends all intervals, names and load errors of another store, keeping
    // their order; the other store is left empty.
    void Absorb(IntervalStore& other);

    // Orders the intervals by time; equal times keep the order they were
    // appended in. Large lists are sorted on up to `threads` threads.
    void SortByTime(unsigned threads = 1);

    ActivityInterval Expand(const CompactInterval& interval) const;
    std::vector<std::string> NameList(const std::vector<NameId>& ids) const;

    // The whole store as ReportData.
    void ExpandInto(ReportData& data) const;

private:
    void NoteName(std::vector<NameId>& list, std::vector<bool>& seen, NameId id);

    std::vector<bool> seenProject_;
    std::vector<bool> seenTask_;
    std::vector<bool> seenUser_;
};

// A stable sort by time on up to `threads` threads, each taking at least
// minPerThread intervals: pieces sorted side by side, then merged pairwise,
// the earlier piece first on equal times.
void StableSortByTime(std::vector<CompactInterval>& intervals, unsigned threads,
                      std::size_t minPerThread = std::size_t{1} << 16);

// The intervals of a plain list, in its order, as a store (tests and adapters).
IntervalStore MakeIntervalStore(const std::vector<ActivityInterval>& intervals);

// Reads one protocol completely and appends its intervals to out; what went
// wrong lands in out.loadErrors. Lines are parsed in place, without a record
// per line.
void LoadProtocolInto(const std::string& path, IntervalStore& out);
// The same result by way of a CLogParser and its records: slower, kept as the
// reference the fast reading is checked against.
void LoadProtocolIntoByRecords(const std::string& path, IntervalStore& out);

// The same through the report cache (LoadProtocolInto when it is off).
class ReportCache;
void LoadProtocolThroughCache(const ReportCache& cache, const std::string& path, IntervalStore& out);

// GatherReportData into the compact form; false when cancelled.
bool GatherIntervals(const UserEntryList& entries, IntervalStore& store, const GatherOptions& options = {});

}  // namespace kavus
