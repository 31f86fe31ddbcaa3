/*
 * Runs the GoogleTest suite under a QCoreApplication, with SIGPIPE ignored and Qt's standard paths
 * in test mode.
 */
#include <QCoreApplication>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
