#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "protocol/SharedName.h"

namespace kavus {

enum ProtoStatus : std::int32_t {
    Activity = 1,
    WorkFinished = 2,
    Presence = 3,
};

enum ProjectType : std::int32_t {
    Undefined = 0,
    WorkingTime = 1,
    PersonalTime = 2,
    InternalProject = 3,
    ExternalProject = 4,
};

// One protocol line in memory. Strings are Windows-1251 bytes, held as
// shared immutable names: a copy of a record is independent of the original,
// as with owned strings, but costs no copy of the bytes.
struct ProtoRecord {
    TimeValue time = 0;
    SharedName user;
    SharedName task;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    SharedName project;

    // Fills all six members from the fields of one line, or leaves the record
    // as it was and sets errorText to the one message of the first failing check.
    bool ParseFields(const std::vector<std::string>& fields, std::string& errorText);
    bool ParseFields(const std::vector<std::string_view>& fields, std::string& errorText);
    // The same, converting the stamp with a converter that caches the local day.
    bool ParseFields(const std::vector<std::string>& fields, std::string& errorText,
                     LocalTimeConverter& converter);
    bool ParseFields(const std::vector<std::string_view>& fields, std::string& errorText,
                     LocalTimeConverter& converter);

    // The line as written in the file, CR LF included.
    std::string FormatLine() const;
    // Appends FormatLine() to out without a temporary.
    void AppendLine(std::string& out) const;

    // Cell text of the protocol lists of the viewer and the editor.
    std::string GetColumnText(int index) const;

    std::string GetProject() const { return project.str(); }
    void SetProject(const std::string& newProject, std::int32_t newProjectType) {
        project = newProject;
        projectType = newProjectType;
    }

    bool operator==(const ProtoRecord&) const = default;
};

// What ParseFields takes from the fields of a line, the names still views of
// the fields: for readers that keep no record per line.
struct ProtoFieldValues {
    TimeValue time = 0;
    std::int32_t status = 0;
    std::int32_t projectType = 0;
    std::string_view user;
    std::string_view project;
    std::string_view task;
};

// The same checks, messages and values as ProtoRecord::ParseFields; values is
// left as it was when the fields fail.
bool ParseFieldValues(std::span<const std::string_view> fields, ProtoFieldValues& values,
                      std::string& errorText, LocalTimeConverter& converter);

// A converter of stamps that remembers the day the last one fell on: a stamp
// of the same date, as most lines of a protocol have, is that day's midnight
// plus its clock, with every check of the stamp kept.
struct StampDay {
    LocalTimeConverter converter;
    // The first eight characters of the last stamp remembered, its length
    // (0: none) and its day's midnight.
    std::uint64_t date = 0;
    std::size_t size = 0;
    TimeValue midnight = 0;
    void Forget() { size = 0; }

    // A stamp of 12 or 14 characters whose first eight are the date
    // remembered and whose clock is plain digits in range: that day's
    // midnight plus the clock. False, t untouched, for any other text.
    bool Recall(std::string_view text, TimeValue& t) const {
        if constexpr (std::endian::native == std::endian::little) {
            if (text.size() != size) return false;
            std::uint64_t first, clock;
            std::memcpy(&first, text.data(), 8);
            std::memcpy(&clock, text.data() + text.size() - 8, 8);
            constexpr std::uint64_t kZeros = 0x3030303030303030ull;
            constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
            constexpr std::uint64_t kSixes = 0x0606060606060606ull;
            if (first != date || (clock & kHighNibbles) != kZeros ||
                ((clock + kSixes) & kHighNibbles) != kZeros)
                return false;
            // Digits in the bytes, then each even byte the value of its pair.
            clock -= kZeros;
            clock = clock * 10 + (clock >> 8);
            const auto pair = [clock](int index) { return static_cast<int>((clock >> (16 * index)) & 0xFF); };
            const bool seconds = text.size() == 14;
            const int hour = pair(seconds ? 1 : 2);
            const int minute = pair(seconds ? 2 : 3);
            const int second = seconds ? pair(3) : 0;
            if (hour > 23 || minute > 59 || second > 59) return false;
            t = midnight + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
            return true;
        } else {
            (void)text;
            (void)t;
            return false;
        }
    }
};

bool ParseFieldValues(std::span<const std::string_view> fields, ProtoFieldValues& values,
                      std::string& errorText, StampDay& day);
// The checks of the status and the stamp alone, for a line whose fields after
// the stamp are those of the line that values was last parsed from: the
// result of ParseFieldValues of the whole line, values left as it was when the
// fields fail.
bool ParseHeadValues(std::string_view status, std::string_view stamp, ProtoFieldValues& values,
                     std::string& errorText, StampDay& day);
// The same, inline for what nearly every such line holds: a status of one
// digit and a stamp of the day remembered.
inline bool ParseHeadValuesQuick(std::string_view status, std::string_view stamp, ProtoFieldValues& values,
                                 std::string& errorText, StampDay& day) {
    if (status.size() == 1 && status[0] >= '1' && status[0] <= '3' && day.Recall(stamp, values.time)) {
        values.status = status[0] - '0';
        return true;
    }
    return ParseHeadValues(status, stamp, values, errorText, day);
}

// The stamp field as a time value; 0 and the message on an invalid stamp.
// errorText is emptied first, so empty errorText means success.
TimeValue ParseStamp(std::string_view text, std::string& errorText);
// The same with a converter that caches the local day (the hot path of loading).
TimeValue ParseStamp(std::string_view text, std::string& errorText, LocalTimeConverter& converter);
TimeValue ParseStamp(std::string_view text, std::string& errorText, StampDay& day);

// POSIX atol: leading blanks skipped, optional sign, digits up to the first
// non-digit, no digits giving 0. Saturates instead of overflowing.
long AtolValue(std::string_view text);

// Text forms of a time value (local time); empty text when it cannot be converted.
std::string FormatStamp(TimeValue time);                              // YYYYMMDDhhmmss
std::string FormatDisplayDate(TimeValue time);                        // %d/%m/%Y
std::string FormatDisplayTime(TimeValue time, bool withSeconds);      // %H:%M[:%S]
std::string FormatDisplayDateTime(TimeValue time, bool withSeconds);  // date, blank, time

// "Не определен" ... "Внешний проект" for 0..4; empty text for any other code.
std::string GetProjectTypeText(int code);

}  // namespace kavus
