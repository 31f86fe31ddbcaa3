// The real program started with "--selftest" offscreen, on both real rclones, in a throw-away home:
// the report it writes over a marked fixture configuration, over a user's real configuration (which
// it only reads) and into a folder that is not there.

#include "support/HomeEnvironment.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/SeededFiles.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <csignal>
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

// The probe's lines, in the order written.
QStringList probeLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(u"finder list: "_s))
            out.append(line);
    return out;
}

// Each line begins with its beginning, in this order, and the ones marked end in "ok".
void expectProbe(const QStringList& probe, const QList<std::pair<QString, bool>>& expected)
{
    ASSERT_EQ(probe.size(), expected.size()) << probe.join(u'\n').toStdString();
    for (qsizetype i = 0; i < probe.size(); ++i) {
        EXPECT_TRUE(probe.at(i).startsWith(expected.at(i).first)) << probe.at(i).toStdString();
        if (expected.at(i).second) {
            EXPECT_TRUE(probe.at(i).endsWith(u" ok"_s)) << probe.at(i).toStdString();
        }
    }
}

// The file of one of this computer's fonts, or empty when it has none of that name.
QString installedFont(const QString& file)
{
    for (const QString& root : {u"/usr/share/fonts"_s, u"/usr/local/share/fonts"_s}) {
        QDirIterator it(root, {file}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

// The report's lines that must read alike in every run over one fixture: what was listed, opened,
// filtered, downloaded, dropped and set up, and every check of the file lists.
QStringList comparable(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        for (const char* start :
             {"open ", "filter ", "download ", "finder list: ", "remote setup: ", "remotes "})
            if (line.startsWith(QLatin1String(start)) && !line.contains(u"calculate all sizes"_s))
                out.append(line);
    return out;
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

    // Starts the program on the report with the variables, inside `wrapper` (a command that ends by
    // running the rest of its arguments) when one is given.
    void start(QProcess& ferrow, const QString& report, const QList<QPair<QString, QString>>& variables,
               const QStringList& wrapper = {})
    {
        QProcessEnvironment env = FerrowTest::homeEnvironment(QDir(m_home.path()), true);
        env.remove(u"DISPLAY"_s);
        for (const auto& [name, value] : variables)
            env.insert(name, value);
        ferrow.setProcessEnvironment(env);
        const QStringList arguments{QStringLiteral(FERROW_EXECUTABLE), u"--selftest"_s, report};
        if (wrapper.isEmpty())
            ferrow.start(arguments.first(), arguments.mid(1));
        else
            ferrow.start(wrapper.first(), wrapper.mid(1) + arguments);
    }

    // Waits for the program's end, answering what this process serves it (a bus service) meanwhile;
    // the exit status, or -1 when it did not end by itself in time.
    int finish(QProcess& ferrow)
    {
        QDeadlineTimer deadline(std::chrono::seconds(100));
        while (ferrow.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ferrow.waitForFinished(30);
        }
        if (ferrow.state() != QProcess::NotRunning) {
            ferrow.kill();
            ferrow.waitForFinished();
            return -1;
        }
        EXPECT_TRUE(ferrow.readAllStandardOutput().isEmpty()) << "the report is the whole output";
        m_errors = ferrow.readAllStandardError();
        return ferrow.exitStatus() == QProcess::NormalExit ? ferrow.exitCode() : -1;
    }

    // Runs the program to its end; the exit status, or -1 when it did not end in time.
    int selfTest(const QString& report, const QList<QPair<QString, QString>>& variables,
                 const QStringList& wrapper = {})
    {
        QProcess ferrow;
        start(ferrow, report, variables, wrapper);
        return finish(ferrow);
    }

    // The scratch folders left in the runtime folder.
    QStringList scratchLeft() const
    {
        return QDir(home(u"runtime/Ferrow"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Processes of this user whose command line names the throw-away home (an rclone a run started).
    QStringList processesInHome() const
    {
        QStringList out;
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = cmdline.readAll().replace('\0', ' ');
            if (line.contains(QFile::encodeName(m_home.path())) && !line.contains("unshare"))
                out.append(QString::fromLocal8Bit(line));
        }
        return out;
    }

    // A marked fixture configuration with the remote "fx" over a folder of three entries; its folder.
    static QString fixture(FerrowTest::TempRcloneConfig& config)
    {
        config.markAsSelfTestFixture();
        const QString fx = QDir(config.dataFolder()).filePath(u"fx"_s);
        writeFile(fx + u"/a.txt"_s, "a");
        writeFile(fx + u"/zebra.txt"_s, "zebra");
        writeFile(fx + u"/sub/inner.txt"_s, "inner");
        config.addRemote(u"fx"_s, u"alias"_s, {{u"remote"_s, fx}});
        return fx;
    }

    // A fontconfig file whose only fonts are copies of these of this computer's, for FONTCONFIG_FILE;
    // empty when one of them is not installed here.
    QString fontsOnly(const QStringList& files) const
    {
        QDir folder(home(u"fonts"_s));
        folder.removeRecursively();
        QDir().mkpath(folder.path());
        for (const QString& file : files) {
            const QString from = installedFont(file);
            if (from.isEmpty() || !QFile::copy(from, folder.filePath(file)))
                return {};
        }
        const QString conf = home(u"fonts.conf"_s);
        writeFile(conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + QFile::encodeName(folder.path()) +
                            "</dir><cachedir>" + QFile::encodeName(home(u"cache/fontconfig"_s)) +
                            "</cachedir></fontconfig>\n");
        return conf;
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
    const QString fx = fixture(config);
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
    if (!installedFont(u"Lato-Regular.ttf"_s).isEmpty() && !installedFont(u"Lato-Bold.ttf"_s).isEmpty() &&
        !installedFont(u"Lato-Black.ttf"_s).isEmpty()) {
        EXPECT_EQ(lines.at(3), u"fonts Lato-Regular=ok Lato-Bold=ok Lato-Black=ok Barlow-SemiBold=ok"_s);
    }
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
    EXPECT_EQ(lineStarting(lines, u"scheduled upload: state="_s),
              u"scheduled upload: state=scheduled countdown=true kept awake=true (Ferrow's decision only: no "
              u"idle inhibitor on the session bus)"_s)
        << "without a session bus only the decision is checked, and the line says so";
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
    EXPECT_EQ(
        lineStarting(lines, u"scheduled upload: computer may sleep"_s),
        u"scheduled upload: computer may sleep again=true (Ferrow's decision only: no idle inhibitor on "
        u"the session bus) pending=0"_s);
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

    // The file lists driven without the front of a desktop: what is tried ends in ok, in order.
    expectProbe(probeLines(lines),
                {{u"finder list: the headings' right click offers Date Modified,Size,Kind"_s, true},
                 {u"finder list: tables=2 columns=Name,Date Modified,Size hidden=Kind "_s, true},
                 {u"finder list: the table's choice reaches the panel=true"_s, true},
                 {u"finder list: clicks on rows not tried"_s, false},
                 {u"finder list: typing jumps=true F2 renames=true"_s, true},
                 {u"finder list: Tab to the next control=true and back=true"_s, true},
                 {u"finder list: headings sort size- then size+ then name+"_s, true},
                 {u"finder list: double-click not tried"_s, false},
                 {u"finder list: Space and Ctrl+F not tried"_s, false},
                 {u"finder list: a local row drags=true drop on a folder row entered=true "_s, true},
                 {u"finder list: drop under the rows taken="_s, true},
                 {u"finder list: calculate all sizes remote folder="_s, true},
                 {u"finder list: sizes off again clears them=true"_s, false}});
    const QString onRow = lineStarting(probeLines(lines), u"finder list: a local row drags="_s);
    EXPECT_TRUE(onRow.endsWith(u" (the default options, as an upload task) ok"_s))
        << "a user's drop, with the options a user finds: " << onRow.toStdString();
    const QString underRows = lineStarting(probeLines(lines), u"finder list: drop under the rows "_s);
    EXPECT_TRUE(underRows.endsWith(u" (options off, as a plain copy) ok"_s)) << underRows.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fx + u"/sub/one.txt"_s)) << "the drop on the folder row";
    const QStringList inSub = QDir(fx + u"/sub"_s).entryList(QDir::Files);
    EXPECT_EQ(inSub.size(), 3) << inSub.join(u", "_s).toStdString();
    EXPECT_TRUE(inSub.contains(u"one.txt"_s) && inSub.contains(u"inner.txt"_s));
    EXPECT_TRUE(std::any_of(inSub.cbegin(), inSub.cend(), [](const QString& name) {
        return name.startsWith(u"!UPLOAD FINISHED REPORT"_s);
    })) << "the upload task's report goes beside the file it sent";
    EXPECT_TRUE(QFileInfo::exists(fx + u"/two.mov"_s)) << "the drop under the rows";
    EXPECT_EQ(QDir(fx).entryList(QDir::Files), (QStringList{u"a.txt"_s, u"two.mov"_s, u"zebra.txt"_s}))
        << "the drops leave their files and nothing else";

    // The menus and the window, with its two pictures beside the report.
    EXPECT_TRUE(lineStarting(lines, u"menus: "_s).endsWith(u"=true ok"_s))
        << lineStarting(lines, u"menus: "_s).toStdString();
    EXPECT_TRUE(lineStarting(lines, u"window 'Ferrow' frame=("_s).contains(u" appearance="_s));
    // The probe widens the window on a small screen to see both lists whole; the pictures show the
    // window as it was, with its content's own size.
    const QString windowLine = lineStarting(lines, u"window 'Ferrow' frame=("_s);
    const QStringList content = windowLine.section(u"content=("_s, 1, 1).section(u')', 0, 0).split(u", "_s);
    ASSERT_EQ(content.size(), 4) << windowLine.toStdString();
    EXPECT_EQ(QImage(home(u"report-window.png"_s)).size(),
              QSize(content.at(2).toInt(), content.at(3).toInt()))
        << windowLine.toStdString();
    for (const QString& picture : {home(u"report-frame.png"_s), home(u"report-window.png"_s)}) {
        const QImage image(picture);
        EXPECT_FALSE(image.isNull()) << picture.toStdString();
        EXPECT_TRUE(lines.contains(u"%1: %2 (%3 x %4)"_s
                                       .arg(picture.endsWith(u"frame.png"_s)
                                                ? u"picture of the whole window frame written"_s
                                                : u"picture of the window written"_s,
                                            picture)
                                       .arg(image.width())
                                       .arg(image.height())))
            << picture.toStdString();
    }
    QFile conf(config.configPath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(conf.readAll().contains("SelfTestServer"));
    EXPECT_EQ(lines.last(), u"self-test finished"_s);
    EXPECT_EQ(scratchLeft(), QStringList()) << "every scratch folder is gone";
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
    if (HasFailure())
        std::cerr << lines.join(u'\n').toStdString() << '\n';
}

// On a desktop's display, in front (an X server of its own, with no window manager to keep the
// window behind), the probe also makes real clicks, a double-click, the preview and Ctrl+F.
TEST_P(SelfTestProgram, AFrontRunOnADisplayTriesTheClicksToo)
{
    QProcess server;
    server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s,
                             u"tcp"_s});
    if (!server.waitForStarted(10000))
        GTEST_SKIP() << "no Xvfb on this computer";
    const FerrowTest::KillAtEnd stop{server};
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "the server names its display";
    FerrowTest::TempRcloneConfig config;
    fixture(config);
    const QString report = home(u"report.txt"_s);

    ASSERT_EQ(selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()},
                                {u"FR_SELFTEST_FIXTURE"_s, u"1"_s},
                                {u"FR_SELFTEST_FRONT"_s, u"1"_s},
                                {u"QT_QPA_PLATFORM"_s, u"xcb"_s},
                                {u"DISPLAY"_s, u":"_s + QString::fromLatin1(display.trimmed())}}),
              0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    expectProbe(probeLines(lines),
                {{u"finder list: the headings' right click offers "_s, true},
                 {u"finder list: tables=2 "_s, true},
                 {u"finder list: the table's choice reaches the panel="_s, true},
                 {u"finder list: click chooses one=true shift-click a range=true "_s, true},
                 {u"finder list: typing jumps="_s, true},
                 {u"finder list: Tab to the next control="_s, true},
                 {u"finder list: headings sort "_s, true},
                 {u"finder list: double-click opens a folder=true"_s, true},
                 {u"finder list: Space opens the preview=true"_s, true},
                 {u"finder list: Ctrl+F reaches the panel's Filter=true"_s, true},
                 {u"finder list: a local row drags="_s, true},
                 {u"finder list: drop under the rows "_s, true},
                 {u"finder list: calculate all sizes "_s, true},
                 {u"finder list: sizes off again clears them=true"_s, false}});
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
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
    EXPECT_TRUE(probeLines(lines).isEmpty()) << "the file lists are driven only over a fixture";
    EXPECT_TRUE(lines.contains(u"pictures of the window are not saved on a real configuration"_s));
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

// A report that cannot be written is refused before anything runs: no file, status 1, standard error
// says why once, and the fixture the run would have changed is as it was.
TEST_P(SelfTestProgram, AReportInAMissingFolderIsRefusedBeforeAnythingRuns)
{
    FerrowTest::TempRcloneConfig config;
    const QString fx = fixture(config);
    QFile conf(config.configPath());
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray configBefore = conf.readAll();
    conf.close();
    const QString report = home(u"not-there/report.txt"_s);
    EXPECT_EQ(
        selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}}), 1)
        << m_errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(report));
    const QByteArray said = "could not write the self-test report " + QFile::encodeName(report) + ": ";
    EXPECT_TRUE(m_errors.contains(said)) << m_errors.toStdString();
    EXPECT_EQ(m_errors.count(said), 1) << m_errors.toStdString();
    EXPECT_EQ(QDir(fx).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{u"a.txt"_s, u"sub"_s, u"zebra.txt"_s}))
        << "no drop, no upload";
    EXPECT_EQ(QDir(fx + u"/sub"_s).entryList(QDir::Files), QStringList{u"inner.txt"_s});
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_EQ(conf.readAll(), configBefore);
    EXPECT_EQ(scratchLeft(), QStringList());
}

