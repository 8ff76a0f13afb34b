#include <gtest/gtest.h>

#include <QApplication>

#include "ui/Resources.h"

int main(int argc, char** argv) {
    // Also when CTest lists the tests, which happens without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    kavus::InitResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
