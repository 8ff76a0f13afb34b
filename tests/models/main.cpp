#include <gtest/gtest.h>

#include <QCoreApplication>

// The models need an application for their signals, but no windows: this
// suite links Qt Core alone.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
