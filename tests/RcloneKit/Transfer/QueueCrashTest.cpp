// The running-jobs file under SIGKILL: a queue over real rclone and a served SFTP remote is killed at
// seeded random moments, saves included, and every job it held comes back once and none is lost.
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/SeededFiles.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// What one launch of the queue said it did.
struct Told {
    QSet<QUuid> restored, cut, added, ended;
    // How each told job ended: its state word and sentence.
    QHash<QUuid, QString> endings;
    // It lived long enough to tell all it restored.
    bool restoreTold = false;
    bool idle = false;
};

Told read(const QByteArray& output)
{
    Told told;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "idle")
            told.idle = true;
        if (words.value(0) == "restore-told")
            told.restoreTold = true;
        if (words.size() < 2)
            continue;
        const QUuid id = QUuid::fromString(QString::fromLatin1(words[1]));
        if (id.isNull())
            continue;
        if (words[0] == "restored")
            told.restored.insert(id);
        else if (words[0] == "cut")
            told.cut.insert(id);
        else if (words[0] == "added")
            told.added.insert(id);
        else if (words[0] == "ended") {
            told.ended.insert(id);
            told.endings.insert(id, QString::fromUtf8(words.mid(2).join(' ')).trimmed());
        }
    }
    return told;
}

// The rclone copies still running with this configuration.
QList<qint64> copiesRunning(const QString& configPath)
{
    return FerrowTest::processesWhere([&](const QByteArray& cmdline) {
        const QList<QByteArray> argv = cmdline.split('\0');
        return argv.contains("copy") && argv.contains(QFile::encodeName(configPath));
    });
}

class QueueCrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
        ASSERT_TRUE(data.isValid());
        file = data.filePath(u"Ferrow/running-jobs.json"_s);
    }

    QString path(const QString& name) const { return config.dataFolder() + u'/' + name; }

    // One launch of the queue; the caller kills it or lets it end.
    void launch(QProcess& child, const QList<JobPlan>& plans, bool afterCrash, int round)
    {
        QJsonArray array;
        for (const JobPlan& plan : plans)
            array.append(plan.toJson());
        const QString planFile = data.filePath(u"plans-%1.json"_s.arg(round));
        QFile out(planFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(array).toJson());
        out.close();
        QProcessEnvironment env = config.environment();
        env.insert(u"XDG_DATA_HOME"_s, data.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(FERROW_QUEUE_CRASH),
                    {FerrowTest::realRclone(), FerrowTest::rcloneVersion(FerrowTest::realRclone()),
                     config.configPath(), planFile, afterCrash ? u"1"_s : u"0"_s, u"--bwlimit"_s, u"1M"_s,
                     u"--transfers"_s, u"2"_s});
        ASSERT_TRUE(child.waitForStarted(5000));
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir data;
    QString file;
};

} // namespace

