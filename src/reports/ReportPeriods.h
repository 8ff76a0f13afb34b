#pragma once

// Periods chosen in one click: today, yesterday, this and last week (weeks
// begin on Monday), this and last month, this year. Each is a run of whole
// local days, from the real midnight of its first day to the last second of
// its last, also across a change of daylight saving.

#include <optional>
#include <span>
#include <string_view>

#include "platform/LocalTime.h"

namespace kavus {

enum class PeriodPreset { Today, Yesterday, ThisWeek, LastWeek, ThisMonth, LastMonth, ThisYear };

struct PeriodPresetName {
    PeriodPreset preset;
    std::string_view key;   // "last-week": the command line's and the stored name
    std::string_view text;  // "Прошлая неделя" in Windows-1251, for the dialogs
};

// All presets in the order the dialogs offer them.
std::span<const PeriodPresetName> PeriodPresets();
std::optional<PeriodPreset> PeriodPresetByKey(std::string_view key);
std::string_view PeriodPresetKey(PeriodPreset preset);

// The first and the last second of the preset's days around now; false when
// now or the period lies outside the convertible range.
[[nodiscard]] bool PresetPeriod(PeriodPreset preset, TimeValue now, TimeValue& from, TimeValue& to);

}  // namespace kavus
