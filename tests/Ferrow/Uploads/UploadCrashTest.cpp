// Upload tasks under SIGKILL: launches of the root model's upload tasks over a real rclone, into a
// local remote or a remote served over SFTP, are killed at seeded moments of the landing, a pass, the
// settle time, the check, the rename and the report. After each kill the task file is whole and no
// rclone is left; the task comes back once, and once it is interrupted it is run again as a person
// would. At the end the folder has its own name, holds every file byte for byte, one report and nothing
// else (no partial file of a killed copy), and nothing reads STILL UPLOADING.
#include "Ferrow/StatusViews/TaskParts.h"
#include "Ferrow/Uploads/UploadRestore.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Util/Format.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/SeededFiles.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A moment to kill at: the `occurrence`th line that starts with `line`, then `delayMs` more.
struct Moment {
    const char* line;
    int occurrence;
};

// Through the landing, a pass, the settle time, the check, the rename and the report.
const Moment kMoments[] = {
    {"event rclone.cmd lsjson", 1},     {"event rclone.cmd mkdir", 1},
    {"event rclone.cmd moveto", 1},     {"event upload.landing", 1},
    {"event upload.note", 1},           {"event upload.state uploading", 1},
    {"event rclone.cmd copy", 1},       {"event upload.pass", 1},
    {"event upload.state settling", 1}, {"event upload.state uploading", 2},
    {"event upload.pass", 2},           {"event upload.state verifying", 1},
    {"event rclone.cmd check", 1},      {"event upload.checksum", 1},
    {"event rclone.cmd moveto", 2},     {"event upload.rename", 1},
    {"event rclone.cmd copyto", 2},     {"event upload.report", 1},
    {"event rclone.cmd deletefile", 1}, {"event upload.state finished", 1},
};

// The rclone programs still running with this configuration (the server aside).
QList<qint64> rclonesRunning(const QString& configPath)
{
    return FerrowTest::processesWhere([&](const QByteArray& cmdline) {
        const QList<QByteArray> argv = cmdline.split('\0');
        return argv.contains(QFile::encodeName(configPath)) && !argv.contains("serve");
    });
}

// Every file below `root`, by its path inside it.
QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

QStringList entriesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    return out;
}

class UploadCrash : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return config.dataFolder() + u'/' + name; }

    // One launch; gives what it printed, after it was killed at `moment` (when it got that far) or
    // ended by itself. `killed` tells which. With `quits` the moment asks a "start-quit" launch to
    // quit instead, and `killed` tells that it was asked.
    QList<QByteArray> launch(const QString& mode, const QStringList& upload,
                             const std::optional<Moment>& moment, int delayMs, bool& killed,
                             bool quits = false)
    {
        QProcess child;
        QProcessEnvironment env = config.environment();
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"XDG_DATA_HOME"_s, data.filePath(u"xdg"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(FERROW_UPLOAD_CRASH),
                    QStringList{program(), config.configPath(), data.filePath(u"state"_s), mode} + upload);
        killed = false;
        if (!child.waitForStarted(10000)) {
            ADD_FAILURE() << "the upload program did not start";
            return {};
        }
        QList<QByteArray> lines;
        QByteArray pending;
        int seen = 0;
        QDeadlineTimer deadline(150000);
        while (!deadline.hasExpired()) {
            const bool running = child.state() == QProcess::Running;
            if (running)
                child.waitForReadyRead(100);
            pending += child.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                lines.append(line);
                if (moment && !killed && line.startsWith(moment->line) && ++seen == moment->occurrence) {
                    // The moment itself, or a little after it: the kill falls inside the next step.
                    if (delayMs > 0)
                        QThread::msleep(static_cast<unsigned long>(delayMs));
                    if (quits)
                        child.write("quit\n");
                    else
                        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
                    killed = true;
                }
            }
            if (!running)
                break;
        }
        if (child.state() != QProcess::NotRunning && (!killed || quits)) {
            // Where it stood, for a launch that hangs.
            std::string last;
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 40); i < lines.size(); ++i)
                last += "\n  " + lines[i].toStdString();
            ADD_FAILURE() << "the upload program did not end; its last lines:" << last;
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        }
        child.waitForFinished(10000);
        if (!killed || quits) {
            EXPECT_TRUE(lines.contains(killed ? "quit" : "idle")) << "an unkilled launch ends idle";
            EXPECT_EQ(child.exitCode(), 0);
        }
        return lines;
    }

    QList<StoredUpload> stored()
    {
        const QString file = data.filePath(u"state/uploads.json"_s);
        if (!QFileInfo::exists(file))
            return {};
        auto decoded = UploadTaskStore::decode(FerrowTest::contentsOf(file));
        if (!std::holds_alternative<QList<StoredUpload>>(decoded)) {
            ADD_FAILURE() << "torn task file: " << std::get<QString>(decoded).toStdString();
            return {};
        }
        return std::get<QList<StoredUpload>>(decoded);
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir data;
    QTemporaryDir runtime;
};

} // namespace

