#include "protocol/ProtoRecord.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/Text1251.h"
#include "protocol/CsvFields.h"

namespace kavus {

namespace {

constexpr std::string_view kBadDatePrefix = "неверный формат строки: неверный формат даты: ["_w;

// isspace of the "C" locale, which is what atol skips.
constexpr bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void SetDateError(std::string& errorText, std::string_view text, std::string_view suffix) {
    errorText.clear();
    errorText.reserve(kBadDatePrefix.size() + text.size() + suffix.size());
    errorText += kBadDatePrefix;
    errorText += text;
    errorText += suffix;
}

// A stamp group of up to four characters; atol on it cannot overflow an int.
int GroupValue(std::string_view text, std::size_t pos, std::size_t length) {
    const std::string_view group = text.substr(pos, length);
    // Nearly every group is plain digits; they need no general conversion.
    int value = 0;
    for (const char c : group) {
        if (c < '0' || c > '9') return static_cast<int>(AtolValue(group));
        value = value * 10 + (c - '0');
    }
    return value;
}

// Eight characters in one word, for the plain digits of a stamp.
constexpr std::uint64_t kZeros = 0x3030303030303030ull;
constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
constexpr std::uint64_t kSixes = 0x0606060606060606ull;

constexpr bool EightDigits(std::uint64_t w) {
    return (w & kHighNibbles) == kZeros && ((w + kSixes) & kHighNibbles) == kZeros;
}

// The groups of a stamp of 12 or 14 plain digits, which is what nearly every
// line holds; false for anything else, which then goes group by group.
bool PlainDigitGroups(std::string_view text, LocalFields& f) {
    if constexpr (std::endian::native == std::endian::little) {
        // Eight characters at a time: the first eight hold the date, the
        // last eight (overlapping them) the clock.
        std::uint64_t date, clock;
        std::memcpy(&date, text.data(), 8);
        std::memcpy(&clock, text.data() + text.size() - 8, 8);
        if (!EightDigits(date) || !EightDigits(clock)) return false;
        // Digits in the bytes, then each even byte the value of its pair.
        date -= kZeros;
        clock -= kZeros;
        date = date * 10 + (date >> 8);
        clock = clock * 10 + (clock >> 8);
        const auto pair = [](std::uint64_t w, int index) {
            return static_cast<int>((w >> (16 * index)) & 0xFF);
        };
        f.year = pair(date, 0) * 100 + pair(date, 1);
        f.month = pair(date, 2);
        f.day = pair(date, 3);
        if (text.size() == 14) {  // the clock word is DDhhmmss
            f.hour = pair(clock, 1);
            f.minute = pair(clock, 2);
            f.second = pair(clock, 3);
        } else {  // the clock word is MMDDhhmm
            f.hour = pair(clock, 2);
            f.minute = pair(clock, 3);
            f.second = 0;
        }
        return true;
    } else {
        int d[14] = {};
        for (std::size_t i = 0; i < text.size(); ++i) {
            d[i] = static_cast<unsigned char>(text[i]) - '0';
            if (d[i] < 0 || d[i] > 9) return false;
        }
        f.year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
        f.month = d[4] * 10 + d[5];
        f.day = d[6] * 10 + d[7];
        f.hour = d[8] * 10 + d[9];
        f.minute = d[10] * 10 + d[11];
        f.second = d[12] * 10 + d[13];  // 0 for 12 digits
        return true;
    }
}

// atol of a field that is nearly always one digit.
long SmallValue(std::string_view text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
    return AtolValue(text);
}

template <typename Convert>
TimeValue ParseStampWith(std::string_view text, std::string& errorText, Convert&& convert) {
    errorText.clear();
    if (text.size() != 12 && text.size() != 14) {
        SetDateError(errorText, text, "] (не 12 и не 14 символов)"_w);
        return 0;
    }
    TimeValue remembered = 0;
    if (convert.Remembered(text, remembered)) return remembered;
    LocalFields f;
    const bool plain = PlainDigitGroups(text, f);
    if (!plain) {
        f.year = GroupValue(text, 0, 4);
        f.month = GroupValue(text, 4, 2);
        f.day = GroupValue(text, 6, 2);
        f.hour = GroupValue(text, 8, 2);
        f.minute = GroupValue(text, 10, 2);
        f.second = text.size() == 14 ? GroupValue(text, 12, 2) : 0;
    }

    std::string_view suffix;
    if (f.year < 1900) {
        suffix = "]. Год меньше 1900"_w;
    } else if (f.month < 1 || f.month > 12) {
        suffix = "]. Такого месяца не бывает"_w;
    } else if (f.day < 1 || f.day > 31) {
        suffix = "]. Такого дня не бывает"_w;
    } else if (f.hour < 0 || f.hour > 23) {
        suffix = "]. Такого часа не бывает"_w;
    } else if (f.minute < 0 || f.minute > 59) {
        suffix = "] Такой минуты не бывает"_w;
    } else if (f.second < 0 || f.second > 59) {
        suffix = "] Такой секунды не бывает"_w;
    }
    if (!suffix.empty()) {
        SetDateError(errorText, text, suffix);
        return 0;
    }

    TimeValue t = 0;
    if (!convert(f, t)) {
        // A calendar date that the checks let through but that no time value
        // holds (before 1970 UTC, or past the year 3000): a bad line like any other.
        SetDateError(errorText, text, "]. Дата вне допустимого диапазона"_w);
        return 0;
    }
    if (plain) convert.Remember(text, f);
    return t;
}

// The checks of one line's fields, the names left where they are; a record
// and the light values of the reports both come from here, so that both
// accept and refuse exactly the same lines.
// The status and the stamp, checked in that order.
template <typename Convert>
bool CheckHeadWith(std::string_view statusField, std::string_view stampField, std::string& errorText,
                   Convert&& convert, TimeValue& timeOut, long& statusOut) {
    const long status = SmallValue(statusField);
    if (status < Activity || status > Presence) {
        errorText.assign("неверный формат строки: неверное значение статуса: ["_w);
        errorText += statusField;
        errorText += ']';
        return false;
    }
    const TimeValue time = ParseStampWith(stampField, errorText, convert);
    if (!errorText.empty()) return false;
    timeOut = time;
    statusOut = status;
    return true;
}

template <typename Field, typename Convert>
bool CheckFieldsWith(std::span<const Field> fields, std::string& errorText, Convert&& convert,
                     TimeValue& timeOut, std::int32_t& statusOut, std::int32_t& projectTypeOut) {
    if (fields.size() < 5) {
        errorText.assign("неверный формат строки: недостаточно полей"_w);
        return false;
    }
    TimeValue time = 0;
    long status = 0;
    if (!CheckHeadWith(std::string_view(fields[0]), std::string_view(fields[1]), errorText, convert, time,
                       status))
        return false;

    long projectType = fields.size() > 5 ? SmallValue(fields[5]) : 0;
    if (projectType < Undefined || projectType > ExternalProject) projectType = Undefined;

    timeOut = time;
    statusOut = static_cast<std::int32_t>(status);
    projectTypeOut = static_cast<std::int32_t>(projectType);
    return true;
}

template <typename Field, typename Convert>
bool ParseFieldsWith(ProtoRecord& record, const std::vector<Field>& fields, std::string& errorText,
                     Convert&& convert) {
    TimeValue time = 0;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    if (!CheckFieldsWith(std::span<const Field>(fields), errorText, convert, time, status, projectType))
        return false;
    record.time = time;
    record.user = std::string_view(fields[2]);
    record.project = std::string_view(fields[3]);
    record.task = std::string_view(fields[4]);
    record.status = status;
    record.projectType = projectType;
    return true;
}

struct PlainConvert {
    bool operator()(const LocalFields& f, TimeValue& t) const { return FromLocalFields(f, t); }
    bool Remembered(std::string_view, TimeValue&) const { return false; }
    void Remember(std::string_view, const LocalFields&) const {}
};

struct CachedConvert {
    LocalTimeConverter& converter;
    bool operator()(const LocalFields& f, TimeValue& t) const { return converter.FromLocal(f, t); }
    bool Remembered(std::string_view, TimeValue&) const { return false; }
    void Remember(std::string_view, const LocalFields&) const {}
};

// A stamp of 12 or 14 plain digits whose date is that of the stamp
// remembered: its clock checked as the groups are, and added to the
// remembered midnight, which is what the converter would make of it.
struct DayConvert {
    StampDay& day;
    bool operator()(const LocalFields& f, TimeValue& t) const { return day.converter.FromLocal(f, t); }
    bool Remembered(std::string_view text, TimeValue& t) const { return day.Recall(text, t); }
    void Remember(std::string_view text, const LocalFields& f) const {
        day.size = 0;
        if (!day.converter.DayStartOf(f.year, f.month, f.day, day.midnight)) return;
        std::memcpy(&day.date, text.data(), 8);
        day.size = text.size();
    }
};

void AppendInt(std::string& out, long value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace

long AtolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude is gathered unsigned so that LONG_MIN itself fits, and
    // stops growing at the limit instead of overflowing, as strtol does.
    const unsigned long limit =
        negative ? static_cast<unsigned long>(LONG_MAX) + 1ul : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<unsigned long>(text[i] - '0');
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (saturated) return negative ? LONG_MIN : LONG_MAX;
    if (negative) return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
    return static_cast<long>(magnitude);
}

TimeValue ParseStamp(std::string_view text, std::string& errorText) {
    return ParseStampWith(text, errorText, PlainConvert{});
}

TimeValue ParseStamp(std::string_view text, std::string& errorText, LocalTimeConverter& converter) {
    return ParseStampWith(text, errorText, CachedConvert{converter});
}

bool ProtoRecord::ParseFields(const std::vector<std::string>& fields, std::string& errorText) {
    return ParseFieldsWith(*this, fields, errorText, PlainConvert{});
}

bool ProtoRecord::ParseFields(const std::vector<std::string_view>& fields, std::string& errorText) {
    return ParseFieldsWith(*this, fields, errorText, PlainConvert{});
}

bool ProtoRecord::ParseFields(const std::vector<std::string>& fields, std::string& errorText,
                              LocalTimeConverter& converter) {
    return ParseFieldsWith(*this, fields, errorText, CachedConvert{converter});
}

bool ProtoRecord::ParseFields(const std::vector<std::string_view>& fields, std::string& errorText,
                              LocalTimeConverter& converter) {
    return ParseFieldsWith(*this, fields, errorText, CachedConvert{converter});
}

bool ParseFieldValues(std::span<const std::string_view> fields, ProtoFieldValues& values,
                      std::string& errorText, LocalTimeConverter& converter) {
    if (!CheckFieldsWith(fields, errorText, CachedConvert{converter}, values.time, values.status,
                         values.projectType))
        return false;
    values.user = fields[2];
    values.project = fields[3];
    values.task = fields[4];
    return true;
}

bool ParseFieldValues(std::span<const std::string_view> fields, ProtoFieldValues& values,
                      std::string& errorText, StampDay& day) {
    if (!CheckFieldsWith(fields, errorText, DayConvert{day}, values.time, values.status, values.projectType))
        return false;
    values.user = fields[2];
    values.project = fields[3];
    values.task = fields[4];
    return true;
}

bool ParseHeadValues(std::string_view status, std::string_view stamp, ProtoFieldValues& values,
                     std::string& errorText, StampDay& day) {
    TimeValue time = 0;
    long statusValue = 0;
    if (!CheckHeadWith(status, stamp, errorText, DayConvert{day}, time, statusValue)) return false;
    values.time = time;
    values.status = static_cast<std::int32_t>(statusValue);
    return true;
}

TimeValue ParseStamp(std::string_view text, std::string& errorText, StampDay& day) {
    return ParseStampWith(text, errorText, DayConvert{day});
}

void ProtoRecord::AppendLine(std::string& out) const {
    AppendInt(out, status);
    out += ';';
    out += FormatStamp(time);
    out += ';';
    AppendQuotedCsvField(out, user);
    out += ';';
    AppendQuotedCsvField(out, project);
    out += ';';
    AppendQuotedCsvField(out, task);
    out += ';';
    AppendInt(out, projectType);
    out += ";\r\n";
}

std::string ProtoRecord::FormatLine() const {
    std::string out;
    AppendLine(out);
    return out;
}

std::string ProtoRecord::GetColumnText(int index) const {
    switch (index) {
        case 0:
            return FormatDisplayDateTime(time, false);
        case 1:
            return project.str();
        case 2:
            return task.str();
        case 3:
            return status == WorkFinished ? std::string("Работа завершена"_w) : std::string();
        case 4:
            return user.str();
        default:
            return {};
    }
}

std::string FormatStamp(TimeValue time) { return FormatLocalTime(time, "%Y%m%d%H%M%S"); }

std::string FormatDisplayDate(TimeValue time) { return FormatLocalTime(time, "%d/%m/%Y"); }

std::string FormatDisplayTime(TimeValue time, bool withSeconds) {
    return FormatLocalTime(time, withSeconds ? "%H:%M:%S" : "%H:%M");
}

std::string FormatDisplayDateTime(TimeValue time, bool withSeconds) {
    // One conversion for both halves, so that a value out of range gives
    // empty text rather than a lone blank.
    return FormatLocalTime(time, withSeconds ? "%d/%m/%Y %H:%M:%S" : "%d/%m/%Y %H:%M");
}

std::string GetProjectTypeText(int code) {
    switch (code) {
        case Undefined:
            return std::string("Не определен"_w);
        case WorkingTime:
            return std::string("Рабочее время"_w);
        case PersonalTime:
            return std::string("Личное время"_w);
        case InternalProject:
            return std::string("Внутренний проект"_w);
        case ExternalProject:
            return std::string("Внешний проект"_w);
        default:
            return {};
    }
}

}  // namespace kavus
