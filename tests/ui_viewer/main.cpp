#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // The windows are tested without a screen; test discovery runs the
    // program outside CTest's environment, so the default is set here too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("KAVUS"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