TEST_P(UploadCrash, EveryKillEndsInOneWholeUploadUnderItsOwnNameWithOneReport)
{
    const quint32 seed = qEnvironmentVariableIsSet("FERROW_SEED")
                             ? qEnvironmentVariable("FERROW_SEED").toUInt()
                             : static_cast<quint32>(QRandomGenerator::system()->generate());
    std::cout << "seed " << seed << " (FERROW_SEED=" << seed << " repeats this run)" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);

    const bool overSftp = random.bounded(2) == 1;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    QString destination = u"local:"_s + path(u"remote/Backup"_s);
    QString landed = path(u"remote/Backup"_s);
    if (overSftp) {
        QDir().mkpath(path(u"served"_s));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, path(u"served"_s), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
        destination = sftp->remote() + u":Backup"_s;
        landed = path(u"served/Backup"_s);
    }
    std::cout << (overSftp ? "over sftp" : "into a local remote") << std::endl;

    const QString shoot = path(u"up/Shoot"_s);
    const QStringList names{u"a.bin"_s, u"b.bin"_s, u"Day 2/c.bin"_s, u"Day 2/d.bin"_s, u"e.txt"_s};
    for (qsizetype i = 0; i < names.size(); ++i)
        FerrowTest::writeSeededFile(shoot + u'/' + names[i], 90'000 + 40'000 * i,
                                    seed + static_cast<quint32>(i));

    const int kills = random.bounded(1, 4);
    QList<QByteArray> lastLines;
    int killed = 0;
    bool ended = false;
    QString mode = u"start"_s;
    for (int round = 0; round < 8 && !ended; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " (" + mode.toStdString() + ")");
        std::optional<Moment> moment;
        int delay = 0;
        if (killed < kills) {
            moment = kMoments[random.bounded(static_cast<int>(std::size(kMoments)))];
            delay = random.bounded(2) == 0 ? 0 : random.bounded(1, 400);
            std::cout << "round " << round << " " << mode.toStdString() << ": kill at \"" << moment->line
                      << "\" #" << moment->occurrence << " +" << delay << " ms" << std::endl;
        }
        bool wasKilled = false;
        const QList<QByteArray> lines =
            launch(mode, mode == u"start"_s ? QStringList{shoot, destination} : QStringList{}, moment, delay,
                   wasKilled);
        if (HasFailure())
            return;
        if (wasKilled)
            ++killed;
        else
            ended = true;
        lastLines += lines;

        // No rclone outlives the launch that started it.
        QDeadlineTimer deadline(10000);
        while (!rclonesRunning(config.configPath()).isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(rclonesRunning(config.configPath()).isEmpty()) << "an rclone outlived its launch";
        EXPECT_TRUE(QDir(data.filePath(u"state"_s)).entryList({u"*.unreadable-*"_s}).isEmpty());

        const QList<StoredUpload> tasks = stored();
        if (HasFailure())
            return;
        for (const StoredUpload& task : tasks)
            EXPECT_LE(task.crashResumes, 1) << "a task came back more than once";
        // The next launch brings back what a crash cut off; a task cut off twice is run again by hand.
        const bool cutTwice = std::ranges::any_of(tasks, [](const StoredUpload& t) {
            return t.state == u"interrupted"_s ||
                   (t.crashResumes >= 1 && UploadTaskCenter::runningStates().contains(t.state));
        });
        mode = cutTwice ? u"again"_s : u"resume"_s;
        if (tasks.isEmpty())
            mode = u"start"_s;
    }
    ASSERT_TRUE(ended) << "the upload never came to an end";
    // What the launches did, when anything below goes wrong.
    const auto shown = qScopeGuard([&] {
        if (HasFailure())
            for (const QByteArray& line : lastLines)
                if (line.startsWith("event upload.") || line.startsWith("event rclone.cmd"))
                    std::cout << "  " << line.constData() << std::endl;
    });

    const QList<StoredUpload> tasks = stored();
    ASSERT_FALSE(tasks.isEmpty());
    const StoredUpload& last = tasks.first();
    EXPECT_EQ(last.state, u"finished"_s) << last.message.value_or(QString()).toStdString();
    EXPECT_FALSE(last.nameKept.has_value()) << last.nameKept->words().toStdString();
    for (const StoredUpload& task : tasks)
        EXPECT_TRUE(task.state == u"finished"_s || task.state == u"interrupted"_s)
            << task.state.toStdString();

    // The folder is under its own name, whole, and nothing on the remote reads STILL UPLOADING.
    for (const QString& entry : entriesBelow(QFileInfo(landed).path()))
        EXPECT_FALSE(entry.contains(u"STILL UPLOADING"_s)) << entry.toStdString();
    QStringList reports;
    QStringList others;
    // Nothing else either: rclone 1.65 and newer write a file under its name with the job's suffix
    // (".p" and the first eight of the plan id) until it is whole, and what a killed copy left so is
    // gone by the end.
    for (const QString& file : filesBelow(landed + u"/Shoot"_s))
        (file.startsWith(UploadReport::filePrefix()) ? reports : others).append(file);
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(others, expected);
    for (const QString& name : names)
        EXPECT_EQ(FerrowTest::contentsOf(landed + u"/Shoot/"_s + name),
                  FerrowTest::contentsOf(shoot + u'/' + name))
            << name.toStdString();
    EXPECT_EQ(reports.size(), 1) << reports.join(u", "_s).toStdString();
    EXPECT_EQ(QDir(QFileInfo(landed).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"Backup"_s});
    EXPECT_EQ(QDir(landed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"Shoot"_s});

    // Every report on this computer belongs to a task.
    QStringList named;
    for (const StoredUpload& task : tasks)
        if (task.reportPath)
            named.append(QFileInfo(*task.reportPath).fileName());
    for (const QString& file : QDir(data.filePath(u"state/Reports"_s)).entryList(QDir::Files))
        EXPECT_TRUE(named.contains(file)) << "a stray report: " << file.toStdString();
    std::cout << "kills " << killed << ", tasks " << tasks.size() << std::endl;
}

