#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "common/QtTestMain.h"
#include "ui/Resources.h"

int main(int argc, char** argv) {
    // Also when CTest lists the tests, which happens without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kavus::InitResources();
    // The report dialogs remember their choices: in a store of the run's
    // own, emptied before each test.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new kavus::test::FreshSettingsPerTest);
    return RUN_ALL_TESTS();
}
