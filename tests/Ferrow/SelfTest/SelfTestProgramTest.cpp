// The real program started with "--selftest" offscreen, on both real rclones, in a throw-away home:
// the report it writes over a marked fixture configuration, over a user's real configuration (which
// it only reads) and into a folder that is not there.

#include "support/HomeEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/SeededFiles.h"
#include "support/TempRcloneConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

// The line that begins with `start`, or empty.
QString lineStarting(const QStringList& lines, const QString& start)
{
    for (const QString& line : lines)
        if (line.startsWith(start))
            return line;
    return {};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class SelfTestProgram : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_TRUE(m_home.isValid());
        const QDir home(m_home.path());
        home.mkpath(u"runtime"_s);
        QFile::setPermissions(home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Debian's program is found at /usr/bin; the newest one where a user keeps their own, where
        // it ranks first as a release.
        if (GetParam() == FerrowTest::RealRclone::newest) {
            home.mkpath(u"bin"_s);
            ASSERT_TRUE(QFile::link(program(), home.filePath(u"bin/rclone"_s)));
        }
    }

    QString home(const QString& path) const { return QDir(m_home.path()).filePath(path); }

    // Runs the program to its end; the exit status, or -1 when it did not end in time.
    int selfTest(const QString& report, const QList<QPair<QString, QString>>& variables)
    {
        QProcessEnvironment env = FerrowTest::homeEnvironment(QDir(m_home.path()), true);
        for (const auto& [name, value] : variables)
            env.insert(name, value);
        QProcess ferrow;
        ferrow.setProcessEnvironment(env);
        ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {u"--selftest"_s, report});
        if (!ferrow.waitForFinished(100000)) {
            ferrow.kill();
            ferrow.waitForFinished();
            return -1;
        }
        EXPECT_TRUE(ferrow.readAllStandardOutput().isEmpty()) << "the report is the whole output";
        m_errors = ferrow.readAllStandardError();
        return ferrow.exitStatus() == QProcess::NormalExit ? ferrow.exitCode() : -1;
    }

    QString installed() const
    {
        return GetParam() == FerrowTest::RealRclone::newest ? home(u"bin/rclone"_s) : program();
    }

    QTemporaryDir m_home;
    QByteArray m_errors;
};

