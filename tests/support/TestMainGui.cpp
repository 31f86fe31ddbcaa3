/*
 * Runs the GoogleTest suite under a QApplication, using the offscreen platform unless
 * QT_QPA_PLATFORM is already set.
 */
#include <QApplication>
#include <QStandardPaths>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
