#pragma once

// Reading the settings dialog's fields back into its data, with the checks
// and messages of the dialog. Free of widgets so that the order of the checks
// can be tested on its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "panel/AppSettings.h"

namespace kavus {

// What the controls of the settings dialog hold.
struct SettingsFieldTexts {
    std::string folderText;  // Windows-1251
    bool refreshChecked = false;
    std::string refreshPeriod;
    bool silenceChecked = false;
    std::string silenceTimeout;
    std::string height;
    std::string width;
    bool warningChecked = false;
    std::string warningThreshold;
};

enum class SettingsField {
    None,
    RefreshPeriod,
    SilenceTimeout,
    Height,
    Width,
    WarningThreshold,
};

inline constexpr std::int32_t kMinRefreshPeriod = 1;
inline constexpr std::int32_t kMaxRefreshPeriod = 600;

// An optional sign and decimal digits, blanks or tabs around them, within
// 32 bits.
[[nodiscard]] bool ParseDialogInteger(std::string_view text, std::int32_t& value);

// Reads the fields in the dialog's order: folder, refresh check, refresh
// period, silence check, silence timeout, the range of the refresh period,
// height, width, warning check, warning threshold. The first failure stops
// the reading (what was read before it is in data) and names the field that
// gets the focus and the message to show.
[[nodiscard]] bool ReadBackSettings(const SettingsFieldTexts& texts, SettingsDialogData& data,
                                    SettingsField& failedField, std::string& message);

}  // namespace kavus
