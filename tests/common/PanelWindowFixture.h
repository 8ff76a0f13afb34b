#pragma once

// What a test of the console's panel window stands on: the settings block
// over the fixture folder, the clock at 5 March 2024 10:03, a settings store
// in memory, scripted prompts and settings dialog.

#include <gtest/gtest.h>

#include <memory>

#include "common/LocalTimes.h"
#include "common/MapStore.h"
#include "common/PanelFixture.h"
#include "common/ScriptedPrompts.h"
#include "common/ScriptedSettingsDialog.h"
#include "common/SettingsScope.h"
#include "panel/AppSettings.h"
#include "panel/qt/KAVUSDlg.h"
#include "platform/Clock.h"

namespace kavus::test {

class PanelWindowFixture : public ::testing::Test {
protected:
    PanelWindowFixture() : clock(Local(2024, 3, 5, 10, 3)), scoped(clock) {
        AppSettings& settings = CurrentSettings();
        settings.ProtoFolder = FixtureFolder();
        settings.UpdateTimeout = 5;
        settings.DlgWidth = -1;
        settings.DlgHeight = -1;
    }

    std::unique_ptr<CKAVUSDlg> MakePanel() {
        return std::make_unique<CKAVUSDlg>(store, &prompts, &settingsDialog);
    }

    SettingsScope settingsScope;  // first: the settings above are set over its defaults
    FixedClock clock;
    ScopedClock scoped;
    MapStore store;
    ScriptedPrompts prompts;
    ScriptedSettingsDialog settingsDialog;
};

}  // namespace kavus::test
