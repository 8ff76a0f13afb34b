// The report period, the common header and the duration texts.

#include "reports/ReportFormat.h"

#include <string>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

void NormalizeReportPeriod(TimeValue& from, TimeValue& to) {
    // Subtracting the time of day from the instant would be an hour off on
    // the days daylight saving begins or ends; the real midnight is not.
    from = StartOfLocalDay(from);
    to = EndOfLocalDay(to);
}

std::string FormatReportHeader(std::string_view title, TimeValue from, TimeValue to) {
    std::string text = FormatDisplayDateTime(Now(), false);
    text += "\r\n\r\n;";
    text += title;
    text += ";\r\n\r\n;";
    text += FormatReportPeriod(from, to);
    text += ";\r\n\r\n";
    return text;
}

std::string FormatReportPeriod(TimeValue from, TimeValue to) {
    std::string text;
    if (SameLocalDate(from, to)) {
        text += "за "_w;
        text += FormatDisplayDate(from);
    } else {
        text += "с "_w;
        text += FormatDisplayDate(from);
        text += " по "_w;
        text += FormatDisplayDate(to);
    }
    return text;
}

std::int64_t RoundToMinutes(std::int64_t seconds) {
    return seconds % 60 >= 30 ? (seconds + 30) / 60 : seconds / 60;
}

namespace {

// Seconds moved to the nearest whole minute, half a minute upwards.
std::int64_t RoundedSeconds(std::int64_t seconds) { return seconds % 60 >= 30 ? seconds + 30 : seconds; }

}  // namespace

std::string FormatSecondsAsHM(std::int64_t seconds) {
    const std::int64_t r = RoundedSeconds(seconds);
    std::string text;
    if (r >= 3600) {
        text += std::to_string(r / 3600);
        text += ':';
    }
    text += std::to_string((r % 3600) / 60);
    text += ';';
    return text;
}

std::string FormatSecondsAsHMAndMinutes(std::int64_t seconds) {
    std::string text = FormatSecondsAsHM(seconds);
    text += std::to_string(RoundedSeconds(seconds) / 60);
    text += ';';
    return text;
}

std::string FormatMinutesAsHM(std::int64_t minutes) {
    std::string text;
    if (minutes >= 60) {
        text += std::to_string(minutes / 60);
        text += ':';
    }
    text += std::to_string(minutes % 60);
    text += ';';
    return text;
}

std::string FormatMinutesAsHMAndMinutes(std::int64_t minutes) {
    std::string text = FormatMinutesAsHM(minutes);
    text += std::to_string(minutes);
    text += ';';
    return text;
}

}  // namespace kavus
