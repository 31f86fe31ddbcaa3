/*
 * Checks how a start of Ferrow is decided, at two levels. The first two tests call the dispatch
 * and the switch checks directly in the test process; the later ones start the built executable as
 * a child and judge it by its exit, its output and the files or processes it leaves. The child
 * runs get temporary folders and a session bus address that leads nowhere, which keeps them off
 * the data folder and bus of whoever runs the tests. Before a test acts on a live Ferrow it waits
 * for an outward sign of readiness, a socket or a running rclone, because a signal or second start
 * sent earlier would race the startup.
 */
#include "Ferrow/Launch/ProgramEntry.h"
#include "Ferrow/Launch/RealLaunch.h"
#include "support/FakeRclone.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(ProgramEntry, TheUpdateModesComeFirstAndAClaimEndsTheDispatch)
{
    QStringList asked;
    // Builds a mode that notes its name when asked and then gives a fixed answer. The inner lambda
    // copies the name and answer, since it outlives this call's parameters, but shares the one
    // list by reference, so the list shows who was asked and in which order.
    auto mode = [&](const QString& name, std::optional<int> answer) -> ProgramEntry::Mode {
        return [&asked, name, answer](const QStringList&) {
            asked << name;
            return answer;
        };
    };
    const QStringList args{QStringLiteral("ferrow"), QStringLiteral("--diag-report")};
    // Update answers 3, which becomes the result, and diag is not asked at all.
    EXPECT_EQ(ProgramEntry::runModes(args, {mode("update", 3), mode("diag", 0)}), 3);
    EXPECT_EQ(asked, QStringList{QStringLiteral("update")});
    asked.clear();
    // An empty optional passes the question on, while 0 is a claim like any other status: update
    // declines, diag answers 0, and the result is 0 rather than "nobody claimed it".
    EXPECT_EQ(ProgramEntry::runModes(args, {mode("update", std::nullopt), mode("diag", 0)}), 0);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("update"), QStringLiteral("diag")}));
    EXPECT_EQ(ProgramEntry::runModes(args, {}), std::nullopt) << "no mode built: the window opens";
}

TEST(RealLaunch, TestsAreNeverRealLaunches)
{
    // Even after the window road is marked, and with no telling switch among the arguments, a
    // process running tests must not count as a real launch.
    RealLaunch::markWindowRoad();
    EXPECT_FALSE(RealLaunch::isReal({QStringLiteral("ferrow")}));
    // The switch stands third, behind an unrelated word, so a check of the first argument alone
    // would fail here.
    for (const char* word : {"--selftest", "--shot", "--update-testrun"})
        EXPECT_TRUE(RealLaunch::hasNotRealSwitch(
            {QStringLiteral("ferrow"), QStringLiteral("x"), QString::fromLatin1(word)}));
    // Switches match as whole words: "--selftests" begins with "--selftest" and still must not
    // count.
    EXPECT_FALSE(RealLaunch::hasNotRealSwitch({QStringLiteral("ferrow"), QStringLiteral("--selftests")}));
}

// Asked for its help or version, the program prints them and ends well; without a display it says so
// in one sentence and ends with status 1, never with Qt's abort.
TEST(ProgramEntry, HelpVersionAndAMissingDisplayAnswerAndEnd)
{
    struct Row {
        const char* name;
        QStringList arguments;
        // Changes on top of the common environment; an empty value means the variable is removed,
        // not set to nothing.
        QList<QPair<QString, QString>> environment;
        int status;
        // Only the start of the output is compared, so the version row needs no edit when the
        // number changes, and an empty value accepts any output. The error text, in contrast, must
        // match exactly.
        QByteArray out;
        QByteArray err;
    };
    const QByteArray noDisplay =
        "Ferrow needs a graphical desktop, and no display could be reached (DISPLAY or WAYLAND_DISPLAY).\n";
    // The two display rows reach the same message by different ways: one has no display named at
    // all, the other names one that cannot be connected to. The latter relies on no X server
    // answering at :97.
    const QList<Row> rows{
        {"help", {QStringLiteral("--help")}, {}, 0, "Usage: ferrow [--help] [--version]\n", ""},
        {"short help", {QStringLiteral("-h")}, {}, 0, "Usage: ferrow [--help] [--version]\n", ""},
        {"version", {QStringLiteral("--version")}, {}, 0, "Ferrow ", ""},
        {"no display at all",
         {},
         {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
         1,
         "",
         noDisplay},
        {"a display that is not there",
         {},
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}},
         1,
         "",
         noDisplay},
    };
    QTemporaryDir home;
    for (const Row& row : rows) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        env.insert(QStringLiteral("FERROW_UNDER_TEST"), QStringLiteral("1"));
        // Applied last, so that a row overrides what was inherited from the test's own session.
        // Rows without changes keep that session's display settings.
        for (const auto& [name, value] : row.environment) {
            if (value.isEmpty())
                env.remove(name);
            else
                env.insert(name, value);
        }
        QProcess ferrow;
        ferrow.setProcessEnvironment(env);
        ferrow.start(QStringLiteral(FERROW_EXECUTABLE), row.arguments);
        // The exit status and code mean something only once the process has ended, so a timeout or
        // a failed start stops the test here.
        ASSERT_TRUE(ferrow.waitForFinished(10000)) << row.name;
        EXPECT_EQ(ferrow.exitStatus(), QProcess::NormalExit) << row.name;
        EXPECT_EQ(ferrow.exitCode(), row.status) << row.name;
        const QByteArray out = ferrow.readAllStandardOutput();
        const QByteArray err = ferrow.readAllStandardError();
        EXPECT_TRUE(out.startsWith(row.out)) << row.name << ": " << out.toStdString();
        if (row.status == 0) {
            // A successful answer must be a complete line, free of Qt's own log categories, whose
            // names begin with "qt.".
            EXPECT_TRUE(out.endsWith("\n") && !out.contains("qt.")) << row.name;
        }
        EXPECT_EQ(err, row.err) << row.name;
    }
}

