#include "panel/SettingsReadBack.h"

#include <limits>

namespace kavus {

namespace {

constexpr const char* kNotAnInteger = "Please enter an integer.";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool ParseDialogInteger(std::string_view text, std::int32_t& value) {
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t firstDigit = pos;
    constexpr std::int64_t kBeyondAnyInt = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Once past every 32-bit value the exact number no longer matters.
        if (magnitude < kBeyondAnyInt) magnitude = magnitude * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == firstDigit) return false;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos != text.size()) return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // A number beyond 32 bits would otherwise come back as some other number.
    if (signedValue > std::numeric_limits<std::int32_t>::max() ||
        signedValue < std::numeric_limits<std::int32_t>::min()) {
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ReadBackSettings(const SettingsFieldTexts& texts, SettingsDialogData& data, SettingsField& failedField,
                      std::string& message) {
    failedField = SettingsField::None;
    message.clear();
    auto readInteger = [&](const std::string& text, std::int32_t& target, SettingsField field) {
        if (ParseDialogInteger(text, target)) return true;
        failedField = field;
        message = kNotAnInteger;
        return false;
    };

    data.folderText = texts.folderText;
    data.refreshChecked = texts.refreshChecked;
    if (!readInteger(texts.refreshPeriod, data.refreshPeriod, SettingsField::RefreshPeriod)) return false;
    data.silenceChecked = texts.silenceChecked;
    if (!readInteger(texts.silenceTimeout, data.silenceTimeout, SettingsField::SilenceTimeout)) return false;
    // The period is checked even while its box is off: it is what the box
    // proposes when it is checked again.
    if (data.refreshPeriod < kMinRefreshPeriod || data.refreshPeriod > kMaxRefreshPeriod) {
        failedField = SettingsField::RefreshPeriod;
        message = "Please enter an integer between " + std::to_string(kMinRefreshPeriod) + " and " +
                  std::to_string(kMaxRefreshPeriod) + ".";
        return false;
    }
    if (!readInteger(texts.height, data.height, SettingsField::Height)) return false;
    if (!readInteger(texts.width, data.width, SettingsField::Width)) return false;
    data.warningChecked = texts.warningChecked;
    if (!readInteger(texts.warningThreshold, data.warningThreshold, SettingsField::WarningThreshold))
        return false;
    return true;
}

}  // namespace kavus
