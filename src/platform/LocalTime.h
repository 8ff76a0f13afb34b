#pragma once

// Local calendar time of the machine that runs the console, both ways.
// Every protocol stamp and every displayed date is local time; the time zone
// and its daylight-saving rules are those of the C library (TZ on POSIX).

#include <cstdint>
#include <string>

namespace kavus {

// Seconds since 1970-01-01 00:00:00 UTC.
using TimeValue = std::int64_t;

struct LocalFields {
    int year = 0;    // e.g. 2024
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
};

// The range a time value must lie in to be converted at all, both ways: the
// range of the 64-bit Windows C runtime (1970-01-01 00:00:00 UTC to
// 3000-12-31 23:59:59 UTC), so that the console behaves alike everywhere.
inline constexpr TimeValue kMinConvertibleTime = 0;
inline constexpr TimeValue kMaxConvertibleTime = 32535215999;

// Local fields of t; false when t lies outside the convertible range.
bool ToLocalFields(TimeValue t, LocalFields& out);

// The instant of a local calendar time. Out-of-range fields roll over as
// mktime does (31 April 09:00 is 1 May 09:00). Daylight saving is decided by
// the conversion: in the hour that the change to winter time repeats, the
// earlier of the two instants, whatever was converted before; in the hour that
// the change to summer time skips, the offset in force before the change.
// False when the result lies outside the convertible range.
bool FromLocalFields(const LocalFields& fields, TimeValue& out);

// strftime of the local time of t; empty text when t cannot be converted.
std::string FormatLocalTime(TimeValue t, const char* pattern);

// The real local midnight that begins the local day of t, and the last second
// of that day; also on days when daylight saving changes. t itself when t
// cannot be converted.
TimeValue StartOfLocalDay(TimeValue t);
TimeValue EndOfLocalDay(TimeValue t);

// True when a and b fall on the same local calendar date.
bool SameLocalDate(TimeValue a, TimeValue b);

// Converts local stamps fast when most of them fall on the same few days, as
// the lines of one protocol do: a day without a daylight-saving change is
// converted once and then by addition. Results are identical to
// FromLocalFields and ToLocalFields. One instance per thread; the days it has
// worked out are shared with the other instances of the same thread, and
// forgotten when the TZ variable changes.
class LocalTimeConverter {
public:
    bool FromLocal(const LocalFields& fields, TimeValue& out);
    bool ToLocal(TimeValue t, LocalFields& out);
    // The midnight of the date FromLocal was last given, when that is this
    // date, its day has one UTC offset and every second of it converts:
    // any clock of that date is then the midnight plus the clock's seconds.
    bool DayStartOf(int year, int month, int day, TimeValue& start) const;

private:
    bool UseDay(std::int64_t day);

    // The cached day: its day number, its midnight, and whether the whole day
    // has one UTC offset.
    std::int64_t dayKey_ = -1;
    TimeValue dayStart_ = 0;
    bool dayUniform_ = false;
    // The calendar date of the last stamp and its day number.
    int lastYear_ = 0, lastMonth_ = 0, lastDay_ = 0;
    std::int64_t lastDayNumber_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date; month and day may lie
// outside their ranges and roll over.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
// The proleptic Gregorian date of a day number since 1970-01-01.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day);

}  // namespace kavus
