// A settings store that cannot be read or written, or that holds values no
// dialog would have stored: start-up asks through the dialog or goes on with
// what the rules give, and nothing that reads the values overflows.

#include <climits>
#include <string>

#include "FaultSupport.h"
#include "common/MapStore.h"
#include "common/ScriptedSettingsDialog.h"
#include "panel/AppSettings.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace kavus::test {
namespace {

void Fill(MapStore& store, const std::string& folder, std::int32_t value) {
    store.strings["ProtoFolder"] = folder;
    for (const char* key :
         {"UpdateTimeout", "NoStatusTimeout", "TooLongWorkTimeout", "DlgWidth", "DlgHeight"})
        store.ints[key] = value;
}

TEST(SettingsFaults, UnreadableStoreAsksThroughTheDialog) {
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "OK" : "cancelled");
        MapStore store;
        Fill(store, "/data/protocols", 5);
        store.readsFail = true;
        ScriptedSettingsDialog dialog;
        dialog.answer = [accept](SettingsDialogData&) { return accept; };
        AppSettings settings;
        EXPECT_EQ(settings.LoadSettings(store, dialog), accept);
        EXPECT_EQ(dialog.runs, 1);
        // Nothing could be read: what a missing key gives, with proposals.
        EXPECT_FALSE(dialog.shown.folderText.empty());  // the program's own folder
        EXPECT_EQ(dialog.shown.refreshPeriod, 5);
        EXPECT_FALSE(dialog.shown.refreshChecked);
        EXPECT_EQ(dialog.shown.width, -1);
        EXPECT_EQ(dialog.shown.height, -1);
        EXPECT_EQ(store.writes.size(), accept ? 6u : 0u);
    }
}

TEST(SettingsFaults, FailingWritesAreReportedAndChangeNothingElse) {
    MapStore store;
    Fill(store, "/data/protocols", 3);
    store.writesFail = true;
    ScriptedSettingsDialog dialog;  // cancels
    AppSettings settings;
    ASSERT_TRUE(settings.LoadSettings(store, dialog));
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_FALSE(settings.SaveSettings(store));
    EXPECT_EQ(store.writes.size(), 6u);
    EXPECT_EQ(settings.UpdateTimeout, 3);
}

// Values at the ends of the 32-bit range: the negative ones ask, the large
// ones are taken and every derived value is exact.
TEST(SettingsFaults, ExtremeValuesAskOrWorkWithoutOverflow) {
    {
        MapStore store;
        Fill(store, "/data/protocols", INT32_MIN);
        ScriptedSettingsDialog dialog;  // cancels
        AppSettings settings;
        EXPECT_FALSE(settings.LoadSettings(store, dialog));
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_EQ(dialog.shown.silenceTimeout, 40);  // proposed in place of the value
        EXPECT_EQ(dialog.shown.warningThreshold, 8);
        EXPECT_EQ(dialog.shown.width, INT32_MIN);
    }
    MapStore store;
    Fill(store, "  /data/protocols \t", INT32_MAX);
    ScriptedSettingsDialog dialog;  // cancels
    AppSettings settings;
    ASSERT_TRUE(settings.LoadSettings(store, dialog));
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_EQ(settings.UpdatePeriodSeconds(), std::int64_t{INT32_MAX} * 60);
    EXPECT_EQ(settings.TooLongWorkSeconds(), std::int64_t{INT32_MAX} * 3600);
    EXPECT_EQ(settings.NoStatusTimeoutMinutes(), INT32_MAX);
    EXPECT_EQ(settings.ProtocolFolderPath(), "/data/protocols/");

    // The silence test with the largest timeout and the latest time there is.
    const std::int32_t previous = CurrentSettings().NoStatusTimeout;
    CurrentSettings().NoStatusTimeout = INT32_MAX;
    FixedClock clock(kMaxConvertibleTime);
    ScopedClock useClock(clock);
    ProtoRecord last;
    last.status = Activity;
    last.time = kMaxConvertibleTime - 60;
    last.user = "Anna";
    last.project = "Alpha";
    last.task = "Design";
    UserEntry row("anna.wlg");
    DeriveCurrentState({last}, row);
    EXPECT_EQ(row.projectText, "Alpha");
    EXPECT_EQ(row.projectStart, last.time);
    CurrentSettings().NoStatusTimeout = previous;
}

// A folder that is only blanks is no folder: the dialog is not asked for
// (the rules ask only for an empty one), the search runs in the current folder.
TEST(SettingsFaults, BlankFolderSearchesTheCurrentFolder) {
    MapStore store;
    Fill(store, " \t ", 0);
    ScriptedSettingsDialog dialog;  // cancels
    AppSettings settings;
    ASSERT_TRUE(settings.LoadSettings(store, dialog));
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_EQ(settings.ProtocolFolderPath(), "");
    EXPECT_EQ(settings.ProtoFolder, "");
}

}  // namespace
}  // namespace kavus::test