// A computer without any rclone: the run says so and ends by itself, although no step ever waits. The
// test's own namespace hides Debian's program under an empty file; nothing else of the computer moves.
TEST_P(SelfTestProgram, AComputerWithoutRcloneSaysSoAndEndsByItself)
{
    QFile::remove(home(u"bin/rclone"_s));
    const QString empty = home(u"not-a-program"_s);
    writeFile(empty, QByteArray());
    QProcess probe;
    probe.start(u"unshare"_s, {u"-rm"_s, u"true"_s});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no user namespaces on this computer";
    const QStringList hidden{
        u"unshare"_s, u"-rm"_s, u"sh"_s, u"-c"_s, u"mount --bind \"$0\" /usr/bin/rclone && exec \"$@\""_s,
        empty};
    const QString report = home(u"report.txt"_s);

    ASSERT_EQ(selfTest(report, {}, hidden), 0) << "it ends by itself: " << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    ASSERT_GE(lines.size(), 6) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.at(4), u"rclone phase=noRclone in use=none v- found=0"_s);
    EXPECT_EQ(lines.at(5), u"soft limit: no rclone to try"_s);
    EXPECT_EQ(lines.last(), u"self-test finished"_s);
}

// A run stopped by a signal, in the soft limit's copy or during the scheduled upload, ends with the
// line that says so and a status that is not 0, and leaves no scratch folder and no rclone behind.
TEST_P(SelfTestProgram, AnInterruptedRunSaysSoLastAndLeavesNothing)
{
    const struct {
        const char* name;
        int signal;
        // The run is stopped once a process names this folder (its rclone is at work), or once this
        // line is in the report.
        QString process;
        QString line;
    } cases[] = {
        {"SIGTERM in the soft limit's copy", SIGTERM, u"Ferrow-selftest-legs-"_s, {}},
        {"SIGINT with the upload under way", SIGINT, {}, u"scheduled upload: state="_s},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FerrowTest::TempRcloneConfig config;
        fixture(config);
        const QString report = home(u"report.txt"_s);
        QProcess ferrow;
        const FerrowTest::KillAtEnd stop{ferrow};
        start(ferrow, report,
              {{u"RCLONE_CONFIG"_s, config.configPath()}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}});
        QDeadlineTimer deadline(std::chrono::seconds(90));
        const auto reached = [&] {
            if (!row.line.isEmpty())
                return !lineStarting(FerrowTest::linesOf(report), row.line).isEmpty();
            const QStringList running = processesInHome();
            return std::any_of(running.cbegin(), running.cend(), [&](const QString& line) {
                return line.contains(row.process) && line.contains(u" copy "_s);
            });
        };
        while (!reached() && ferrow.state() != QProcess::NotRunning && !deadline.hasExpired())
            ferrow.waitForFinished(20);
        ASSERT_TRUE(reached()) << FerrowTest::linesOf(report).join(u'\n').toStdString();
        ASSERT_EQ(ferrow.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(ferrow.processId()), row.signal);

        EXPECT_EQ(finish(ferrow), 128 + row.signal) << m_errors.toStdString();
        const QStringList lines = FerrowTest::linesOf(report);
        EXPECT_EQ(lines.value(lines.size() - 1), u"self-test interrupted"_s)
            << lines.join(u'\n').toStdString();
        EXPECT_FALSE(lines.contains(u"self-test finished"_s));
        EXPECT_FALSE(lines.contains(u"soft limit: rclone did not start"_s)) << "rclone did start";
        EXPECT_EQ(scratchLeft(), QStringList());
        EXPECT_EQ(processesInHome(), QStringList()) << "its rclone stopped with it";
    }
}

