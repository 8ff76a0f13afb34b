#pragma once

// The report period, the common header and the duration texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"

namespace kavus {

void NormalizeReportPeriod(TimeValue& from, TimeValue& to);
std::string FormatReportHeader(std::string_view title, TimeValue from, TimeValue to);
// The period as the header names it: "за DATE" or "с DATE по DATE".
std::string FormatReportPeriod(TimeValue from, TimeValue to);

std::int64_t RoundToMinutes(std::int64_t seconds);
std::string FormatSecondsAsHM(std::int64_t seconds);
std::string FormatSecondsAsHMAndMinutes(std::int64_t seconds);
std::string FormatMinutesAsHM(std::int64_t minutes);
std::string FormatMinutesAsHMAndMinutes(std::int64_t minutes);

}  // namespace kavus
