#include "pictures/DayTimeline.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "panel/UserEntryList.h"
#include "platform/FsPath.h"
#include "platform/Parallel.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

bool DayTimeline::HasData() const {
    return std::any_of(lanes.begin(), lanes.end(),
                       [](const TimelineLane& l) { return !l.bars.empty() || !l.marks.empty(); });
}

void LocalDayBounds(TimeValue t, TimeValue& start, TimeValue& end) {
    start = StartOfLocalDay(t);
    // The last second of the day plus one is the next midnight, also on the
    // days of 23 and 25 hours.
    end = EndOfLocalDay(t) + 1;
    if (end <= start) end = start + 86400;
}

void FillLane(CLogParser& parser, TimeValue dayStart, TimeValue dayEnd, TimelineLane& lane) {
    parser.SortByTime();
    for (const ProtoRecord& r : parser.records)
        if (r.status == Presence && r.time >= dayStart && r.time < dayEnd) lane.marks.push_back(r.time);
    if (lane.user.empty() && !parser.records.empty()) lane.user = parser.records.back().user;

    // Exactly the intervals a report counts: a trailing presence mark ends
    // the work, every activity lasts until the next record.
    parser.Normalize(true);
    parser.SortByTime();
    for (std::size_t i = 0; i < parser.records.size(); ++i) {
        ProtoRecord& a = parser.records[i];
        if (a.status != Activity) continue;
        const TimeValue end = a.time + parser.GetActivityDuration(i);
        const bool inside = a.time >= dayStart && a.time < dayEnd;
        if (!inside && !(a.time < dayEnd && end > dayStart)) continue;
        TimelineBar bar;
        bar.start = std::max(a.time, dayStart);
        bar.end = std::min(end, dayEnd);
        bar.projectType = a.projectType;
        bar.project = a.project;
        bar.task = a.task;
        bar.user = a.user;
        lane.bars.push_back(std::move(bar));
    }
}

bool LoadLane(const std::string& path, TimeValue dayStart, TimeValue dayEnd, TimelineLane& lane,
              std::string& errors) {
    try {
        // Windows grow fourfold, so a day far back costs at most a third more
        // than reading the whole file once.
        for (std::uint64_t window = TailStep;; window *= 4) {
            CLogParser parser;
            bool wholeFile = false;
            if (!parser.ReadFileTail(path, window, wholeFile)) return false;
            parser.SortByTime();
            // The record in force at midnight decides how the day begins;
            // presence marks before it do not.
            const bool enough = wholeFile || std::any_of(parser.records.begin(), parser.records.end(),
                                                         [&](const ProtoRecord& r) {
                                                             return r.status != Presence && r.time < dayStart;
                                                         });
            if (!enough) continue;
            errors = std::move(parser.errorText);
            FillLane(parser, dayStart, dayEnd, lane);
            return true;
        }
    } catch (const std::exception&) {
        lane.bars.clear();
        lane.marks.clear();
        return false;
    }
}

DayTimeline BuildDayTimeline(const UserEntryList& entries, TimeValue day, TimeValue now, unsigned threads) {
    DayTimeline timeline;
    LocalDayBounds(day, timeline.dayStart, timeline.dayEnd);
    timeline.now = now;
    timeline.today = now >= timeline.dayStart && now < timeline.dayEnd;
    timeline.lanes.resize(entries.size());
    ParallelFor(entries.size(), threads, [&](std::size_t i) {
        const UserEntry& entry = entries[i];
        TimelineLane& lane = timeline.lanes[i];
        lane.protocolPath = entry.protocolPath;
        lane.user = entry.userName;
        std::string errors;
        lane.readable = LoadLane(entry.protocolPath, timeline.dayStart, timeline.dayEnd, lane, errors);
        if (lane.user.empty()) {
            lane.user = PathToCp1251(FsString(FsPath(entry.protocolPath).stem()));
        }
    });
    for (const TimelineLane& lane : timeline.lanes)
        if (!lane.readable) {
            timeline.loadErrors += "Не удалось открыть файл "_w;
            timeline.loadErrors += PathToCp1251(lane.protocolPath);
            timeline.loadErrors += "\r\n";
        }
    return timeline;
}

}  // namespace kavus