// A run killed outright (SIGKILL) cleans up nothing; the next run sweeps what it left in the runtime
// folder before it starts, and leaves alone the folders of a run still under way beside it, which
// holds their locks.
TEST_P(SelfTestProgram, AKilledRunsScratchFoldersGoAtTheNextRun)
{
    FerrowTest::TempRcloneConfig config;
    fixture(config);
    const QString report = home(u"report.txt"_s);
    {
        QProcess ferrow;
        const FerrowTest::KillAtEnd stop{ferrow};
        start(ferrow, report,
              {{u"RCLONE_CONFIG"_s, config.configPath()}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}});
        QDeadlineTimer deadline(std::chrono::seconds(90));
        const auto reached = [&] {
            return !lineStarting(FerrowTest::linesOf(report), u"scheduled upload: state="_s).isEmpty();
        };
        while (!reached() && ferrow.state() != QProcess::NotRunning && !deadline.hasExpired())
            ferrow.waitForFinished(20);
        ASSERT_TRUE(reached()) << FerrowTest::linesOf(report).join(u'\n').toStdString();
        ::kill(static_cast<pid_t>(ferrow.processId()), SIGKILL);
        ASSERT_TRUE(ferrow.waitForFinished(10'000));
    }
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!processesInHome().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(processesInHome(), QStringList()) << "the killed run's rclone ended with it";
    const QStringList killed = scratchLeft();
    ASSERT_FALSE(killed.isEmpty()) << "a killed run leaves its scratch folders";

    // A run under way beside the next one: its folder, its lock held.
    const QString live =
        home(u"runtime/Ferrow/Ferrow-selftest-mac-"_s) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(live));
    writeFile(live + u"/one.txt"_s, "one\n");
    QLockFile held(live + u".lock"_s);
    ASSERT_TRUE(held.tryLock(0));

    ASSERT_EQ(selfTest(report, {{u"FR_SELFTEST_ACCOUNTS"_s, u"0"_s}}), 0) << m_errors.toStdString();
    EXPECT_EQ(FerrowTest::linesOf(report).value(FerrowTest::linesOf(report).size() - 1),
              u"self-test finished"_s);
    QStringList left = scratchLeft();
    left.sort();
    EXPECT_EQ(left, (QStringList{QFileInfo(live).fileName(), QFileInfo(live).fileName() + u".lock"_s}))
        << "swept: " << killed.join(u", "_s).toStdString();
    EXPECT_TRUE(QFileInfo::exists(live + u"/one.txt"_s));
}

