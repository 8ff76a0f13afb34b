#pragma once

// The body of a Qt test suite's main(): an application for the windows with
// the console's resources, then every test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "common/ModalDriver.h"
#include "ui/Resources.h"

namespace kavus::test {

// Empties the console's settings store, for a test that runs the windows
// several times and wants each run to start afresh.
inline void ClearConsoleSettings() {
    QSettings settings(QStringLiteral("KAVUS"), QCoreApplication::applicationName());
    settings.clear();
    settings.sync();
}

// Every test starts with an empty settings store of the console's, in a
// folder of the run's own: what one test's windows remember (the report
// dialogs' last choices) must not reach the next test or the user's store.
class FreshSettingsPerTest final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { ClearConsoleSettings(); }
};

inline int RunQtTests(int argc, char** argv) {
    // The windows are tested without a screen; test discovery runs the
    // program outside CTest's environment, so the default is set here too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Backups and the edit log of the windows under test go to a folder of
    // the run's own, never to the account's data folder.
    QTemporaryDir dataFolder;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataFolder.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KAVUS"));
    InitResources();
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettingsPerTest);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetModalWaits);
    return RUN_ALL_TESTS();
}

}  // namespace kavus::test
