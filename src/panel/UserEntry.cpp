#include "panel/UserEntry.h"

#include "panel/AppSettings.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"

namespace kavus {

namespace {

// The start of today's unbroken run of work at the end of the records: the
// same walk as CLogParser::GetWorkStartToday, done here on the records
// themselves so that they need not be copied into a parser.
TimeValue WorkStartToday(const std::vector<ProtoRecord>& records, TimeValue todayStart) {
    TimeValue start = 0;
    for (std::size_t i = records.size(); i-- > 0;) {
        const ProtoRecord& r = records[i];
        if (r.status == WorkFinished || r.time < todayStart) break;
        start = r.time;
    }
    return start;
}

}  // namespace

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes) {
    // Real local midnight: on the days the clocks change, hour × 3600 back
    // from now would miss it by an hour.
    const TimeValue todayStart = StartOfLocalDay(Now());
    passes = 0;
    for (std::uint64_t window = TailStep;; window += TailStep) {
        parser.records.clear();
        parser.errorText.clear();
        bool wholeFile = false;
        const bool read = parser.ReadFileTail(path, window, wholeFile);
        ++passes;
        errorText = std::move(parser.errorText);
        parser.errorText.clear();
        if (!read) return false;
        // The whole file is in: its records stay in file order, which is
        // time order for a protocol as the client appends it.
        if (wholeFile) return true;
        if (parser.records.empty()) continue;
        parser.SortByTime();
        if (parser.records.front().time < todayStart) return true;
    }
}

bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText) {
    int passes = 0;
    return LoadProtocolTail(parser, path, errorText, passes);
}

void DeriveCurrentState(const std::vector<ProtoRecord>& records, UserEntry& entry) {
    const TimeValue now = Now();
    const TimeValue todayStart = StartOfLocalDay(now);
    const std::size_t n = records.size();

    bool named = false;
    for (std::size_t i = n; i-- > 0;) {
        if (!records[i].user.empty()) {
            entry.userName = records[i].user;
            named = true;
            break;
        }
    }
    if (!named && entry.userName.empty()) entry.userName = "<нет данных/ошибка>"_w;

    // Taken before the stops below, so that a client that fell silent still
    // shows when today's work began.
    entry.workStart = WorkStartToday(records, todayStart);

    entry.projectStart = 0;
    entry.taskText.clear();
    entry.projectText = "Работа завершена (нет данных)"_w;
    if (n == 0) return;

    // A client that has not written for the silence timeout is taken to be
    // switched off, whatever it wrote last, unless that was the end of work.
    const ProtoRecord& newest = records[n - 1];
    const std::int32_t silenceMinutes = CurrentSettings().NoStatusTimeoutMinutes();
    if (newest.status != WorkFinished && silenceMinutes > 0 &&
        now >= newest.time + TimeValue{silenceMinutes} * 60)
        return;

    std::size_t c = n;
    while (c > 0 && records[c - 1].status == Presence) --c;
    if (c == 0) return;
    const ProtoRecord& current = records[c - 1];
    if (current.time < todayStart) {
        entry.projectText.clear();
        return;
    }
    if (current.status == WorkFinished) {
        entry.projectText = "Работа завершена"_w;
        return;
    }
    entry.taskText = current.task;
    if (current.task.empty())
        entry.projectText.clear();
    else
        entry.projectText = current.project;
    entry.projectStart = current.time;

    // The run of activities on the same project may reach back past midnight;
    // the loaded part decides how far.
    for (std::size_t i = c - 1; i-- > 0;) {
        const ProtoRecord& older = records[i];
        if (older.status == Presence) continue;
        if (older.status != Activity || older.project != entry.projectText) break;
        entry.projectStart = older.time;
    }
}

std::string ClockText(TimeValue time) {
    LocalFields fields;
    if (!ToLocalFields(time, fields) || fields.year <= 2000) return std::string();
    return FormatLocalTime(time, "%H:%M");
}

bool UserEntry::Reload() {
    CLogParser parser;
    std::string errorText;  // not shown on the panel; the viewer reports bad lines
    if (!LoadProtocolTail(parser, protocolPath, errorText)) {
        projectText = "Не удалось открыть файл "_w;
        projectText += PathToCp1251(protocolPath);
        return false;
    }
    DeriveCurrentState(parser.records, *this);
    return true;
}

std::string UserEntry::GetCellText(int column) const {
    switch (column) {
        case 0:
            return userName;
        case 1:
            return ClockText(workStart);
        case 2:
            return projectText;
        case 3:
            return ClockText(projectStart);
        case 4:
            return taskText;
        default:
            return std::string();
    }
}

}  // namespace kavus