// Any number of runs over one fixture agree: what a run leaves there (its upload, its drops and the
// drop's report) is gone before the next one looks.
TEST_P(SelfTestProgram, RunsOverOneFixtureAgree)
{
    FerrowTest::TempRcloneConfig config;
    const QString fx = fixture(config);
    QList<QStringList> runs;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const QString report = home(u"report.txt"_s);
        ASSERT_EQ(
            selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}}),
            0)
            << m_errors.toStdString();
        const QStringList lines = FerrowTest::linesOf(report);
        EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
        EXPECT_EQ(lineStarting(lines, u"open sub: "_s),
                  u"open sub: ok=true names=[\"inner.txt\"] trail=[\"\", \"sub\"]"_s);
        runs.append(comparable(lines));
    }
    EXPECT_EQ(runs.at(1), runs.at(0)) << runs.at(1).join(u'\n').toStdString();
    EXPECT_EQ(runs.at(2), runs.at(0)) << runs.at(2).join(u'\n').toStdString();
    EXPECT_EQ(QDir(fx).entryList(QDir::Files), (QStringList{u"a.txt"_s, u"two.mov"_s, u"zebra.txt"_s}));
    EXPECT_EQ(QDir(fx + u"/sub"_s).entryList(QDir::Files).size(), 3) << "inner.txt, one drop and its report";
    EXPECT_EQ(QDir(fx + u"/SelfTestUpload"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1)
        << "the last run's upload alone";
}

