#pragma once

// What a panel row takes from a run of records, summed up so that runs can
// be joined: the row of records A followed by records B is worked out from
// the sums of A and of B alone. The panel keeps the sum of what it has read
// of a protocol and adds only the lines appended since, instead of keeping
// every record of today.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

struct UserEntry;

// The clock of one refresh, worked out once for all its rows.
struct RowClock {
    TimeValue now = 0;
    TimeValue todayStart = 0;
    std::int32_t silenceMinutes = -1;  // NoStatusTimeoutMinutes()
    // False when the refresh's look at the folder found no rollback copy of
    // any protocol, so that no row needs to look for its own.
    bool copiesInFolder = true;
};

// The clock of now: Now(), its local midnight and the settings' timeout.
RowClock CurrentRowClock();

// A run of records in the order the row is derived from, summed up for one
// start of today.
class RowFold {
public:
    void Add(const ProtoRecord& record, TimeValue todayStart) {
        Add(record.time, record.status, record.user, record.project, record.task, todayStart);
    }
    void Add(TimeValue time, std::int32_t status, std::string_view user, std::string_view project,
             std::string_view task, TimeValue todayStart);
    // This run followed by the later one.
    void Append(const RowFold& later);

    bool Empty() const { return !any_; }
    // Whether the times never decrease along the run (then it is its own
    // time order).
    bool InTimeOrder() const { return ordered_; }
    TimeValue FirstTime() const { return firstTime_; }
    TimeValue LastTime() const { return lastTime_; }

    // Whether the client is taken to be switched off at the clock: the one
    // thing about the row that changes with the time alone.
    bool Silent(const RowClock& clock) const {
        return any_ && lastStatus_ != WorkFinished && clock.silenceMinutes > 0 &&
               clock.now >= lastTime_ + TimeValue{clock.silenceMinutes} * 60;
    }

    // The row's members from the run, as the state rules derive them.
    void Derive(const RowClock& clock, UserEntry& entry) const;

private:
    // The longest run at the end of the non-presence records that are all
    // activities of one project.
    struct ProjectRun {
        bool any = false;       // a non-presence record at all
        bool activity = false;  // the last of them is an activity
        bool whole = false;     // all of them are activities of its project
        std::string project;    // the last one's project
        TimeValue start = 0;    // the time of the run's first record
        void Append(const ProjectRun& later);
    };

    bool any_ = false;
    bool ordered_ = true;
    TimeValue firstTime_ = 0;
    TimeValue lastTime_ = 0;
    std::int32_t lastStatus_ = 0;

    bool named_ = false;
    std::string user_;  // the last non-empty user

    // Today's run of work at the end: records that are neither the end of a
    // work nor from before today.
    bool allTaken_ = true;
    bool haveWorkRun_ = false;
    TimeValue workRunStart_ = 0;

    // The last record that is no presence mark.
    bool current_ = false;
    TimeValue currentTime_ = 0;
    std::int32_t currentStatus_ = 0;
    std::string currentProject_;
    std::string currentTask_;
    ProjectRun run_;        // up to and with the current record
    ProjectRun runBefore_;  // up to the one before it
};

}  // namespace kavus
