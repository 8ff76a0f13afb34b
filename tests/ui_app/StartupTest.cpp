/*
 * Runs the application's start against settings the test controls, and checks when it asks for
 * them, when it opens the panel and what ends up stored. A test prepares the values it needs,
 * builds a store over them and hands it to TestApp with a settings dialog and prompts;
 * InitInstance then goes through the dialog if it has to and on to RunPanel. Raw() looks at the
 * same settings without the store, so the two can be compared. Values must be in place before
 * InitInstance, and handlers for modal windows before the call that opens them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include "app/KAVUSApp.h"
#include "common/MapStore.h"
#include "common/ModalDriver.h"
#include "common/PanelFixture.h"
#include "common/ScriptedPrompts.h"
#include "common/ScriptedSettingsDialog.h"
#include "common/SettingsScope.h"
#include "panel/qt/ConfDlg.h"
#include "panel/qt/KAVUSDlg.h"
#include "panel/qt/QtSettingsDialog.h"
#include "panel/qt/QtSettingsStore.h"
#include "platform/Text1251.h"

namespace kavus {
namespace {

using test::ScriptedPrompts;
using test::ScriptedSettingsDialog;

const QString kApp = QStringLiteral("kavus-test");

// Settings files in a folder of the test's own.
class StartupTest : public ::testing::Test {
protected:
    // setPath() affects only QSettings objects made afterwards, so it has to run before a store or
    // Raw() is created.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    // Each call makes a new object, which writes its changes when destroyed. A temporary such as
    // Raw().setValue(...) has therefore passed its value on by the end of the statement.
    QSettings Raw() const { return QSettings(QStringLiteral("KAVUS"), kApp); }
    // Fills four of the six keys; DlgWidth and DlgHeight stay as they were.
    void Seed(const char* folder, int update, int silence, int warning) {
        QSettings raw = Raw();
        raw.setValue(QStringLiteral("Config/ProtoFolder"), QString::fromUtf8(folder));
        raw.setValue(QStringLiteral("Config/UpdateTimeout"), update);
        raw.setValue(QStringLiteral("Config/NoStatusTimeout"), silence);
        raw.setValue(QStringLiteral("Config/TooLongWorkTimeout"), warning);
    }

    QTemporaryDir dir;
    test::SettingsScope scope;
    ScriptedPrompts appPrompts;
};

// The application with the panel replaced by a counter, or a real panel that
// closes as soon as it is shown.
class TestApp final : public CKAVUSApp {
public:
    using CKAVUSApp::CKAVUSApp;
    int panels = 0;
    bool realPanel = false;
    // Taken after exec() has returned. It stays invalid, -1 by -1, when no real panel ran.
    QSize panelSize;

protected:
    // The real panel shares store_ with the application, so both work on the same settings. The
    // closing handler is set before exec(), which blocks until the panel is closed.
    void RunPanel() override {
        ++panels;
        if (!realPanel) return;
        ScriptedPrompts prompts;
        ScriptedSettingsDialog dialog;
        CKAVUSDlg panel(store_, &prompts, &dialog);
        test::WhenModalShown([&panel](QWidget*) { panel.close(); });
        panel.exec();
        panelSize = panel.size();
    }
};

TEST_F(StartupTest, StoreKeepsTheSixKeysInSectionConfig) {
    QtSettingsStore store(QStringLiteral("KAVUS"), kApp);
    std::int32_t number = 0;
    std::string text;
    EXPECT_FALSE(store.ReadInt("UpdateTimeout", number));
    EXPECT_FALSE(store.ReadString("ProtoFolder", text));
    // The folder has Cyrillic letters and a space at the end, and both must come back unchanged.
    // The width of -1 below must come back as a number, not count as missing.
    EXPECT_TRUE(store.WriteString("ProtoFolder", std::string("/srv/Протоколы "_w)));
    EXPECT_TRUE(store.WriteInt("DlgWidth", -1));
    EXPECT_TRUE(store.ReadString("ProtoFolder", text));
    EXPECT_EQ(text, std::string("/srv/Протоколы "_w));
    EXPECT_TRUE(store.ReadInt("DlgWidth", number));
    EXPECT_EQ(number, -1);
    // Stored as the platform's text, under Config, readable by anyone else.
    EXPECT_EQ(Raw().value(QStringLiteral("Config/ProtoFolder")).toString(),
              QStringLiteral("/srv/Протоколы "));
    // A value that is no number counts as missing.
    Raw().setValue(QStringLiteral("Config/NoStatusTimeout"), QStringLiteral("soon"));
    EXPECT_FALSE(store.ReadInt("NoStatusTimeout", number));
}

// Cancelling leaves even default values unwritten: not one key exists afterwards.
TEST_F(StartupTest, CancelledFirstStartShowsNothingAndWritesNothing) {
    QtSettingsStore store(QStringLiteral("KAVUS"), kApp);
    ScriptedSettingsDialog dialog;  // cancels
    TestApp app(store, dialog, appPrompts);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(app.panels, 0);
    EXPECT_TRUE(Raw().allKeys().isEmpty());
}

// A stored 0 is a usable setting and the start goes straight to the panel; -1 sends it through the
// dialog first. The 7 entered there is then stored as UpdateTimeout, while in the zero case the
// scripted answer is not used and 0 remains.
TEST_F(StartupTest, TimeoutZeroStartsAtOnceButMinusOneAsksFirst) {
    struct Case {
        const char* name;
        int update;
        bool asks;
    };
    for (const Case& c : {Case{"zero", 0, false}, Case{"minus one", -1, true}}) {
        SCOPED_TRACE(c.name);
        // Both passes share one folder, so this also replaces what the first pass left.
        Seed("/srv/protocols", c.update, 40, 8);
        QtSettingsStore store(QStringLiteral("KAVUS"), kApp);
        ScriptedSettingsDialog dialog;
        dialog.answer = [](SettingsDialogData& data) {
            data.refreshChecked = true;
            data.refreshPeriod = 7;
            return true;
        };
        TestApp app(store, dialog, appPrompts);
        app.InitInstance();
        EXPECT_EQ(dialog.runs, c.asks ? 1 : 0);
        EXPECT_EQ(app.panels, 1);
        EXPECT_EQ(Raw().value(QStringLiteral("Config/UpdateTimeout")).toInt(), c.asks ? 7 : 0);
    }
}

TEST_F(StartupTest, FirstStartThroughTheRealDialogThenThePanelAtItsDesignedSize) {
    ScriptedPrompts prompts;
    QtSettingsStore store(QStringLiteral("KAVUS"), kApp);
    QtSettingsDialog dialog(prompts);
    TestApp app(store, dialog, appPrompts);
    app.realPanel = true;

    QString shownFolder;
    bool anyChecked = true;
    // Serves the settings dialog; RunPanel sets its own handler for the panel later. ASSERT_NE
    // leaves only this lambda, not the test, so the values above keep their starting state if
    // another window comes up.
    test::WhenModalShown([&](QWidget* modal) {
        auto* conf = qobject_cast<CConfDlg*>(modal);
        ASSERT_NE(conf, nullptr);
        shownFolder = conf->FolderEdit()->text();
        anyChecked = conf->RefreshCheck()->isChecked() || conf->SilenceCheck()->isChecked() ||
                     conf->WarningCheck()->isChecked();
        conf->FolderEdit()->setText(QString::fromUtf8(test::FixtureFolder().c_str()));
        conf->OkButton()->click();
    });
    app.InitInstance();

    // The program's own folder is proposed.
    const QString programFolder =
        QDir(QCoreApplication::applicationDirPath()).absolutePath() + QLatin1Char('/');
    // The proposed folder ends in a slash, which absolutePath() does not supply.
    EXPECT_EQ(shownFolder, programFolder);
    EXPECT_FALSE(anyChecked);
    ASSERT_EQ(app.panels, 1);

    QSettings raw = Raw();
    EXPECT_EQ(raw.value(QStringLiteral("Config/ProtoFolder")).toString(),
              QString::fromUtf8(test::FixtureFolder().c_str()));
    // Boxes left unchecked are stored as 0, not as -1, so these values do not make the next start
    // ask again.
    for (const char* key : {"UpdateTimeout", "NoStatusTimeout", "TooLongWorkTimeout"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(raw.value(QStringLiteral("Config/") + QLatin1String(key)).toInt(), 0);
    }
    // -1 was stored by OK; the panel opened at its designed size, saved on the way out.
    EXPECT_EQ(raw.value(QStringLiteral("Config/DlgWidth")).toInt(), app.panelSize.width());
    EXPECT_EQ(raw.value(QStringLiteral("Config/DlgHeight")).toInt(), app.panelSize.height());
    // An unset panelSize has width -1, the same number OK stores, so the equality above would not
    // by itself prove that a panel had a size.
    EXPECT_GT(app.panelSize.width(), 0);
}

TEST_F(StartupTest, OversizedWidthIsCorrectedAndSavedBackButHeight1024Stays) {
    Seed("/srv/protocols", 0, 0, 0);
    Raw().setValue(QStringLiteral("Config/DlgWidth"), 2000);
    Raw().setValue(QStringLiteral("Config/DlgHeight"), 1024);
    QtSettingsStore store(QStringLiteral("KAVUS"), kApp);
    ScriptedSettingsDialog dialog;
    TestApp app(store, dialog, appPrompts);
    app.realPanel = true;
    app.InitInstance();
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_EQ(app.panelSize.height(), 1024);
    // The corrected width is not fixed here, only that it is below 2000 and that the same value is
    // saved back.
    EXPECT_LT(app.panelSize.width(), 2000);
    EXPECT_EQ(Raw().value(QStringLiteral("Config/DlgWidth")).toInt(), app.panelSize.width());
    EXPECT_EQ(Raw().value(QStringLiteral("Config/DlgHeight")).toInt(), 1024);
}

// Six failed writes give a single message. InitInstance returns false here just as after a
// cancelled start, so it is the panel count that shows the run took place.
TEST_F(StartupTest, ASaveThatFailsAtTheEndIsToldAndTheRunStillEnds) {
    test::MapStore store;
    store.strings["ProtoFolder"] = "/srv/protocols";
    store.ints = {{"UpdateTimeout", 5}, {"NoStatusTimeout", 40}, {"TooLongWorkTimeout", 8}};
    store.writesFail = true;
    ScriptedSettingsDialog dialog;
    TestApp app(store, dialog, appPrompts);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.panels, 1);
    ASSERT_EQ(appPrompts.messages.size(), 1u);
    EXPECT_EQ(appPrompts.messages[0].text, std::string("Не удалось сохранить настройки"_w));
    EXPECT_EQ(appPrompts.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(store.writes.size(), 6u);  // every key was tried
}

}  // namespace
}  // namespace kavus
