/*
 * Carries the panel's settings between the key-value store, the settings dialog and the code that
 * uses them. LoadSettings reads the fields and opens the dialog when a required one is missing;
 * EditSettings takes the dialog's values over only after OK and saves them at once. In the three
 * time limits 0 means switched off and a negative value means never set, and the getters at the
 * end turn them into the units their callers need. CurrentSettings and BusyCount hold the state
 * shared by the whole program.
 */
#include "panel/AppSettings.h"

#include <string_view>

#include "platform/FileAccess.h"
#include "platform/Text1251.h"

namespace kavus {

namespace {

#ifdef _WIN32
constexpr char kNativeSeparator = '\\';
#else
constexpr char kNativeSeparator = '/';
#endif

// The white space a typed folder may carry at either end.
constexpr std::string_view kFolderBlanks = " \t\r\n\v\f";

std::int32_t ReadIntOr(SettingsStore& store, const std::string& key, std::int32_t missing) {
    std::int32_t value = 0;
    return store.ReadInt(key, value) ? value : missing;
}

// The folder of the program file, ending in its separator, as Windows-1251
// text for the folder field. Empty when the program's path is unknown.
std::string ProgramFolderText() {
    const std::string program = ProgramFilePath();
#ifdef _WIN32
    const auto cut = program.find_last_of("\\/");
#else
    const auto cut = program.find_last_of('/');
#endif
    // The separator is kept: "/opt/kavus/console" gives "/opt/kavus/".
    if (cut == std::string::npos) return std::string();
    return PathToCp1251(std::string_view(program).substr(0, cut + 1));
}

}  // namespace

// Must run once per opening. A limit of 0 becomes an unchecked box with 5 proposed; a second pass
// would see that 5 and check the box.
void PrepareSettingsDialogData(SettingsDialogData& data) {
    data.refreshChecked = data.refreshPeriod > 0;
    if (!data.refreshChecked) data.refreshPeriod = 5;
    data.silenceChecked = data.silenceTimeout > 0;
    if (!data.silenceChecked) data.silenceTimeout = 40;
    data.warningChecked = data.warningThreshold > 0;
    if (!data.warningChecked) data.warningThreshold = 8;
}

bool AppSettings::LoadSettings(SettingsStore& store, SettingsDialog& dialog) {
    std::string folder;
    ProtoFolder = store.ReadString("ProtoFolder", folder) ? folder : std::string();
    // The -1 for a missing key keeps it apart from a stored 0, which is a valid "off" and does not
    // bring up the dialog.
    UpdateTimeout = ReadIntOr(store, "UpdateTimeout", -1);
    TooLongWorkTimeout = ReadIntOr(store, "TooLongWorkTimeout", -1);
    NoStatusTimeout = ReadIntOr(store, "NoStatusTimeout", -1);
    DlgWidth = ReadIntOr(store, "DlgWidth", -1);
    DlgHeight = ReadIntOr(store, "DlgHeight", -1);
    // The window size is not asked for: the panel corrects it itself.
    if (ProtoFolder.empty() || UpdateTimeout < 0 || NoStatusTimeout < 0 || TooLongWorkTimeout < 0)
        return EditSettings(store, dialog) != SettingsEdit::Cancelled;
    return true;
}

bool AppSettings::SaveSettings(SettingsStore& store) const {
    bool ok = store.WriteString("ProtoFolder", ProtoFolder);
    // The write stands before "&& ok", so one refused key does not keep the later ones from being
    // written.
    ok = store.WriteInt("UpdateTimeout", UpdateTimeout) && ok;
    ok = store.WriteInt("TooLongWorkTimeout", TooLongWorkTimeout) && ok;
    ok = store.WriteInt("NoStatusTimeout", NoStatusTimeout) && ok;
    ok = store.WriteInt("DlgWidth", DlgWidth) && ok;
    ok = store.WriteInt("DlgHeight", DlgHeight) && ok;
    return ok;
}

std::string_view SettingsNotSavedText() { return "Не удалось сохранить настройки"_w; }

SettingsEdit AppSettings::EditSettings(SettingsStore& store, SettingsDialog& dialog) {
    SettingsDialogData data;
    data.folderText = ProtoFolder.empty() ? ProgramFolderText() : ProtoFolder;
    data.refreshPeriod = UpdateTimeout;
    data.silenceTimeout = NoStatusTimeout;
    data.warningThreshold = TooLongWorkTimeout;
    data.width = DlgWidth;
    data.height = DlgHeight;
    // Nothing has been copied back yet, so cancelling leaves every field as it was.
    if (!dialog.Run(data)) return SettingsEdit::Cancelled;

    ProtoFolder = data.folderText;
    // An unchecked box stores 0 whatever number stands beside it, so the proposal is not saved as
    // a real limit and the next start does not ask again.
    UpdateTimeout = data.refreshChecked ? data.refreshPeriod : 0;
    NoStatusTimeout = data.silenceChecked ? data.silenceTimeout : 0;
    TooLongWorkTimeout = data.warningChecked ? data.warningThreshold : 0;
    DlgHeight = data.height;
    DlgWidth = data.width;
    return SaveSettings(store) ? SettingsEdit::Saved : SettingsEdit::SaveFailed;
}

std::string AppSettings::ProtocolFolderPath() {
    // The field itself is trimmed, so that the next save stores it clean.
    const auto first = ProtoFolder.find_first_not_of(kFolderBlanks);
    if (first == std::string::npos) {
        ProtoFolder.clear();
        return std::string();
    }
    const auto last = ProtoFolder.find_last_not_of(kFolderBlanks);
    // For "  /logs " first is 2 and last is 6, so 5 characters remain: "/logs".
    ProtoFolder = ProtoFolder.substr(first, last - first + 1);

    std::string path = ProtoFolder;
    if (path.back() != kNativeSeparator) path += kNativeSeparator;
#ifdef _WIN32
    return path;  // the ANSI code page of the file system is Windows-1251 already
#else
    return Cp1251ToUtf8(path);
#endif
}

// Minutes to seconds, widened to 64 bits before multiplying: 5 gives 300. Off is -1.
std::int64_t AppSettings::UpdatePeriodSeconds() const {
    return UpdateTimeout > 0 ? std::int64_t{UpdateTimeout} * 60 : -1;
}

std::int32_t AppSettings::NoStatusTimeoutMinutes() const {
    return NoStatusTimeout > 0 ? NoStatusTimeout : -1;
}

// Hours to seconds, 8 giving 28800. Off is 0 here, not -1 as in the two getters above.
std::int64_t AppSettings::TooLongWorkSeconds() const {
    return TooLongWorkTimeout > 0 ? std::int64_t{TooLongWorkTimeout} * 3600 : 0;
}

// Created on the first call; later calls return the same object, so a change is seen by every
// caller.
AppSettings& CurrentSettings() {
    static AppSettings settings;
    return settings;
}

// A count rather than a flag, so that BusyGuard objects may nest: it returns to 0 only when the
// last one is gone.
int& BusyCount() {
    static int count = 0;
    return count;
}

}  // namespace kavus