// A task quit while its files are on the move and resumed at the next launch: what it says it uploaded,
// in the report and in its row, is the files that arrived and their sizes, however many bytes went
// twice (the files cut off by the quit go again whole, and before 1.63 the file a quit left half
// written under its own name is sent again after the pass).
TEST_P(UploadCrash, AQuitAndResumedTaskCountsTheFilesThatArrivedAndTheirSizes)
{
    const quint32 seed = 4242;
    struct Case {
        const char* name;
        QList<qint64> sizes;
        Moment quitAt;
        int delayMs;
    };
    QList<qint64> many;
    for (int i = 0; i < 24; ++i)
        many.append(50'000 + 3'001 * i);
    // The folder's quit falls just after its first four files landed and the next ones began: before
    // 1.63 rclone ends at once, and what it began after its last statistics line is in no line read.
    const Case cases[] = {{"one file", {2'400'000}, {"event upload.state uploading", 1}, 1500},
                          {"a folder of files", many, {"event transfer.file", 4}, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool single = c.sizes.size() == 1;
        const QString landed = path(u"remote/"_s + QString::fromLatin1(c.name));
        const QString destination = u"local:"_s + landed;
        const QString shoot = path(u"up/"_s + QString::fromLatin1(c.name) + u"/Shoot"_s);
        QStringList names;
        for (qsizetype i = 0; i < c.sizes.size(); ++i) {
            names.append(u"f%1.bin"_s.arg(i, 2, 10, QChar(u'0')));
            FerrowTest::writeSeededFile(shoot + u'/' + names.last(), c.sizes[i], seed + quint32(i));
        }
        const QString item = single ? shoot + u'/' + names.first() : shoot;
        QFile::remove(data.filePath(u"state/uploads.json"_s));

        QList<QByteArray> lines;
        const auto shown = qScopeGuard([&] {
            if (HasFailure())
                for (const QByteArray& line : lines)
                    if (!line.startsWith("event rclone.") || line.startsWith("event rclone.cmd"))
                        std::cout << "  " << line.constData() << std::endl;
        });
        bool asked = false;
        lines = launch(u"start-quit"_s, {item, destination}, c.quitAt, c.delayMs, asked, true);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(asked) << "the upload never began";
        QList<StoredUpload> tasks = stored();
        ASSERT_EQ(tasks.size(), 1);
        ASSERT_TRUE(tasks.first().stoppedByQuit) << "the upload was over before the quit";
        // Nothing the quit cut off stays under a real name: every file there is its source's.
        for (const QString& file : filesBelow(landed)) {
            const QString name = QFileInfo(file).fileName();
            if (names.contains(name)) {
                EXPECT_TRUE(FerrowTest::contentsOf(landed + u'/' + file) ==
                            FerrowTest::contentsOf(shoot + u'/' + name))
                    << "half written after the quit: " << name.toStdString();
            }
        }
        bool again = false;
        lines += launch(u"after-quit"_s, {}, std::nullopt, 0, again);
        ASSERT_FALSE(HasFailure());

        tasks = stored();
        ASSERT_EQ(tasks.size(), 1);
        const StoredUpload& task = tasks.first();
        ASSERT_EQ(task.state, u"finished"_s) << task.message.value_or(QString()).toStdString();
        // What is on the remote, the report aside.
        const QString home = single ? landed : landed + u"/Shoot"_s;
        qint64 files = 0;
        qint64 bytes = 0;
        for (const QString& file : filesBelow(home)) {
            if (file.startsWith(UploadReport::filePrefix()))
                continue;
            ++files;
            bytes += QFileInfo(home + u'/' + file).size();
        }
        ASSERT_EQ(files, c.sizes.size());
        const QString uploaded = Format::count(files, u"file"_s) + u", "_s + Format::bytes(bytes);

        EXPECT_EQ(task.summary.transferred(), files)
            << QJsonDocument(task.summary.toJson()).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(task.summary.shortBytesWords(), Format::bytes(bytes));
        ASSERT_TRUE(task.reportPath.has_value());
        const QString report = QString::fromUtf8(FerrowTest::contentsOf(*task.reportPath));
        // The bytes sent besides may follow, when files went more than once.
        const qsizetype at = report.indexOf(u"\nUploaded     "_s + uploaded);
        ASSERT_GE(at, 0) << "expected " << uploaded.toStdString() << " in\n" << report.toStdString();
        const QString after = report.mid(at + 14 + uploaded.size());
        EXPECT_TRUE(after.startsWith(u'\n') || after.startsWith(u" landed, "_s)) << report.toStdString();

        const SystemWallClock wall;
        const UploadRestore::Rebuilt rebuilt = UploadRestore::rebuild(task, false, wall);
        const std::unique_ptr<UploadTask> back(rebuilt.task);
        const TaskLook look = TaskLook::of(*back, wall.now(), BootClock().now(), {});
        const TaskParts::State row = TaskParts::stateParts(look, wall.now(), QTimeZone::utc());
        EXPECT_FALSE(row.word.contains(u"nothing new"_s)) << row.word.toStdString();
        ASSERT_GE(row.figures.size(), 2) << row.word.toStdString();
        EXPECT_EQ(row.figures.mid(0, 2), (QStringList{Format::count(files, u"file"_s), Format::bytes(bytes)}))
            << row.word.toStdString();
    }
}

FERROW_ON_BOTH_RCLONES(UploadCrash);