// The fonts and logos lines name what this computer has: with every face and logo all are there, a
// face taken away is the one marked missing, even where a face of the same family stands in for it,
// and a logo missing or unreadable lowers the count.
TEST_P(SelfTestProgram, TheFontsAndLogosLinesTellWhatIsMissing)
{
    const QStringList lato{u"Lato-Regular.ttf"_s, u"Lato-Bold.ttf"_s, u"Lato-Black.ttf"_s};
    const QString allFaces = u"fonts Lato-Regular=ok Lato-Bold=ok Lato-Black=ok Barlow-SemiBold=ok"_s;
    const struct {
        const char* name;
        QStringList faces;
        // The logo left out, and the one written as something that is no picture.
        QString missingLogo;
        QString brokenLogo;
        QString fonts;
        QString logos;
    } cases[] = {
        {"everything", lato, {}, {}, allFaces, u"logos 17 of 17 load"_s},
        {"no black face",
         {lato.at(0), lato.at(1)},
         {},
         {},
         u"fonts Lato-Regular=ok Lato-Bold=ok Lato-Black=MISSING Barlow-SemiBold=ok"_s,
         u"logos 17 of 17 load"_s},
        {"no bold face",
         {lato.at(0), lato.at(2)},
         {},
         {},
         u"fonts Lato-Regular=ok Lato-Bold=MISSING Lato-Black=ok Barlow-SemiBold=ok"_s,
         u"logos 17 of 17 load"_s},
        {"a logo missing", lato, u"dropbox"_s, {}, allFaces, u"logos 16 of 17 load"_s},
        {"a logo unreadable", lato, {}, u"nextcloud"_s, allFaces, u"logos 16 of 17 load"_s},
    };
    const QStringList logoNames{
        u"googledrive"_s, u"dropbox"_s,      u"backblaze"_s, u"onedrive"_s, u"box"_s,       u"azure"_s,
        u"googlecloud"_s, u"mega"_s,         u"icloud"_s,    u"proton"_s,   u"openstack"_s, u"cloudflare"_s,
        u"wasabi"_s,      u"digitalocean"_s, u"minio"_s,     u"amazons3"_s, u"nextcloud"_s};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString conf = fontsOnly(row.faces);
        if (conf.isEmpty())
            GTEST_SKIP() << "the Lato faces are not installed on this computer";
        QDir logos(home(u"logos"_s));
        logos.removeRecursively();
        QDir().mkpath(logos.path());
        for (const QString& name : logoNames) {
            if (name == row.missingLogo)
                continue;
            writeFile(logos.filePath(name + u".svg"_s),
                      name == row.brokenLogo
                          ? QByteArray("not a picture")
                          : QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                                       "height=\"16\"><rect width=\"16\" height=\"16\"/></svg>"));
        }
        const QString report = home(u"report.txt"_s);
        ASSERT_EQ(selfTest(report, {{u"FONTCONFIG_FILE"_s, conf}, {u"FR_LOGOS"_s, logos.path()}}), 0)
            << m_errors.toStdString();
        const QStringList lines = FerrowTest::linesOf(report);
        EXPECT_EQ(lineStarting(lines, u"fonts "_s), row.fonts);
        EXPECT_EQ(lineStarting(lines, u"logos "_s), row.logos);
        EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
    }
}

