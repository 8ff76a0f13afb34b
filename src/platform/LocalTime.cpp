#include "platform/LocalTime.h"

#include <ctime>

namespace kavus {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date; month and day may lie
// outside their ranges and roll over (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Fold the month into 1..12 first so that 13 is January of the next year.
    y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
    m = ((m - 1) % 12 + 12) % 12 + 1;
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + (d - 1);
}

// The fields read as if they were UTC.
std::int64_t AsUtcSeconds(const LocalFields& f) {
    return DaysFromCivil(f.year, f.month, f.day) * 86400 + std::int64_t{f.hour} * 3600 +
           std::int64_t{f.minute} * 60 + f.second;
}

bool InRange(TimeValue t) { return t >= kMinConvertibleTime && t <= kMaxConvertibleTime; }

bool LocalTm(TimeValue t, std::tm& tm) {
    // Beyond the range used elsewhere a few days are still needed to find the
    // offsets around the ends of the range.
    const std::time_t tt = static_cast<std::time_t>(t);
#ifdef _WIN32
    return localtime_s(&tm, &tt) == 0;
#else
    return localtime_r(&tt, &tm) != nullptr;
#endif
}

// Seconds east of UTC in force at t.
bool OffsetAt(TimeValue t, std::int64_t& offset) {
    std::tm tm{};
    if (!LocalTm(t, tm)) return false;
    const LocalFields f{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    offset = AsUtcSeconds(f) - t;
    return true;
}

// The instant whose local reading is the "as UTC" value wall: the earlier of
// two when the hour repeats; in a skipped hour, the offset before the change.
bool InstantOfWall(std::int64_t wall, TimeValue& out) {
    std::int64_t candidates[3];
    int n = 0;
    for (const std::int64_t probe : {wall - 86400, wall, wall + 86400}) {
        std::int64_t off;
        if (!OffsetAt(probe, off)) return false;
        bool seen = false;
        for (int i = 0; i < n; ++i) seen = seen || candidates[i] == off;
        if (!seen) candidates[n++] = off;
    }
    bool found = false;
    TimeValue best = 0;
    for (int i = 0; i < n; ++i) {
        const TimeValue t = wall - candidates[i];
        std::int64_t off;
        if (OffsetAt(t, off) && off == candidates[i] && (!found || t < best)) {
            best = t;
            found = true;
        }
    }
    if (!found) {
        // A wall time that the change to summer time skips: read it with the
        // offset of the day before, as mktime does.
        best = wall - candidates[0];
    }
    out = best;
    return true;
}

}  // namespace

bool ToLocalFields(TimeValue t, LocalFields& out) {
    if (!InRange(t)) return false;
    std::tm tm{};
    if (!LocalTm(t, tm)) return false;
    out = LocalFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

bool FromLocalFields(const LocalFields& fields, TimeValue& out) {
    // Years far outside the range cannot come back in; keep the arithmetic sane.
    if (fields.year < 1800 || fields.year > 3100) return false;
    TimeValue t;
    if (!InstantOfWall(AsUtcSeconds(fields), t) || !InRange(t)) return false;
    out = t;
    return true;
}

std::string FormatLocalTime(TimeValue t, const char* pattern) {
    if (!InRange(t)) return {};
    std::tm tm{};
    if (!LocalTm(t, tm)) return {};
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

TimeValue StartOfLocalDay(TimeValue t) {
    LocalFields f;
    if (!ToLocalFields(t, f)) return t;
    f.hour = f.minute = f.second = 0;
    TimeValue start;
    // A midnight before the range start (a zone west of UTC on 1 January 1970)
    // cannot be converted; the range start is the earliest day start there is.
    if (!FromLocalFields(f, start)) return t < 86400 ? kMinConvertibleTime : t;
    return start;
}

TimeValue EndOfLocalDay(TimeValue t) {
    LocalFields f;
    if (!ToLocalFields(t, f)) return t;
    f.day += 1;
    f.hour = f.minute = f.second = 0;
    TimeValue next;
    if (!FromLocalFields(f, next)) return t;
    return next - 1;
}

bool SameLocalDate(TimeValue a, TimeValue b) {
    LocalFields fa, fb;
    if (!ToLocalFields(a, fa) || !ToLocalFields(b, fb)) return false;
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

bool LocalTimeConverter::FromLocal(const LocalFields& fields, TimeValue& out) {
    const bool plainClock = fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0 && fields.minute <= 59 &&
                            fields.second >= 0 && fields.second <= 59 && fields.year >= 1800 &&
                            fields.year <= 3100;
    if (!plainClock) return FromLocalFields(fields, out);
    // The day number already folds a day that the month lacks into the next month.
    const std::int64_t key = DaysFromCivil(fields.year, fields.month, fields.day);
    if (key != dayKey_) {
        dayKey_ = key;
        dayUniform_ = false;
        TimeValue start;
        std::int64_t offStart, offEnd;
        if (InstantOfWall(key * 86400, start) && OffsetAt(start, offStart) && OffsetAt(start + 86399, offEnd) &&
            offStart == offEnd && key * 86400 - offStart == start) {
            dayStart_ = start;
            dayUniform_ = true;
        }
    }
    if (!dayUniform_) return FromLocalFields(fields, out);
    const TimeValue t = dayStart_ + std::int64_t{fields.hour} * 3600 + std::int64_t{fields.minute} * 60 + fields.second;
    if (!InRange(t)) return false;
    out = t;
    return true;
}

}  // namespace kavus
