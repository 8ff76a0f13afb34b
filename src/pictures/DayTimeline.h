#pragma once

// What happened on one local day, per protocol of the panel's list: the
// intervals of activity cut at the day's bounds and the presence marks. The
// intervals are those the reports count, from the protocol's own timeline
// operations.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

namespace kavus {

class CLogParser;
class UserEntryList;

struct TimelineBar {
    TimeValue start = 0;  // within the day
    TimeValue end = 0;    // start <= end <= the day's end
    std::int32_t projectType = 0;
    std::string project;
    std::string task;
    std::string user;  // of the record
};

struct TimelineLane {
    std::string user;  // the name the panel shows, else the protocol's
    std::string protocolPath;
    bool readable = true;
    std::vector<TimelineBar> bars;  // in time order
    std::vector<TimeValue> marks;   // presence marks within the day
};

struct DayTimeline {
    TimeValue dayStart = 0;  // real local midnight
    TimeValue dayEnd = 0;    // the next one: 23, 24 or 25 hours later
    bool today = false;
    TimeValue now = 0;
    std::vector<TimelineLane> lanes;  // in the panel's order
    std::string loadErrors;           // as a report gathers them

    bool HasData() const;
};

// The local day that holds t, as [midnight, next midnight).
void LocalDayBounds(TimeValue t, TimeValue& start, TimeValue& end);

// The bars and marks of [dayStart, dayEnd) from a loaded protocol; its
// records are normalised as a report normalises them.
void FillLane(CLogParser& parser, TimeValue dayStart, TimeValue dayEnd, TimelineLane& lane);

// Reads the end of the protocol, far enough back to hold the record in force
// at dayStart (the whole file when no such record is in it), and fills the
// lane. A protocol in time order gives the same lane as a whole read. False
// when the file cannot be read; errors receives its bad lines.
bool LoadLane(const std::string& path, TimeValue dayStart, TimeValue dayEnd, TimelineLane& lane,
              std::string& errors);

// The day that holds `day` for every entry of the list, on up to `threads`
// threads (0: the default). now decides whether the day is today.
DayTimeline BuildDayTimeline(const UserEntryList& entries, TimeValue day, TimeValue now,
                             unsigned threads = 0);

}  // namespace kavus
