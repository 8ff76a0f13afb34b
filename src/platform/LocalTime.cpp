#include "platform/LocalTime.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <type_traits>

namespace kavus {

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

// The proleptic Gregorian date of a day number (H. Hinnant's civil_from_days).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

namespace {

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
#ifdef _WIN32
    // The Windows runtime converts nothing outside the range, not even the
    // day beyond either end that the search for an offset looks at: there
    // the offset at that end stands.
    const TimeValue probe = t < kMinConvertibleTime ? kMinConvertibleTime : std::min(t, kMaxConvertibleTime);
#else
    const TimeValue probe = t;
#endif
    std::tm tm{};
    if (!LocalTm(probe, tm)) return false;
    const LocalFields f{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    offset = AsUtcSeconds(f) - probe;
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

bool PlainToLocal(TimeValue t, LocalFields& out) {
    std::tm tm{};
    if (!LocalTm(t, tm)) return false;
    out = LocalFields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

void AppendNumber(std::string& out, int value, int width) {
    char buf[16];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 15);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

// The TZ setting that a thread's cached days belong to. Kept without a
// destructor: with mingw-w64, a thread_local object that has one may be
// destroyed after its storage was freed when the thread ends, and the
// program crashes. A setting too long to be kept never matches, so that
// nothing is answered from a cache of another zone.
class ZoneName {
public:
    // True when tz (null: TZ unset) is what was remembered; remembers it if not.
    bool Same(const char* tz) {
        const std::size_t length = tz ? std::strlen(tz) : 0;
        const bool same = known_ && set_ == (tz != nullptr) && length == length_ &&
                          (length == 0 || std::memcmp(text_, tz, length) == 0);
        if (same) return true;
        set_ = tz != nullptr;
        known_ = length < sizeof text_;
        length_ = known_ ? length : 0;
        if (known_ && length > 0) std::memcpy(text_, tz, length);
        return false;
    }

private:
    char text_[256] = {};
    std::size_t length_ = 0;
    bool set_ = false;
    bool known_ = false;
};

// What is known of one local day: its midnight and whether one offset holds
// all day. Worked out once per thread and zone; the C library's conversions
// take a process-wide lock, so threads must not go back to them for every
// line.
struct DayInfo {
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    TimeValue start = 0;
    bool uniform = false;
};

class DayTable {
public:
    const DayInfo& Get(std::int64_t day) {
        CheckZone();
        DayInfo& slot = slots_[static_cast<std::size_t>(day) & (kSlots - 1)];
        if (slot.day != day) {
            slot = DayInfo{};
            slot.day = day;
            TimeValue start;
            std::int64_t offStart, offEnd;
            if (InstantOfWall(day * 86400, start)) {
                slot.start = start;
                slot.uniform = OffsetAt(start, offStart) && OffsetAt(start + 86399, offEnd) &&
                               offStart == offEnd && day * 86400 - offStart == start;
            }
        }
        return slot;
    }

private:
    // Tests and the command line switch zones with TZ; the table must not
    // answer for the zone before. The Windows runtime reads TZ once, at its
    // first conversion, and follows no later change of it (only an explicit
    // _tzset would, which nothing here calls): there the zone under a table
    // never changes, and the look, a search of the whole environment for
    // every new day, is left out.
    void CheckZone() {
#ifndef _WIN32
        if (!zone_.Same(std::getenv("TZ"))) slots_.fill(DayInfo{});
#endif
    }

    static constexpr std::size_t kSlots = 4096;
    std::array<DayInfo, kSlots> slots_{};
#ifndef _WIN32
    ZoneName zone_;
#endif
};

static_assert(std::is_trivially_destructible_v<DayTable> &&
                  std::is_trivially_destructible_v<LocalTimeConverter>,
              "thread_local state must not need a destructor (see ZoneName)");

DayTable& Days() {
    thread_local DayTable table;
    return table;
}

}  // namespace

LocalTimeConverter& ThreadConverter() {
    thread_local LocalTimeConverter converter;
    return converter;
}

bool ToLocalFields(TimeValue t, LocalFields& out) {
    LocalTimeConverter& converter = ThreadConverter();
#ifndef _WIN32
    // The converter's own day is kept across calls; a changed zone must not
    // be answered from it (on Windows the zone does not change: see DayTable).
    static thread_local ZoneName zoneSeen;
    if (!zoneSeen.Same(std::getenv("TZ"))) converter = LocalTimeConverter{};
#endif
    return converter.ToLocal(t, out);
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
    // The digit conversions are done here from the cached day; anything else
    // a pattern asks for is strftime's.
    LocalFields f;
    std::string out;
    bool plain = true;
    for (const char* p = pattern; *p && plain; ++p) {
        if (*p == '%') {
            const char c = p[1];
            plain = c == 'Y' || c == 'm' || c == 'd' || c == 'H' || c == 'M' || c == 'S' || c == '%';
            ++p;
            if (c == '\0') break;
        }
    }
    if (plain) {
        if (!ToLocalFields(t, f)) return {};
        for (const char* p = pattern; *p; ++p) {
            if (*p != '%') {
                out += *p;
                continue;
            }
            ++p;
            switch (*p) {
                case 'Y':
                    AppendNumber(out, f.year, 4);
                    break;
                case 'm':
                    AppendNumber(out, f.month, 2);
                    break;
                case 'd':
                    AppendNumber(out, f.day, 2);
                    break;
                case 'H':
                    AppendNumber(out, f.hour, 2);
                    break;
                case 'M':
                    AppendNumber(out, f.minute, 2);
                    break;
                case 'S':
                    AppendNumber(out, f.second, 2);
                    break;
                case '%':
                    out += '%';
                    break;
                default:
                    return out;  // a lone '%' at the end
            }
        }
        return out;
    }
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
    // A midnight past the range end (UTC and zones west of it on 31 December
    // 3000) cannot be converted; the day then ends with the range, not at t,
    // or a period ending that day would lose the rest of it.
    if (!FromLocalFields(f, next)) return t > kMaxConvertibleTime - 2 * 86400 ? kMaxConvertibleTime : t;
    return next - 1;
}

bool SameLocalDate(TimeValue a, TimeValue b) {
    LocalFields fa, fb;
    if (!ToLocalFields(a, fa) || !ToLocalFields(b, fb)) return false;
    return fa.year == fb.year && fa.month == fb.month && fa.day == fb.day;
}

bool LocalTimeConverter::UseDay(std::int64_t day) {
    if (day == dayKey_) return dayUniform_;
    const DayInfo& info = Days().Get(day);
    dayKey_ = day;
    dayStart_ = info.start;
    dayUniform_ = info.uniform;
    return dayUniform_;
}

bool LocalTimeConverter::FromLocal(const LocalFields& fields, TimeValue& out) {
    const bool plainClock = fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0 &&
                            fields.minute <= 59 && fields.second >= 0 && fields.second <= 59 &&
                            fields.year >= 1800 && fields.year <= 3100;
    if (!plainClock) return FromLocalFields(fields, out);
    // The day number already folds a day that the month lacks into the next month.
    if (fields.year != lastYear_ || fields.month != lastMonth_ || fields.day != lastDay_) {
        lastYear_ = fields.year;
        lastMonth_ = fields.month;
        lastDay_ = fields.day;
        lastDayNumber_ = DaysFromCivil(fields.year, fields.month, fields.day);
    }
    if (!UseDay(lastDayNumber_)) return FromLocalFields(fields, out);
    const TimeValue t =
        dayStart_ + std::int64_t{fields.hour} * 3600 + std::int64_t{fields.minute} * 60 + fields.second;
    if (!InRange(t)) return false;
    out = t;
    return true;
}

bool LocalTimeConverter::DayStartOf(int year, int month, int day, TimeValue& start) const {
    if (year != lastYear_ || month != lastMonth_ || day != lastDay_ || dayKey_ != lastDayNumber_ ||
        !dayUniform_)
        return false;
    if (!InRange(dayStart_) || !InRange(dayStart_ + 86399)) return false;
    start = dayStart_;
    return true;
}

bool LocalTimeConverter::ToLocal(TimeValue t, LocalFields& out) {
    if (!InRange(t)) return false;
    if (!(dayUniform_ && t >= dayStart_ && t < dayStart_ + 86400)) {
        // The offset of the previous day guesses the day; a wrong guess, or a
        // day with a change in it, takes the plain way.
        std::int64_t off = 0;
        if (!OffsetAt(t, off)) return false;
        const std::int64_t wall = t + off;
        const std::int64_t day = wall >= 0 ? wall / 86400 : -((-wall + 86399) / 86400);
        if (!UseDay(day) || t < dayStart_ || t >= dayStart_ + 86400) return PlainToLocal(t, out);
    }
    const std::int64_t secs = t - dayStart_;
    CivilFromDays(dayKey_, out.year, out.month, out.day);
    out.hour = static_cast<int>(secs / 3600);
    out.minute = static_cast<int>(secs / 60 % 60);
    out.second = static_cast<int>(secs % 60);
    return true;
}

}  // namespace kavus
