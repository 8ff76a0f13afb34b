#pragma once

// The body of a Qt test suite's main(): an application for the windows, then
// every test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

namespace kavus::test {

inline int RunQtTests(int argc, char** argv) {
    // The windows are tested without a screen; test discovery runs the
    // program outside CTest's environment, so the default is set here too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KAVUS"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace kavus::test