// Over a marked fixture the run lists fx, opens its folder and comes back, filters, and ends; an
// earlier report is replaced.
TEST_P(SelfTestProgram, AFixtureRunListsTheFixtureAndEnds)
{
    FerrowTest::TempRcloneConfig config;
    config.markAsSelfTestFixture();
    const QString fx = QDir(config.dataFolder()).filePath(u"fx"_s);
    writeFile(fx + u"/a.txt"_s, "a");
    writeFile(fx + u"/zebra.txt"_s, "zebra");
    writeFile(fx + u"/sub/inner.txt"_s, "inner");
    config.addRemote(u"fx"_s, u"alias"_s, {{u"remote"_s, fx}});
    const QString report = home(u"report.txt"_s);
    writeFile(report, "a line of an earlier run\n");

    ASSERT_EQ(
        selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}}), 0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    ASSERT_GE(lines.size(), 12) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(u"self-test started "_s)) << "the earlier report is gone";
    EXPECT_TRUE(lines.at(1).startsWith(u"process "_s));
    EXPECT_TRUE(lines.at(2).startsWith(u"bundle "_s +
                                       QFileInfo(QStringLiteral(FERROW_EXECUTABLE)).absoluteFilePath() +
                                       u", id org.ferrow.Ferrow, version "_s))
        << lines.at(2).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith(u"fonts Lato-Regular="_s));
    EXPECT_EQ(lines.at(4),
              u"rclone phase=ready in use=%1 v%2 found=%3"_s.arg(
                  installed(), version(), GetParam() == FerrowTest::RealRclone::newest ? u"2"_s : u"1"_s));
    EXPECT_TRUE(lines.at(5).startsWith(u"soft limit: exit "_s)) << lines.at(5).toStdString();
    EXPECT_TRUE(lines.at(5).endsWith(u" other problem lines=0 ok=true"_s)) << lines.at(5).toStdString();
    EXPECT_EQ(lines.at(6), u"remotes 3"_s);
    EXPECT_EQ(lines.at(7), u"locked=false error=none config="_s + config.configPath())
        << "a fixture's path is no secret";
    EXPECT_TRUE(lines.at(8).startsWith(u"logos "_s));
    EXPECT_EQ(lines.at(9), u"journal: lines=4 names kept out=true unclean run found=true report=true ok"_s);
    EXPECT_TRUE(lines.at(10).startsWith(u"resources: fonts from "_s));

    const QString opened = lineStarting(lines, u"open fx: "_s);
    EXPECT_TRUE(opened.startsWith(u"open fx: listed=true names=["_s)) << opened.toStdString();
    for (const char* name : {"\"a.txt\"", "\"zebra.txt\"", "\"sub\""})
        EXPECT_TRUE(opened.contains(QLatin1String(name))) << opened.toStdString();
    EXPECT_EQ(lineStarting(lines, u"open sub: "_s),
              u"open sub: ok=true names=[\"inner.txt\"] trail=[\"\", \"sub\"]"_s);
    EXPECT_EQ(lineStarting(lines, u"filter 'a': "_s), u"filter 'a': shows 2 of 3"_s);

    // The transfers, the compare and the remote setup over the fixture.
    EXPECT_EQ(lineStarting(lines, u"download "_s),
              u"download a.txt: finished=true states=[Ferrow.TransferJob.State.done] landed=true"_s);
    EXPECT_TRUE(lineStarting(lines, u"scheduled upload: state="_s)
                    .startsWith(u"scheduled upload: state=scheduled countdown=true"_s));
    EXPECT_TRUE(lineStarting(lines, u"scheduled upload: finished="_s)
                    .startsWith(u"scheduled upload: finished=true state=finished passes="_s));
    EXPECT_TRUE(lineStarting(lines, u"scheduled upload: finished="_s)
                    .endsWith(u" files=2 report on this computer=true"_s))
        << lineStarting(lines, u"scheduled upload: finished="_s).toStdString();
    EXPECT_EQ(lineStarting(lines, u"scheduled upload: checksum "_s),
              u"scheduled upload: checksum matched=2 differ=0 missing=0 unreadable=0 by=md5 problems=0, "
              u"report lists "
              "every file as a tree=true"_s);
    EXPECT_TRUE(
        lineStarting(lines, u"scheduled upload: report note="_s)
            .startsWith(u"scheduled upload: report note=none, the uploaded folder lists the report: true"_s));
    EXPECT_EQ(lineStarting(lines, u"scheduled upload: no report"_s),
              u"scheduled upload: no report beside the uploaded folder: true"_s);
    EXPECT_EQ(lineStarting(lines, u"scheduled upload: landed"_s),
              u"scheduled upload: landed under STILL UPLOADING=true renamed back=true name kept=false"_s);
    EXPECT_TRUE(lineStarting(lines, u"scheduled upload: computer may sleep"_s).endsWith(u" pending=0"_s));
    EXPECT_EQ(
        lineStarting(lines, u"compare: finished="_s),
        u"compare: finished=true verdict=safe matched=2 differ=0 missing=0 notCompared=0 by=md5 report on "
        "this computer=true trash offered=true"_s);
    EXPECT_EQ(lineStarting(lines, u"compare: a file added"_s),
              u"compare: a file added here: finished=true verdict=notSafe missing=1 trash offered=false"_s);
    EXPECT_TRUE(lineStarting(lines, u"compare: computer may sleep"_s).endsWith(u" comparisons=0"_s));
    EXPECT_EQ(lineStarting(lines, u"remote setup: "_s),
              u"remote setup: offered=true added=true edited=true removed=true remotes before=3 after=3"_s);
    EXPECT_TRUE(lineStarting(lines, u"updater:"_s).isEmpty()) << "no updater check without its switch";
    QFile conf(config.configPath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(conf.readAll().contains("SelfTestServer"));
    EXPECT_EQ(lines.last(), u"self-test finished"_s);
    EXPECT_EQ(QDir(home(u"runtime/Ferrow"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "every scratch folder is gone";
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
    if (HasFailure())
        std::cerr << lines.join(u'\n').toStdString() << '\n';
}

// A user's own configuration, found where rclone looks for it, is only read: its bytes and its time
// stay, the road line says so, and no picture of a window is saved.
TEST_P(SelfTestProgram, ARealConfigurationIsOnlyRead)
{
    const QString conf = home(u"config/rclone/rclone.conf"_s);
    const QString fx = home(u"files"_s);
    writeFile(fx + u"/a.txt"_s, "a");
    writeFile(conf, "[fx]\ntype = alias\nremote = " + fx.toUtf8() + "\n");
    const QDateTime aged = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(aged, QFileDevice::FileModificationTime));
    }
    const QDateTime modified = QFileInfo(conf).lastModified();
    QFile original(conf);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const QString report = home(u"out/report.txt"_s);
    QDir().mkpath(home(u"out"_s));

    ASSERT_EQ(selfTest(report, {{u"FR_SELFTEST_FACTS"_s, {}}, {u"FR_SELFTEST_ACCOUNTS"_s, u"0"_s}}), 0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    EXPECT_EQ(lineStarting(lines, u"remotes "_s), u"remotes 1"_s);
    EXPECT_EQ(lineStarting(lines, u"locked="_s), u"locked=false error=none config=found"_s)
        << "no path of the user's";
    EXPECT_EQ(lineStarting(lines, u"facts: "_s).left(23), u"facts: 1 of 1 remotes r"_s);
    EXPECT_TRUE(lines.contains(u"accounts: the real services were not asked (FR_SELFTEST_ACCOUNTS=0)"_s));
    EXPECT_TRUE(
        lines.contains(u"a real configuration: no remote is opened, downloaded from or uploaded to"_s));
    EXPECT_TRUE(lineStarting(lines, u"open fx"_s).isEmpty());
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
    QFile after(conf);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_EQ(QFileInfo(conf).lastModified(), modified);
    const QStringList beside = QDir(home(u"out"_s)).entryList(QDir::Files);
    EXPECT_EQ(beside, QStringList{u"report.txt"_s});
}

// A requested remote of a real configuration is described by its type alone, its failure by fixed words.
TEST_P(SelfTestProgram, ARequestedRemoteIsNamedByItsTypeOnly)
{
    const QString conf = home(u"config/rclone/rclone.conf"_s);
    writeFile(conf, "[secretplace]\ntype = alias\nremote = " + home(u"nowhere/at/all"_s).toUtf8() + "\n");
    const QString report = home(u"report.txt"_s);
    ASSERT_EQ(selfTest(report, {{u"FR_SELFTEST_REMOTE"_s, u"secretplace"_s}}), 0) << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    const QString first = lineStarting(lines, u"the requested remote"_s);
    EXPECT_TRUE(first.startsWith(u"the requested remote (alias): finished=true in "_s))
        << first.toStdString();
    EXPECT_TRUE(first.endsWith(u" s, phase=failed (its words are not written here)"_s))
        << first.toStdString();
    EXPECT_TRUE(lines.contains(
        u"  entries=0 folders=0 files=0 foldersWithSize=0 filesWithSize=0 withDate=0 oldest=- newest=- uniqueIds=0"_s));
    EXPECT_TRUE(lines.contains(u"  shown in order: first folder index=-1, folders before files=true"_s));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"secretplace"_s) || line.contains(u"nowhere"_s)) << line.toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
}

// A report that cannot be written gives no file and status 1; the run still ends.
TEST_P(SelfTestProgram, AReportInAMissingFolderEndsWithStatusOne)
{
    const QString report = home(u"not-there/report.txt"_s);
    EXPECT_EQ(selfTest(report, {}), 1) << m_errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(report));
}

FERROW_ON_BOTH_RCLONES(SelfTestProgram);

} // namespace
