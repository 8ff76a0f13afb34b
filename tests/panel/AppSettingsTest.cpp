#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/MapStore.h"
#include "common/ScriptedSettingsDialog.h"
#include "panel/AppSettings.h"
#include "platform/FileAccess.h"
#include "platform/Text1251.h"

namespace kavus {
namespace {

using test::MapStore;
using test::ScriptedSettingsDialog;

// The answer of a dialog closed with OK, typing nothing.
bool PressOk(SettingsDialogData&) { return true; }

void StoreAll(MapStore& store, std::int32_t update, std::int32_t silence, std::int32_t warning) {
    store.strings["ProtoFolder"] = "/data/";
    store.ints = {{"UpdateTimeout", update},
                  {"NoStatusTimeout", silence},
                  {"TooLongWorkTimeout", warning},
                  {"DlgWidth", 800},
                  {"DlgHeight", 600}};
}

TEST(AppSettings, FirstStartAsksWithTheProgramsFolderAndProposals) {
    MapStore store;
    ScriptedSettingsDialog dialog;
    dialog.answer = PressOk;
    AppSettings settings;
    ASSERT_TRUE(settings.LoadSettings(store, dialog));
    ASSERT_EQ(dialog.runs, 1);

    const std::string program = ProgramFilePath();
    EXPECT_EQ(dialog.shown.folderText, PathToCp1251(program.substr(0, program.rfind('/') + 1)));
    EXPECT_EQ(dialog.shown.folderText.back(), '/');
    EXPECT_FALSE(dialog.shown.refreshChecked || dialog.shown.silenceChecked || dialog.shown.warningChecked);
    EXPECT_EQ(dialog.shown.refreshPeriod, 5);
    EXPECT_EQ(dialog.shown.silenceTimeout, 40);
    EXPECT_EQ(dialog.shown.warningThreshold, 8);
    EXPECT_EQ(dialog.shown.width, -1);
    EXPECT_EQ(dialog.shown.height, -1);

    // OK as shown: everything off, the size left to the panel.
    EXPECT_EQ(settings.ProtoFolder, dialog.shown.folderText);
    EXPECT_EQ(store.strings["ProtoFolder"], dialog.shown.folderText);
    EXPECT_EQ(store.ints, (std::map<std::string, std::int32_t>{{"UpdateTimeout", 0},
                                                               {"NoStatusTimeout", 0},
                                                               {"TooLongWorkTimeout", 0},
                                                               {"DlgWidth", -1},
                                                               {"DlgHeight", -1}}));
    EXPECT_EQ(store.writes, (std::vector<std::string>{"ProtoFolder", "UpdateTimeout", "TooLongWorkTimeout",
                                                      "NoStatusTimeout", "DlgWidth", "DlgHeight"}));
}

TEST(AppSettings, CancelOnFirstStartWritesNothing) {
    MapStore store;
    ScriptedSettingsDialog dialog;  // cancels
    AppSettings settings;
    EXPECT_FALSE(settings.LoadSettings(store, dialog));
    EXPECT_TRUE(store.writes.empty());
}

TEST(AppSettings, WhichStoredValuesOpenTheDialog) {
    struct Case {
        const char* name;
        std::function<void(MapStore&)> setup;
        bool asks;
    };
    const Case cases[] = {
        {"refresh off", [](MapStore& s) { StoreAll(s, 0, 40, 8); }, false},
        {"refresh negative", [](MapStore& s) { StoreAll(s, -1, 40, 8); }, true},
        {"refresh missing", [](MapStore& s) { StoreAll(s, 5, 40, 8), s.ints.erase("UpdateTimeout"); }, true},
        {"silence negative", [](MapStore& s) { StoreAll(s, 5, -3, 8); }, true},
        {"warning negative", [](MapStore& s) { StoreAll(s, 5, 40, -1); }, true},
        {"folder empty", [](MapStore& s) { StoreAll(s, 5, 40, 8), s.strings["ProtoFolder"] = ""; }, true},
        {"negative size only", [](MapStore& s) { StoreAll(s, 5, 40, 8), s.ints["DlgWidth"] = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapStore store;
        c.setup(store);
        ScriptedSettingsDialog dialog;  // cancels
        AppSettings settings;
        EXPECT_EQ(settings.LoadSettings(store, dialog), !c.asks);
        EXPECT_EQ(dialog.runs, c.asks ? 1 : 0);
    }
}

TEST(AppSettings, CheckBoxesDecideWhatIsStored) {
    MapStore store;
    StoreAll(store, 7, 0, 8);
    ScriptedSettingsDialog dialog;
    dialog.answer = PressOk;
    AppSettings settings;
    ASSERT_TRUE(settings.LoadSettings(store, dialog));
    ASSERT_EQ(dialog.runs, 0);

    // A value above 0 is shown checked; 0 gets the proposal.
    dialog.answer = [](SettingsDialogData& d) {
        d.refreshChecked = false;  // unchecked: 0 whatever the edit holds
        d.refreshPeriod = 30;
        d.silenceChecked = true;
        d.silenceTimeout = 25;
        d.folderText = " /elsewhere ";
        d.width = 1000;
        d.height = 700;
        return true;
    };
    ASSERT_EQ(settings.EditSettings(store, dialog), SettingsEdit::Saved);
    EXPECT_TRUE(dialog.shown.refreshChecked);
    EXPECT_EQ(dialog.shown.refreshPeriod, 7);
    EXPECT_FALSE(dialog.shown.silenceChecked);
    EXPECT_EQ(dialog.shown.silenceTimeout, 40);
    EXPECT_TRUE(dialog.shown.warningChecked);
    EXPECT_EQ(dialog.shown.folderText, "/data/");
    EXPECT_EQ(settings.UpdateTimeout, 0);
    EXPECT_EQ(settings.NoStatusTimeout, 25);
    EXPECT_EQ(settings.TooLongWorkTimeout, 8);
    EXPECT_EQ(settings.ProtoFolder, " /elsewhere ");  // as typed
    EXPECT_EQ(store.ints["UpdateTimeout"], 0);
    EXPECT_EQ(store.ints["DlgWidth"], 1000);
    EXPECT_EQ(store.ints["DlgHeight"], 700);

    // Checked again later, the refresh proposes 5, not the stale 30.
    dialog.answer = [](SettingsDialogData&) { return false; };
    EXPECT_EQ(settings.EditSettings(store, dialog), SettingsEdit::Cancelled);
    EXPECT_FALSE(dialog.shown.refreshChecked);
    EXPECT_EQ(dialog.shown.refreshPeriod, 5);
    EXPECT_EQ(settings.NoStatusTimeout, 25);  // cancel changed nothing
}

TEST(AppSettings, SaveReportsAFailedWriteButWritesTheRest) {
    MapStore store;
    store.failingKey = "UpdateTimeout";
    AppSettings settings;
    settings.ProtoFolder = "/data/";
    EXPECT_FALSE(settings.SaveSettings(store));
    EXPECT_EQ(store.writes.size(), 6u);
    store.failingKey.clear();
    EXPECT_TRUE(settings.SaveSettings(store));
}

TEST(AppSettings, ProtocolFolderPathTrimsAndEndsInTheSeparator) {
    struct Case {
        std::string stored, path, storedAfter;
    };
    const std::string cyrillic("/д/Протоколы"_w);
    const Case cases[] = {
        {"/data", "/data/", "/data"},
        {"/data/", "/data/", "/data/"},
        {" \t/data \r\n", "/data/", "/data"},
        {"", "", ""},
        {"   ", "", ""},
        {cyrillic, "/д/Протоколы/", cyrillic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AppSettings settings;
        settings.ProtoFolder = c.stored;
        EXPECT_EQ(settings.ProtocolFolderPath(), c.path);
        EXPECT_EQ(settings.ProtoFolder, c.storedAfter);
    }
}

TEST(AppSettings, TimeoutAccessors) {
    struct Case {
        std::int32_t value;
        std::int64_t updateSeconds;
        std::int32_t silenceMinutes;
        std::int64_t tooLongSeconds;
    };
    const Case cases[] = {
        {5, 300, 5, 18000},
        {0, -1, -1, 0},
        {-1, -1, -1, 0},
        {INT32_MAX, std::int64_t{INT32_MAX} * 60, INT32_MAX, std::int64_t{INT32_MAX} * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        AppSettings s;
        s.UpdateTimeout = s.NoStatusTimeout = s.TooLongWorkTimeout = c.value;
        EXPECT_EQ(s.UpdatePeriodSeconds(), c.updateSeconds);
        EXPECT_EQ(s.NoStatusTimeoutMinutes(), c.silenceMinutes);
        EXPECT_EQ(s.TooLongWorkSeconds(), c.tooLongSeconds);
    }
}

}  // namespace
}  // namespace kavus