TEST_F(QueueCrash, EveryJobComesBackOnceAndNoneIsLost)
{
    const quint32 seed = qEnvironmentVariableIsSet("FERROW_SEED")
                             ? qEnvironmentVariable("FERROW_SEED").toUInt()
                             : static_cast<quint32>(QRandomGenerator::system()->generate());
    std::cout << "seed " << seed << " (FERROW_SEED=" << seed << " repeats this run)" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);

    // Downloads refuse to eat into the disk's reserve: on a disk under it every download would fail,
    // which says nothing about the restore.
    const qint64 writes = 64'000'000;
    const std::optional<std::string> noRoom = FerrowTest::noRoomForDownloads(config.dataFolder(), writes);
    ASSERT_FALSE(noRoom.has_value()) << *noRoom;

    FerrowTest::ServedSftp sftp(config, path(u"served"_s));
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // Six uploads from this computer and six downloads from the server, each of a folder of two files.
    QList<JobPlan> plans;
    QHash<QUuid, QPair<QString, QString>> folders; // id → (source folder, destination folder)
    for (int i = 0; i < 6; ++i) {
        const QString up = u"up/u%1"_s.arg(i), down = u"served/d%1"_s.arg(i);
        for (int f = 0; f < 2; ++f) {
            FerrowTest::writeSeededFile(path(up + u"/f%1.bin"_s.arg(f)), 300'000 + i * 1000,
                                        seed + i * 2 + f);
            FerrowTest::writeSeededFile(path(down + u"/f%1.bin"_s.arg(f)), 300'000 + i * 1000,
                                        seed + 100 + i * 2 + f);
        }
        const QList<JobPlan> upload = JobPlanner::uploads(
            {LocalItem(path(up), true)}, RemoteLocation(sftp.remote(), QString()), false, {}, false);
        const QList<JobPlan> download = JobPlanner::downloads(
            {RemoteItem{RemoteLocation(sftp.remote(), u"d%1"_s.arg(i)), true}}, path(u"down"_s));
        ASSERT_EQ(upload.size(), 1);
        ASSERT_EQ(download.size(), 1);
        plans << upload << download;
        folders.insert(upload[0].id, {path(up), path(u"served/u%1"_s.arg(i))});
        folders.insert(download[0].id, {path(down), path(u"down/d%1"_s.arg(i))});
    }
    QDir().mkpath(path(u"down"_s));

    QHash<QUuid, JobPlan> byId;
    for (const JobPlan& plan : plans)
        byId.insert(plan.id, plan);
    QSet<QUuid> everRestored, everCut, alive, startedAgain;
    std::optional<QList<SavedJob>> saved;
    // Plans a launch was given but never took over: neither said "added" nor saved in the file.
    QList<JobPlan> notHandedOver;
    const int kills = 8;
    bool lastKilled = false;
    bool cleanCutOff = false;
    for (int round = 0;; ++round) {
        const bool clean = round >= kills;
        // Clean runs go on while the last one cut anything off or left a plan unheard of.
        if (clean && round > kills && !cleanCutOff && notHandedOver.isEmpty())
            break;
        ASSERT_LT(round, kills + 4) << "clean runs never settled";
        SCOPED_TRACE("round " + std::to_string(round));
        // The first rounds bring four new plans each; a clean run starts again by hand what was cut off
        // twice, as a person would.
        QList<JobPlan> adding = std::exchange(notHandedOver, {});
        adding += plans.mid(round * 4, round < 3 ? 4 : 0);
        if (clean)
            for (const QUuid& id : everCut)
                if (!startedAgain.contains(id)) {
                    startedAgain.insert(id);
                    const JobPlan again = byId.value(id).recording(false);
                    byId.insert(again.id, again);
                    folders.insert(again.id, folders.value(id));
                    adding.append(again);
                }

        QProcess child;
        launch(child, adding, lastKilled, round);
        if (clean) {
            ASSERT_TRUE(child.waitForFinished(120000)) << "the clean run did not end";
        } else {
            QThread::msleep(random.bounded(50, 2000));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            child.waitForFinished(5000);
        }
        lastKilled = !clean;
        const Told told = read(child.readAllStandardOutput());

        // What this launch brought back is exactly what the file held when the last one died (unless
        // it was killed before it could say so).
        if (saved && told.restoreTold) {
            QSet<QUuid> fresh, twice;
            for (const SavedJob& job : *saved)
                (job.crashResumes == 0 ? fresh : twice).insert(job.plan.id);
            EXPECT_EQ(told.restored, fresh);
            EXPECT_EQ(told.cut, twice);
        }
        for (const QUuid& id : told.restored) {
            EXPECT_FALSE(everRestored.contains(id)) << "brought back twice";
            everRestored.insert(id);
        }
        for (const QUuid& id : told.cut) {
            EXPECT_FALSE(everCut.contains(id)) << "cut off twice, twice";
            everCut.insert(id);
        }
        alive += told.restored;
        alive += told.added;
        alive -= told.ended;
        alive -= told.cut;

        // Whole or absent, never torn; every job still going is in it.
        const std::optional<QList<SavedJob>> previous = saved;
        if (QFileInfo::exists(file)) {
            auto decoded = RunningJobsStore::decode(FerrowTest::contentsOf(file));
            ASSERT_TRUE(std::holds_alternative<QList<SavedJob>>(decoded))
                << std::get<QString>(decoded).toStdString() << FerrowTest::contentsOf(file).toStdString();
            saved = std::get<QList<SavedJob>>(decoded);
        } else {
            saved = QList<SavedJob>();
        }
        QSet<QUuid> inFile;
        for (const SavedJob& job : *saved)
            inFile.insert(job.plan.id);
        // Killed after its restore was saved but before it told of it: what came back a second time
        // left the file failed, unheard.
        if (!told.restoreTold && previous)
            for (const SavedJob& job : *previous)
                if (job.crashResumes > 0 && !inFile.contains(job.plan.id)) {
                    everCut.insert(job.plan.id);
                    alive.remove(job.plan.id);
                }
        for (const QUuid& id : alive)
            EXPECT_TRUE(inFile.contains(id)) << "lost " << id.toString().toStdString();
        EXPECT_TRUE(QDir(data.filePath(u"Ferrow"_s)).entryList({u"*.unreadable-*"_s}).isEmpty());
        // Killed before the queue took a plan over: it goes again with the next launch.
        for (const JobPlan& plan : adding)
            if (!told.added.contains(plan.id) && !inFile.contains(plan.id))
                notHandedOver.append(plan);

        // No copy outlives the queue that started it.
        QDeadlineTimer deadline(10000);
        while (!copiesRunning(config.configPath()).isEmpty() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(copiesRunning(config.configPath()).isEmpty()) << "an rclone copy outlived its queue";

        if (clean) {
            cleanCutOff = !told.cut.isEmpty();
            EXPECT_TRUE(told.idle);
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
            EXPECT_FALSE(QFileInfo::exists(file)) << "a clean end leaves no running jobs";
            EXPECT_TRUE(notHandedOver.isEmpty()) << "a clean run took every plan over";
            // Every job it ran ended done.
            for (const QUuid& id : told.added + told.restored) {
                const QString ending = told.endings.value(id, u"<never ended>"_s);
                EXPECT_TRUE(ending == u"done"_s)
                    << byId.value(id).title.toStdString() << ": " << ending.toStdString();
            }
        }
    }

    // After the clean runs every copy is whole, a half-written file of a killed run sent again.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        for (int f = 0; f < 2; ++f) {
            const QString name = u"/f%1.bin"_s.arg(f);
            EXPECT_EQ(FerrowTest::contentsOf(it.value().second + name),
                      FerrowTest::contentsOf(it.value().first + name))
                << it.value().second.toStdString();
        }
    std::cout << "brought back " << everRestored.size() << ", cut off twice " << everCut.size() << std::endl;
}
