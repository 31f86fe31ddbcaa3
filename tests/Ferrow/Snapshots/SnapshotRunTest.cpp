// The real program in snapshot mode, in a throw-away home: the line it prints, the picture it writes
// and its exit statuses; it draws without a display and beside a running Ferrow, runs no rclone and
// leaves nothing but the picture behind.

#include "Ferrow/Snapshots/SceneTable.h"
#include "support/FakePrograms.h"
#include "support/HomeEnvironment.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Ran shoot(const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess ferrow;
    ferrow.setProcessEnvironment(env);
    ferrow.start(QStringLiteral(FERROW_EXECUTABLE), arguments);
    Ran ran;
    if (!ferrow.waitForFinished(60'000)) {
        ferrow.kill();
        ferrow.waitForFinished();
        return ran;
    }
    ran.status = ferrow.exitStatus() == QProcess::NormalExit ? ferrow.exitCode() : -1;
    ran.out = ferrow.readAllStandardOutput();
    ran.err = ferrow.readAllStandardError();
    return ran;
}

// Every file under `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

struct Home {
    QTemporaryDir home;
    QTemporaryDir out;
    FerrowTest::FakePrograms programs;
    QProcessEnvironment env;

    Home()
    {
        programs.addRecorder(u"rclone"_s);
        for (const char* sub : {"runtime", "config", "data", "state", "cache"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = FerrowTest::homeEnvironment(QDir(home.path()));
    }
    QString picture(const QString& name = u"shot.png"_s) const { return out.filePath(name); }
};

} // namespace

TEST(SnapshotRun, WritesThePictureAndSaysItsPixelSize)
{
    struct Row {
        const char* name;
        QStringList arguments;
        QSize pixels;
    };
    Home h;
    const QString path = h.picture();
    const QList<Row> rows{
        {"standard", {u"--shot"_s, path}, {2360, 1560}},
        {"drawn rows at scale 1",
         {u"--scale"_s, u"1"_s, u"--size"_s, u"800x600"_s, u"--shot"_s, path},
         {800, 600}},
        {"a small laptop",
         {u"--shot"_s, path, u"--size"_s, u"1280x800"_s, u"--scene"_s, u"transfers"_s},
         {2560, 1600}},
    };
    for (const Row& row : rows) {
        QFile::remove(path);
        const Ran ran = shoot(row.arguments, h.env);
        EXPECT_EQ(ran.status, 0) << row.name << ": " << ran.err.toStdString();
        EXPECT_EQ(ran.out, QStringLiteral("wrote %1 (%2 x %3)\n")
                               .arg(path)
                               .arg(row.pixels.width())
                               .arg(row.pixels.height())
                               .toLocal8Bit())
            << row.name;
        EXPECT_EQ(ran.err, QByteArray()) << row.name;
        EXPECT_EQ(QImage(path).size(), row.pixels) << row.name;
    }
    EXPECT_TRUE(h.programs.runs(u"rclone"_s).isEmpty()) << "no rclone runs for a picture";
    // Not even the sample configuration the sample models point at stays behind, nor the private
    // folder made for it.
    EXPECT_EQ(filesUnder(h.home.path()), QStringList());
    EXPECT_EQ(
        QDir(h.home.filePath(u"runtime"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    EXPECT_EQ(filesUnder(h.out.path()), QStringList{u"shot.png"_s});
}

TEST(SnapshotRun, FailuresEndWithTheirStatusAndSentence)
{
    struct Row {
        const char* name;
        QStringList arguments;
        int status;
        QByteArray err;
    };
    Home h;
    const QString missing = h.out.filePath(u"no/such/folder/shot.png"_s);
    const QList<Row> rows{
        {"size 0", {u"--shot"_s, h.picture(), u"--size"_s, u"0x600"_s}, 2, "could not draw the window\n"},
        {"a side over 16,384 pixels",
         {u"--shot"_s, h.picture(), u"--size"_s, u"9000"_s},
         2,
         "could not draw the window\n"},
        {"a missing folder", {u"--shot"_s, missing}, 3, "could not write " + missing.toLocal8Bit() + "\n"},
        // A misspelt scene is refused before anything is drawn, with the names there are.
        {"an unknown scene",
         {u"--shot"_s, h.picture(), u"--scene"_s, u"nosuch"_s},
         4,
         "unknown scene \"nosuch\"; the scenes are:\n" + Ferrow::Snapshot::sceneNames().join(u'\n').toUtf8() +
             "\n"},
    };
    for (const Row& row : rows) {
        const Ran ran = shoot(row.arguments, h.env);
        EXPECT_EQ(ran.status, row.status) << row.name;
        EXPECT_EQ(ran.err, row.err) << row.name;
        EXPECT_EQ(ran.out, QByteArray()) << row.name;
    }
    EXPECT_TRUE(filesUnder(h.out.path()).isEmpty());
}

// Without any display the picture is drawn offscreen; beside a running Ferrow it is drawn all the same,
// and the running one is left alone.
TEST(SnapshotRun, DrawsWithoutADisplayAndBesideARunningFerrow)
{
    Home h;
    QProcessEnvironment bare = h.env;
    for (const QString& name : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
        bare.remove(name);
    const Ran alone = shoot({u"--shot"_s, h.picture(u"alone.png"_s)}, bare);
    EXPECT_EQ(alone.status, 0) << alone.err.toStdString();
    EXPECT_TRUE(QFile::exists(h.picture(u"alone.png"_s)));

    FerrowTest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QProcessEnvironment env = h.env;
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
    env.insert(u"FERROW_UNDER_TEST"_s, u"1"_s);
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(running.waitForStarted());
    const QString socket = h.home.filePath(u"data/Ferrow/ferrow.socket"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 20'000))
        << running.readAllStandardError().toStdString();
    const Ran beside = shoot({u"--shot"_s, h.picture(u"beside.png"_s)}, env);
    EXPECT_EQ(beside.status, 0) << beside.err.toStdString();
    EXPECT_TRUE(beside.out.startsWith("wrote "));
    EXPECT_TRUE(QFile::exists(h.picture(u"beside.png"_s)));
    EXPECT_EQ(running.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(20'000));
}

// A switch's value is taken as it is, even when it reads like "-h" or "--version"; asked on its own,
// the help names every launch mode with its switches and the self-test's environment switches.
TEST(SnapshotRun, HelpAndVersionAsAValueAreThatValue)
{
    Home h;
    for (const QStringList& asked :
         {QStringList{u"--tip"_s, u"-h"_s}, QStringList{u"--tip"_s, u"--version"_s}}) {
        QFile::remove(h.picture());
        const Ran ran = shoot(
            QStringList{u"--shot"_s, h.picture(), u"--scale"_s, u"1"_s, u"--size"_s, u"400x300"_s} + asked,
            h.env);
        EXPECT_EQ(ran.status, 0) << asked.join(u' ').toStdString();
        EXPECT_TRUE(ran.out.startsWith("wrote "))
            << asked.join(u' ').toStdString() << ": " << ran.out.toStdString();
        EXPECT_EQ(QImage(h.picture()).size(), QSize(400, 300));
    }
    // A scene named "-v" or "--help" is a scene of that name, which there is not.
    for (const QStringList& asked : {QStringList{u"--scene"_s, u"-v"_s},
                                     QStringList{u"--scene"_s, u"--help"_s, u"--tip"_s, u"--version"_s}}) {
        const Ran ran = shoot(QStringList{u"--shot"_s, h.picture()} + asked, h.env);
        EXPECT_EQ(ran.status, 4) << asked.join(u' ').toStdString();
        EXPECT_TRUE(ran.err.startsWith("unknown scene \"" + asked.at(1).toUtf8() + "\""))
            << asked.join(u' ').toStdString() << ": " << ran.err.toStdString();
        EXPECT_EQ(ran.out, QByteArray()) << "neither the help nor the version";
    }
    const Ran help = shoot({u"--help"_s}, h.env);
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"--shot", "--scene", "--tip", "--size", "--scale", "--brief", "--selftest", "--diag-report",
          "--folder", "--diag-tags", "FR_SELFTEST_FIXTURE", "FR_SELFTEST_FACTS", "FR_SELFTEST_ACCOUNTS",
          "FR_SELFTEST_REMOTE", "FR_SELFTEST_UPDATE", "FR_SELFTEST_UPDATE_FROM", "FR_SELFTEST_FRONT",
          "RCLONE_CONFIG"})
        EXPECT_TRUE(help.out.contains(word)) << word;
    const Ran alone = shoot({u"--scene"_s, u"main"_s, u"-v"_s}, h.env);
    EXPECT_TRUE(alone.out.startsWith("Ferrow ")) << "a -v of its own still asks for the version";
}