// The real program, twice, for one user: the second start hands over to the first and ends, even
// from a session without a runtime folder (su, ssh, cron).
TEST(ProgramEntry, ASecondStartDoesNotStartASecondFerrow)
{
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir data;
    // A runtime folder is by convention open to its owner alone.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = config.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.insert(QStringLiteral("FERROW_UNDER_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(first.waitForStarted());
    // The socket lies under the data folder, not the runtime folder. Both starts share
    // XDG_DATA_HOME, which is how a second start without XDG_RUNTIME_DIR can still find the first.
    const QString socket = QDir(data.path()).filePath(QStringLiteral("Ferrow/ferrow.socket"));
    // The socket file is the sign that the first Ferrow can be found; a second one started before
    // it exists could take itself for the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
        << first.readAllStandardError().toStdString();

    QProcessEnvironment withoutRuntime = env;
    withoutRuntime.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const QProcessEnvironment& secondEnv : {env, withoutRuntime}) {
        QProcess second;
        second.setProcessEnvironment(secondEnv);
        second.start(QStringLiteral(FERROW_EXECUTABLE), {});
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardOutput().contains("already running"));
        // The first must survive each handover, or the next round would have nobody to hand over
        // to.
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    EXPECT_TRUE(QFile::exists(socket)) << "the second start left the first's socket alone";

    // A termination request ends the first through its event loop, with a clean status.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

namespace {

// The processes running the program at `path`.
QList<qint64> runningCopiesOf(const QString& path)
{
    QList<qint64> found;
    // The kernel's exe links hold resolved paths, so a path through a symbolic link would never
    // match without this. The file must exist, because a missing one gives an empty canonical
    // path.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool numeric = false;
        const qint64 pid = it.fileName().toLongLong(&numeric);
        // Only numeric names in /proc are processes; entries such as "self" or "sys" fail the
        // conversion. A process that has gone, or whose link may not be read, yields an empty
        // target and is not counted.
        if (numeric && QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == wanted)
            found.append(pid);
    }
    return found;
}

} // namespace

// An rclone run that never ends must still end with Ferrow, however Ferrow ends.
TEST(ProgramEntry, RcloneChildrenNeverOutliveFerrow)
{
    // SIGTERM can be handled, so Ferrow may clean up itself; SIGKILL cannot, so none of its code
    // runs and the children must end by other means. Each round has its own folders.
    for (const int signal : {SIGTERM, SIGKILL}) {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("bin")));
        const QString rclone = home.filePath(QStringLiteral("bin/rclone"));
        // A copy at a path of its own lets the process search count this round's children only. It
        // works because the program is matched by its exe link.
        ASSERT_TRUE(QFile::copy(FerrowTest::FakeRclone::program(), rclone));
        QFile::setPermissions(rclone, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
        QFile scenario(rclone + QStringLiteral(".scenario"));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        scenario.write("version v1.99.0\ncommand listremotes\nhang\n");
        // Closing flushes the buffered text, so the scenario is complete before Ferrow runs the
        // copy.
        scenario.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited scenario setting must not compete with the file beside the copy.
        env.remove(QStringLiteral("FAKE_RCLONE_SCENARIO"));
        // No setting names the rclone to use, so Ferrow has to find the copy in "bin" under this
        // home; otherwise the wait below times out.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        env.insert(QStringLiteral("FERROW_UNDER_TEST"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess ferrow;
        ferrow.setProcessEnvironment(env);
        ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {});
        ASSERT_TRUE(ferrow.waitForStarted());
        // The probe ends at once; the listing hangs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runningCopiesOf(rclone).isEmpty(); }, 10000))
            << ferrow.readAllStandardError().toStdString();

        ::kill(static_cast<pid_t>(ferrow.processId()), signal);
        // A quit by SIGTERM tears the window down and, in a sanitized build, checks the heap for leaks
        // on the way out: on a loaded machine that alone has taken more than ten seconds.
        ASSERT_TRUE(ferrow.waitForFinished(30000));
        // The children may vanish slightly after Ferrow does, hence a wait instead of a single
        // look.
        EXPECT_TRUE(QTest::qWaitFor([&] { return runningCopiesOf(rclone).isEmpty(); }, 10000))
            << "rclone still runs after Ferrow ended by signal " << signal;
    }
}
