#pragma once

// The rules of a protocol's timeline, written once for any record that has a
// `time` and a `status`: the full records of the viewer and the light ones of
// the reports and the panel share them, and the templates cost the fast
// paths nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

// In time order, equal times in file order. A protocol read in file order is
// nearly always in time order already.
template <typename Record>
void SortTimeline(std::vector<Record>& records) {
    const auto earlier = [](const Record& a, const Record& b) { return a.time < b.time; };
    if (std::is_sorted(records.begin(), records.end(), earlier)) return;
    std::stable_sort(records.begin(), records.end(), earlier);
}

// The presence rule, fed the records in file order: a mark is never kept,
// but the one that sorting by time would put last (the latest time, of equal
// times the last seen) is remembered; with keepLastMark it ends the work.
// Readers that meet marks by the thousand fold them in as they read them, so
// that no mark ever takes a place among the records.
template <typename Record>
class MarkFold {
public:
    explicit MarkFold(bool keepLastMark) : keepLastMark_(keepLastMark) {}

    // False for a mark, which the caller leaves out; true for any other record.
    bool Take(const Record& r) {
        const bool mark = r.status == Presence;
        if (!seen_ || r.time >= lastTime_) {
            seen_ = true;
            lastTime_ = r.time;
            lastIsMark_ = mark;
            if (mark && keepLastMark_) lastMark_ = r;
        }
        return !mark;
    }

    // The records that Take kept (in file order) put in time order, and the
    // last mark, if it is the last record, appended as the end of work.
    void Finish(std::vector<Record>& kept) {
        SortTimeline(kept);
        if (!(keepLastMark_ && lastIsMark_)) return;
        lastMark_.status = WorkFinished;
        kept.push_back(std::move(lastMark_));
        lastIsMark_ = false;
    }

private:
    bool keepLastMark_;
    bool seen_ = false;
    bool lastIsMark_ = false;
    TimeValue lastTime_ = 0;
    Record lastMark_{};
};

// Sorted, and the presence marks dropped; with keepLastMark a trailing mark,
// the last sign of work, stays and ends the work instead.
template <typename Record>
void NormalizeTimeline(std::vector<Record>& records, bool keepLastMark) {
    MarkFold<Record> fold(keepLastMark);
    const std::size_t count = records.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!fold.Take(records[i])) continue;
        if (kept != i) records[kept] = std::move(records[i]);
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    fold.Finish(records);
}

// How long the activity at index lasted: up to the next record that is no
// presence mark, or to the last record; 0 for anything but an activity and
// when the next record has no time.
template <typename Record>
std::int64_t ActivityDuration(const std::vector<Record>& records, std::size_t index) {
    if (index >= records.size()) return 0;
    const Record& start = records[index];
    if (start.status != Activity) return 0;
    for (std::size_t i = index + 1; i < records.size(); ++i) {
        if (records[i].status == Presence) continue;
        if (records[i].time == 0) return 0;
        return records[i].time - start.time;
    }
    return records.back().time - start.time;
}

// The start of today's unbroken run of work at the end of the (time-ordered)
// records: back from the last record until the end of a work or a record
// before todayStart; 0 when there is none.
template <typename Record>
TimeValue WorkStartToday(const std::vector<Record>& records, TimeValue todayStart) {
    TimeValue start = 0;
    for (std::size_t i = records.size(); i-- > 0;) {
        const Record& r = records[i];
        if (r.status == WorkFinished || r.time < todayStart) break;
        start = r.time;
    }
    return start;
}

}  // namespace kavus
