#pragma once

// The reports' reference path, for the tests, fuzz targets and benchmarks
// that check the fast one against it: every protocol read into full records
// by a CLogParser, its intervals as plain structs with their own strings,
// merged list by list, and report bodies over such a list. Slow, but written
// as directly as the rules read.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "protocol/LogParser.h"
#include "protocol/ProtoRecord.h"
#include "reports/ActivityWarnings.h"
#include "reports/ConsolidatedReport.h"
#include "reports/IntervalStore.h"
#include "reports/ProtocolIntervals.h"
#include "reports/ReportGather.h"
#include "reports/UsageStatisticsReport.h"

namespace kavus {

struct ActivityInterval {
    TimeValue time = 0;
    std::string user;
    std::string task;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    std::string project;
    std::int64_t duration = 0;

    bool operator==(const ActivityInterval&) const = default;
};

struct ReportData {
    std::vector<ActivityInterval> intervals;
    std::vector<std::string> projects;
    std::vector<std::string> tasks;
    std::vector<std::string> users;
    std::string loadErrors;
};

// Appends one interval at the end of a store, interning its names user,
// project, task in this order.
inline void AppendInterval(IntervalStore& store, TimeValue time, std::string_view user,
                           std::string_view project, std::string_view task, std::int32_t projectType,
                           std::int64_t duration) {
    const NameId u = store.names.Intern(user);
    const NameId p = store.names.Intern(project);
    const NameId t = store.names.Intern(task);
    store.AppendInterned(time, u, p, t, projectType, duration);
}

inline void AppendInterval(IntervalStore& store, const ActivityInterval& a) {
    AppendInterval(store, a.time, a.user, a.project, a.task, a.projectType, a.duration);
}

inline ActivityInterval Expand(const IntervalStore& store, const CompactInterval& c) {
    ActivityInterval a;
    a.time = c.time;
    a.user = store.names.Name(c.user);
    a.task = store.names.Name(c.task);
    a.status = Activity;
    a.projectType = c.projectType;
    a.project = store.names.Name(c.project);
    a.duration = c.duration;
    return a;
}

inline void AppendActivityWarning(std::string& warningText, const ActivityInterval& a, std::int64_t limit) {
    AppendActivityWarning(warningText, a.time, a.user, a.project, a.task, a.duration, limit);
}

// The whole store as ReportData.
inline void ExpandInto(const IntervalStore& store, ReportData& data) {
    data.intervals.clear();
    data.intervals.reserve(store.intervals.size());
    for (const CompactInterval& c : store.intervals) data.intervals.push_back(Expand(store, c));
    data.projects = store.NameList(store.projects);
    data.tasks = store.NameList(store.tasks);
    data.users = store.NameList(store.users);
    data.loadErrors = store.loadErrors;
}

// The intervals of a plain list, in its order, as a store.
inline IntervalStore MakeIntervalStore(const std::vector<ActivityInterval>& intervals) {
    IntervalStore store;
    store.intervals.reserve(intervals.size());
    for (const ActivityInterval& a : intervals) AppendInterval(store, a);
    return store;
}

// Calls fn(record, duration) for every Activity record of a loaded parser, in
// time order.
template <typename Fn>
void ForEachActivity(CLogParser& parser, Fn&& fn) {
    parser.SortByTime();
    for (std::size_t i = 0; i < parser.records.size(); ++i) {
        const ProtoRecord& r = parser.records[i];
        if (r.status == Activity) fn(r, parser.GetActivityDuration(i));
    }
}

inline std::vector<ActivityInterval> BuildActivityIntervals(CLogParser& parser) {
    std::vector<ActivityInterval> list;
    ForEachActivity(parser, [&](const ProtoRecord& r, std::int64_t duration) {
        ActivityInterval a;
        a.time = r.time;
        a.user = r.user;
        a.task = r.task;
        a.status = r.status;
        a.projectType = r.projectType;
        a.project = r.project;
        a.duration = duration;
        list.push_back(std::move(a));
    });
    return list;
}

// Merges a protocol's time-ordered list into data, the intervals already
// held first on equal times, and collects the list's names.
inline void MergeIntervals(ReportData& data, const std::vector<ActivityInterval>& list) {
    std::vector<ActivityInterval> merged;
    merged.reserve(data.intervals.size() + list.size());
    std::merge(std::make_move_iterator(data.intervals.begin()), std::make_move_iterator(data.intervals.end()),
               list.begin(), list.end(), std::back_inserter(merged),
               [](const ActivityInterval& a, const ActivityInterval& b) { return a.time < b.time; });
    const auto appendIfMissing = [](std::vector<std::string>& names, const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const ActivityInterval& a : list) {
        appendIfMissing(data.projects, a.project);
        appendIfMissing(data.tasks, a.task);
        appendIfMissing(data.users, a.user);
    }
    data.intervals = std::move(merged);
}

// One protocol by way of a CLogParser and its records, into a store.
inline void LoadProtocolIntoByRecords(const std::string& path, IntervalStore& out) {
    try {
        CLogParser parser;
        if (!parser.ReadFile(path)) {
            AppendOpenFailure(path, out.loadErrors);
            return;
        }
        std::string errors = std::move(parser.errorText);
        parser.errorText.clear();
        AppendLineErrors(path, errors, out.loadErrors);
        // A trailing presence mark is the last sign of work: it ends the last
        // activity instead of being dropped.
        parser.Normalize(true);
        ForEachActivity(parser, [&](const ProtoRecord& r, std::int64_t duration) {
            AppendInterval(out, r.time, r.user, r.project, r.task, r.projectType, duration);
        });
    } catch (const std::exception&) {
        out = IntervalStore{};
        AppendOpenFailure(path, out.loadErrors);
    }
}

// GatherIntervals, expanded; false when cancelled.
inline bool GatherReportData(std::span<const std::string> paths, ReportData& data,
                             const GatherOptions& options = {}) {
    IntervalStore store;
    const bool complete = GatherIntervals(paths, store, options);
    ExpandInto(store, data);
    return complete;
}

inline bool WriteUsageStatisticsBody(ReportFile& file, const std::vector<ActivityInterval>& intervals,
                                     TimeValue from, TimeValue to, const std::string& userFilter,
                                     std::int64_t limit, Prompts& prompts) {
    return WriteUsageStatisticsBody(file, MakeIntervalStore(intervals), from, to, userFilter, limit, prompts);
}

inline bool WriteConsolidatedBody(ReportFile& file, const std::vector<ActivityInterval>& intervals,
                                  TimeValue from, TimeValue to, const ConsolidatedParams& params,
                                  std::int64_t limit, Prompts& prompts) {
    return WriteConsolidatedBody(file, MakeIntervalStore(intervals), from, to, params, limit, prompts);
}

// The rows of one group of intervals (in order); returns the group's minutes.
inline std::int64_t WriteConsolidatedGroup(ReportFile& file, const std::vector<ActivityInterval>& group,
                                           bool byUser, bool byProject, bool byTask,
                                           const std::string& prefix, std::string& warningText,
                                           std::int64_t limit, bool& written) {
    const IntervalStore store = MakeIntervalStore(group);
    ConsolidatedGroup rows(store, byUser, byProject, byTask, warningText, limit);
    for (const CompactInterval& c : store.intervals) rows.Add(c);
    return rows.Write(file, prefix, written);
}

}  // namespace kavus