// Where the session bus offers the desktop's idle inhibitor (the portal's stand-in here), the run
// takes it while the upload waits and runs, lets it go after, and its lines say what the desktop
// was told rather than only what Ferrow decided.
TEST_P(SelfTestProgram, TheDesktopsIdleInhibitorIsTakenAndLetGo)
{
    FerrowTest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QString handle = u"/org/freedesktop/portal/desktop/request/1_1/selftest"_s;
    FerrowTest::FakeService portal(bus.connect(), u"org.freedesktop.portal.Desktop"_s,
                                   u"/org/freedesktop/portal/desktop"_s);
    portal.answer = [handle](const FerrowTest::FakeService::Call& call) {
        FerrowTest::FakeService::Answer answer;
        if (call.member == u"Inhibit"_s)
            answer.arguments = {QVariant::fromValue(QDBusObjectPath(handle))};
        return answer;
    };
    FerrowTest::TempRcloneConfig config;
    fixture(config);
    const QString report = home(u"report.txt"_s);

    ASSERT_EQ(selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()},
                                {u"FR_SELFTEST_FIXTURE"_s, u"1"_s},
                                {u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address()}}),
              0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    EXPECT_EQ(lineStarting(lines, u"scheduled upload: state="_s),
              u"scheduled upload: state=scheduled countdown=true kept awake=true desktop idle inhibitor "
              u"taken=true"_s);
    EXPECT_EQ(
        lineStarting(lines, u"scheduled upload: computer may sleep"_s),
        u"scheduled upload: computer may sleep again=true desktop idle inhibitor released=true pending=0"_s);
    int inhibits = 0;
    int closes = 0;
    for (const FerrowTest::FakeService::Call& call : portal.calls()) {
        inhibits += call.member == u"Inhibit"_s ? 1 : 0;
        closes += call.member == u"Close"_s && call.path == handle ? 1 : 0;
    }
    EXPECT_GE(inhibits, 1);
    EXPECT_EQ(closes, inhibits) << "every hold the desktop gave is given back";
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
}

