#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavus {

// Integer and string values of the section Config of the per-user settings
// store. The console keeps them in QSettings; tests use a map.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // False when the key is missing or unreadable.
    [[nodiscard]] virtual bool ReadInt(const std::string& key, std::int32_t& value) = 0;
    [[nodiscard]] virtual bool ReadString(const std::string& key, std::string& value) = 0;
    [[nodiscard]] virtual bool WriteInt(const std::string& key, std::int32_t value) = 0;
    [[nodiscard]] virtual bool WriteString(const std::string& key, const std::string& value) = 0;
};

// What the settings dialog shows and hands back.
struct SettingsDialogData {
    std::string folderText;  // Windows-1251
    std::int32_t refreshPeriod = 0;
    std::int32_t silenceTimeout = 0;
    std::int32_t warningThreshold = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool refreshChecked = false;
    bool silenceChecked = false;
    bool warningChecked = false;
};

// On opening: a check box is checked when its value is above 0; a value of 0
// or below is replaced by the proposal (5 min, 40 min, 8 h).
void PrepareSettingsDialogData(SettingsDialogData& data);

// The settings dialog; true when closed with OK, data then holds what was entered.
// EditSettings hands over the values as they stand; the dialog applies
// PrepareSettingsDialogData itself when it opens, exactly once.
class SettingsDialog {
public:
    virtual ~SettingsDialog() = default;
    [[nodiscard]] virtual bool Run(SettingsDialogData& data) = 0;
};

// How an edit of the settings ended: cancelled, or entered and then saved
// or not.
enum class SettingsEdit { Cancelled, Saved, SaveFailed };

// Shown when the settings store refused a write, Windows-1251.
std::string_view SettingsNotSavedText();

struct AppSettings {
    std::string ProtoFolder;  // Windows-1251 as typed; see ProtocolFolderPath
    std::int32_t UpdateTimeout = 0;
    std::int32_t NoStatusTimeout = 0;
    std::int32_t TooLongWorkTimeout = 0;
    std::int32_t DlgWidth = 0;
    std::int32_t DlgHeight = 0;

    // True when the program goes on: the settings were usable or were
    // entered. A save that failed on the way is tried again at the end of
    // the run.
    [[nodiscard]] bool LoadSettings(SettingsStore& store, SettingsDialog& dialog);
    [[nodiscard]] bool SaveSettings(SettingsStore& store) const;
    [[nodiscard]] SettingsEdit EditSettings(SettingsStore& store, SettingsDialog& dialog);

    // Trims the stored folder and returns it with a trailing separator, or empty.
    // The result is in the file system's encoding.
    std::string ProtocolFolderPath();
    std::int64_t UpdatePeriodSeconds() const;
    std::int32_t NoStatusTimeoutMinutes() const;
    std::int64_t TooLongWorkSeconds() const;
};

// The application's one settings block and busy counter.
AppSettings& CurrentSettings();
int& BusyCount();

// Holds the panel's timer off the list for as long as it lives.
class BusyGuard {
public:
    BusyGuard() { ++BusyCount(); }
    ~BusyGuard() { --BusyCount(); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
};

}  // namespace kavus
