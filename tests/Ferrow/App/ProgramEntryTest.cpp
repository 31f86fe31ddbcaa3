/*
 * Checks what a start of the program turns into. The first test runs the dispatch with sample
 * modes that note when they are asked, and the second asks which launches count as real ones. The
 * last starts the built executable twice in one runtime folder, waits for the first one's socket
 * before it starts the second, and ends the first with SIGTERM.
 */
#include "Ferrow/App/ProgramEntry.h"
#include "Ferrow/App/RealLaunch.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(ProgramEntry, TheUpdateModesComeFirstAndAClaimEndsTheDispatch)
{
    QStringList asked;
    auto mode = [&](const QString& name, std::optional<int> answer) -> ProgramEntry::Mode {
        // The name and the answer are copied, since the mode is called after mode() has returned;
        // `asked` is shared, so it shows which modes were reached and in what order.
        return [&asked, name, answer](const QStringList&) {
            asked << name;
            return answer;
        };
    };
    const QStringList args{QStringLiteral("ferrow"), QStringLiteral("--diag-report")};
    EXPECT_EQ(ProgramEntry::runModes(args, {mode("update", 3), mode("diag", 0)}), 3);
    EXPECT_EQ(asked, QStringList{QStringLiteral("update")});
    asked.clear();
    // No value passes the question on to the next mode, while 0 is an answer just as 3 is and ends
    // the dispatch.
    EXPECT_EQ(ProgramEntry::runModes(args, {mode("update", std::nullopt), mode("diag", 0)}), 0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("update"), QStringLiteral("diag")}));
    EXPECT_EQ(ProgramEntry::runModes(args, {}), std::nullopt) << "no mode built: the window opens";
}

TEST(RealLaunch, TestsAreNeverRealLaunches)
{
    RealLaunch::markWindowRoad();
    EXPECT_FALSE(RealLaunch::isReal({QStringLiteral("ferrow")}));
    for (const char* word : {"--selftest", "--shot", "--update-testrun"})
        EXPECT_TRUE(RealLaunch::hasNotRealSwitch(
            {QStringLiteral("ferrow"), QStringLiteral("x"), QString::fromLatin1(word)}));
    // The whole word has to match: a switch that merely begins with --selftest does not count.
    EXPECT_FALSE(RealLaunch::hasNotRealSwitch({QStringLiteral("ferrow"), QStringLiteral("--selftests")}));
}

// The real program, twice, for one user: the second start hands over to the first and ends.
TEST(ProgramEntry, ASecondStartDoesNotStartASecondFerrow)
{
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = config.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("FERROW_UNDER_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("Ferrow/ferrow.socket"));
    // The socket file shows that the first process has taken its place; started any earlier, the
    // second could get there first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
        << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A termination request ends the first through its event loop, with a clean status.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}