// On a 1280 × 800 desktop the file-list probe widens the window to see both lists whole; the window
// goes back to its own frame, inside the screen, before its lines and pictures.
TEST_P(SelfTestProgram, TheWindowIsPutBackBeforeItsPictures)
{
    QProcess server;
    server.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    if (!server.waitForStarted(10000))
        GTEST_SKIP() << "no Xvfb on this computer";
    const FerrowTest::KillAtEnd stop{server};
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "the server names its display";
    FerrowTest::TempRcloneConfig config;
    fixture(config);
    const QString report = home(u"report.txt"_s);

    ASSERT_EQ(selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()},
                                {u"FR_SELFTEST_FIXTURE"_s, u"1"_s},
                                {u"QT_QPA_PLATFORM"_s, u"xcb"_s},
                                {u"DISPLAY"_s, u":"_s + QString::fromLatin1(display.trimmed())}}),
              0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    const QString frame = lineStarting(lines, u"window 'Ferrow' frame=("_s);
    const QStringList numbers = frame.section(u'(', 1, 1).section(u')', 0, 0).split(u", "_s);
    ASSERT_EQ(numbers.size(), 4) << frame.toStdString();
    EXPECT_LE(numbers.at(0).toInt() + numbers.at(2).toInt(), 1280) << frame.toStdString();
    for (const QString& picture : {home(u"report-frame.png"_s), home(u"report-window.png"_s)}) {
        const QImage image(picture);
        EXPECT_FALSE(image.isNull()) << picture.toStdString();
        EXPECT_LE(image.width(), 1280) << picture.toStdString();
    }
    for (const QString& line : probeLines(lines))
        EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
}

// The numbers of a rectangle the window's line names ("frame", "content"), or none.
QList<int> rectangleOf(const QString& line, const QString& name)
{
    QList<int> out;
    for (const QString& number :
         line.section(name + u"=("_s, 1, 1).section(u')', 0, 0).split(u", "_s, Qt::SkipEmptyParts))
        out.append(number.toInt());
    return out;
}

// Under a real window manager (openbox, on a 1280 × 800 screen) the window opens maximised; the probe
// widens it to see both lists whole, and it ends maximised again, framed inside the screen, its title
// bar's figure read from its own two rectangles.
TEST_P(SelfTestProgram, UnderAWindowManagerTheWindowEndsAsItBegan)
{
    QProcess server;
    server.start(u"Xvfb"_s,
                 {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
    if (!server.waitForStarted(10000))
        GTEST_SKIP() << "no Xvfb on this computer";
    const FerrowTest::KillAtEnd stopServer{server};
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "the server names its display";
    const QString screen = u":"_s + QString::fromLatin1(display.trimmed());

    // openbox says it is up by touching a file of ours.
    const QString up = home(u"openbox-up"_s);
    QProcess openbox;
    QProcessEnvironment wmEnv = FerrowTest::homeEnvironment(QDir(home(QString())));
    wmEnv.insert(u"DISPLAY"_s, screen);
    openbox.setProcessEnvironment(wmEnv);
    openbox.start(u"openbox"_s, {u"--sm-disable"_s, u"--startup"_s, u"touch "_s + up});
    if (!openbox.waitForStarted(10000))
        GTEST_SKIP() << "no openbox on this computer";
    const FerrowTest::KillAtEnd stopOpenbox{openbox};
    QDeadlineTimer ready(std::chrono::seconds(20));
    while (!QFileInfo::exists(up) && !ready.hasExpired())
        openbox.waitForFinished(20);
    ASSERT_TRUE(QFileInfo::exists(up)) << "openbox is up";

    FerrowTest::TempRcloneConfig config;
    fixture(config);
    const QString report = home(u"report.txt"_s);
    ASSERT_EQ(selfTest(report, {{u"RCLONE_CONFIG"_s, config.configPath()},
                                {u"FR_SELFTEST_FIXTURE"_s, u"1"_s},
                                {u"QT_QPA_PLATFORM"_s, u"xcb"_s},
                                {u"DISPLAY"_s, screen}}),
              0)
        << m_errors.toStdString();
    const QStringList lines = FerrowTest::linesOf(report);
    const QString window = lineStarting(lines, u"window 'Ferrow' frame=("_s);
    const QList<int> frame = rectangleOf(window, u"frame"_s);
    const QList<int> content = rectangleOf(window, u"content"_s);
    ASSERT_EQ(frame.size(), 4) << window.toStdString();
    ASSERT_EQ(content.size(), 4) << window.toStdString();
    EXPECT_EQ(window.section(u"titlebar="_s, 1, 1).section(u' ', 0, 0).toDouble(),
              double(frame.at(3) - content.at(3)))
        << window.toStdString();
    EXPECT_TRUE(frame.at(0) >= 0 && frame.at(1) >= 0 && frame.at(0) + frame.at(2) <= 1280 &&
                frame.at(1) + frame.at(3) <= 800)
        << "framed inside the screen: " << window.toStdString();
    const QString chrome = lineStarting(lines, u"window chrome: "_s);
    EXPECT_TRUE(chrome.endsWith(u" state=%1"_s.arg(int(Qt::WindowMaximized)))) << chrome.toStdString();
    for (const QString& line : probeLines(lines))
        EXPECT_FALSE(line.contains(u"PROBLEM"_s)) << line.toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), u"self-test finished"_s);
    if (HasFailure())
        std::cerr << lines.join(u'\n').toStdString() << '\n';
}

FERROW_ON_BOTH_RCLONES(SelfTestProgram);

} // namespace
