// Transfer jobs carried out by the machine's real rclone programs on a throw-away configuration,
// locally and over SFTP served on 127.0.0.1: the state, figures, files, ledger and journal events a
// run leaves, a stop, a death from outside, a stalled and a stuck connection, and a filling disk.

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Journal/JournalLine.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
#include "support/MainThreadFrees.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using State = TransferJob::State;

namespace {

using FerrowTest::waitFor;
using FerrowTest::write;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A disk with plenty of room, so that no test depends on the machine's own.
DiskRoom::Disk roomy()
{
    return {u"/"_s, u"test disk"_s, 900'000'000'000, 1'000'000'000'000};
}

class JobsOnRealRclone : public FerrowTest::RcloneRuns {
protected:
    RemoteLocation local(const QString& relative) const { return RemoteLocation(u"local"_s, data(relative)); }

    std::unique_ptr<TransferJob> job(JobPlan plan)
    {
        auto made = std::make_unique<TransferJob>(std::move(plan), TransferJob::Clocks{&wall, &clock});
        made->hooks.readDisk = [](const QString&) { return std::optional<DiskRoom::Disk>(roomy()); };
        return made;
    }

    // Runs one plan to its end.
    std::unique_ptr<TransferJob> run(JobPlan plan)
    {
        auto made = job(std::move(plan));
        made->begin();
        runTask(made->run(RcloneService(settings)), 60s);
        return made;
    }

    // A queue that runs its jobs on this rclone, keeping what stopped uploads left in `halfUploads`.
    std::unique_ptr<TransferQueue> queue(const std::optional<QString>& halfUploads = std::nullopt)
    {
        auto made = std::make_unique<TransferQueue>(TransferJob::Clocks{&wall, &clock});
        made->serviceProvider = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
        made->readDisk = [](const QString&) { return std::optional<DiskRoom::Disk>(roomy()); };
        if (halfUploads)
            made->keepHalfUploadsIn(*halfUploads);
        return made;
    }

    // An SFTP server of data("served"), with `folder` made, and a 4 MB "up/film.bin" to send to it.
    FerrowTest::ServedSftp& servedWithFilm(const QString& folder)
    {
        QDir().mkpath(data(folder));
        write(data(u"up/film.bin"_s), QByteArray(4'000'000, 'x'));
        filmServer = std::make_unique<FerrowTest::ServedSftp>(config, data(u"served"_s), program());
        return *filmServer;
    }

    JobPlan onlyPlan(const QList<JobPlan>& plans)
    {
        EXPECT_EQ(plans.size(), 1);
        return plans.value(0);
    }

    ManualClock clock;
    // The jobs read the files' times against this computer's clock, as in a real launch.
    SystemWallClock wall;
    JournalCapture journal;
    std::unique_ptr<FerrowTest::ServedSftp> filmServer;
};

} // namespace

TEST_P(JobsOnRealRclone, AFolderUploadLandsEveryFileAndJournalsItsStartAndEnd)
{
    write(data(u"up/Folder/a.txt"_s), "aaaa");
    write(data(u"up/Folder/Sub/b.txt"_s), "bbbbbbbb");
    QDir().mkpath(data(u"remote"_s));
    const JobPlan plan = onlyPlan(
        JobPlanner::uploads({LocalItem(data(u"up/Folder"_s), true)}, local(u"remote"_s), false, {}, false));
    auto done = run(plan);
    EXPECT_EQ(done->state(), State::done());
    EXPECT_EQ(done->stats().transfers, 2);
    QStringList copied = done->copiedFiles();
    copied.sort();
    EXPECT_EQ(copied, (QStringList{u"Sub/b.txt"_s, u"a.txt"_s}));
    EXPECT_EQ(done->ledger().landedCount(), 2);
    // Newer rclone gives each landing's size on its Copied line.
    if (settings.features.partialSuffix) {
        EXPECT_EQ(done->ledger().landedBytes(), 12);
    }
    EXPECT_TRUE(QFile::exists(data(u"remote/Folder/Sub/b.txt"_s)));

    const auto starts = journal.named(u"transfer.start"_s);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(JournalCapture::keys(starts[0]),
              (QStringList{u"id"_s, u"kind"_s, u"files"_s, u"src"_s, u"dst"_s, u"records"_s, u"keeps"_s,
                           u"cmd"_s, u"running"_s}));
    EXPECT_EQ(JournalCapture::field(starts[0], u"kind"_s)->text(), u"upload"_s);
    const auto ends = journal.named(u"transfer.end"_s);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"state"_s)->text(), u"done"_s);
    EXPECT_EQ(JournalCapture::field(ends[0], u"exit"_s)->toInt(), 0);
    EXPECT_EQ(JournalCapture::field(ends[0], u"files"_s)->toInt(), 2);
    EXPECT_EQ(JournalCapture::field(ends[0], u"landed_files"_s)->toInt(), 2);
    EXPECT_EQ(JournalCapture::field(ends[0], u"planned"_s)->toInt(), 2);
    EXPECT_FALSE(JournalCapture::field(ends[0], u"capped"_s)->toBool());
    EXPECT_EQ(journal.named(u"transfer.file"_s).size(), 2);
}

TEST_P(JobsOnRealRclone, AJobOfManyFilesGoesWithoutTakingTheirRecordsApartOnTheMainThread)
{
    if (!FerrowTest::MainThreadFrees::counted())
        GTEST_SKIP() << "the sanitizer owns the allocator";
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i)
        write(data(u"up/Many/frame %1.dat"_s.arg(i)), "x");
    QDir().mkpath(data(u"remote"_s));
    auto done = run(onlyPlan(
        JobPlanner::uploads({LocalItem(data(u"up/Many"_s), true)}, local(u"remote"_s), false, {}, false)));
    ASSERT_EQ(done->state(), State::done());
    ASSERT_EQ(done->ledger().landedCount(), files);
    ASSERT_EQ(done->copiedFiles().size(), files);

    long long freed = 0;
    {
        const FerrowTest::MainThreadFrees::Count count;
        done.reset();
        freed = count.blocks();
    }
    // The job's own few blocks; its records are several per file.
    EXPECT_LT(freed, files / 10);
    QThreadPool::globalInstance()->waitForDone();
}

TEST_P(JobsOnRealRclone, LooseFilesAreCountedAfterwardsAndALineFeedNameGoesAlone)
{
    write(data(u"up/x.txt"_s), "x");
    write(data(u"up/y.txt"_s), "yy");
    write(data(u"up/a\nb"_s), "lf");
    QDir().mkpath(data(u"remote"_s));
    const QList<JobPlan> plans =
        JobPlanner::uploads({LocalItem(data(u"up/x.txt"_s), false), LocalItem(data(u"up/y.txt"_s), false),
                             LocalItem(data(u"up/a\nb"_s), false)},
                            local(u"remote"_s), false, {}, false);
    ASSERT_EQ(plans.size(), 2);
    for (const JobPlan& plan : plans) {
        auto done = run(plan);
        EXPECT_EQ(done->state(), State::done()) << plan.arguments.join(u' ').toStdString();
        if (plan.filesFrom)
            EXPECT_EQ(done->found(), 2);
        else
            EXPECT_EQ(done->found(), std::nullopt);
    }
    EXPECT_TRUE(QFile::exists(data(u"remote/a\nb"_s)));
    EXPECT_TRUE(QFile::exists(data(u"remote/y.txt"_s)));
}

// rclone's local file system lists a name holding a control character under other characters, so a
// files-from list never finds it: each such chosen file goes by a run of its own and lands as it is.
TEST_P(JobsOnRealRclone, LooseFilesWithControlCharactersAreAllSent)
{
    const QStringList odd{u"t\tab.txt"_s, u"bell\a.txt"_s, u"esc\x1b[0m.txt"_s, u"del\x7f.txt"_s};
    QList<LocalItem> items{LocalItem(data(u"up/plain.txt"_s), false)};
    write(data(u"up/plain.txt"_s), "plain");
    for (const QString& name : odd) {
        write(data(u"up/"_s + name), name.toUtf8());
        items.append(LocalItem(data(u"up/"_s + name), false));
    }
    QDir().mkpath(data(u"remote"_s));
    for (const JobPlan& plan : JobPlanner::uploads(items, local(u"remote"_s), false, {}, false)) {
        auto done = run(plan);
        EXPECT_EQ(done->state(), State::done()) << plan.title.toStdString();
    }
    for (const QString& name : QStringList{u"plain.txt"_s} + odd)
        EXPECT_EQ(contents(data(u"remote/"_s + name)), contents(data(u"up/"_s + name))) << name.toStdString();
}

// A chosen file gone before its run is no near-success: the job fails, naming what it could not find.
TEST_P(JobsOnRealRclone, ARunThatMissedChosenFilesNamesThem)
{
    write(data(u"up/here.txt"_s), "here");
    write(data(u"up/gone 1.txt"_s), "1");
    write(data(u"up/gone 2.txt"_s), "2");
    QDir().mkpath(data(u"remote"_s));
    const JobPlan plan = onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/gone 1.txt"_s), false),
                                                       LocalItem(data(u"up/here.txt"_s), false),
                                                       LocalItem(data(u"up/gone 2.txt"_s), false)},
                                                      local(u"remote"_s), false, {}, false));
    QFile::remove(data(u"up/gone 1.txt"_s));
    QFile::remove(data(u"up/gone 2.txt"_s));
    auto done = run(plan);
    EXPECT_EQ(done->state(),
              State::failed(u"2 of the 3 chosen files could not be found, so they were not sent: "
                            u"\u201cgone 1.txt\u201d, \u201cgone 2.txt\u201d."_s));
    EXPECT_EQ(done->missing(), (QStringList{u"gone 1.txt"_s, u"gone 2.txt"_s}));
    EXPECT_TRUE(QFile::exists(data(u"remote/here.txt"_s)));
}

TEST_P(JobsOnRealRclone, DownloadsAndDeletionsEndDone)
{
    write(data(u"remote/Photos/p1.jpg"_s), "p1");
    write(data(u"remote/Photos/p2.jpg"_s), "p22");
    write(data(u"remote/loose.txt"_s), "l");
    write(data(u"remote/other.txt"_s), "o");
    QDir().mkpath(data(u"down"_s));
    auto down =
        run(onlyPlan(JobPlanner::downloads({RemoteItem{local(u"remote/Photos"_s), true}}, data(u"down"_s))));
    EXPECT_EQ(down->state(), State::done());
    EXPECT_EQ(down->stats().transfers, 2);
    EXPECT_TRUE(QFile::exists(data(u"down/Photos/p2.jpg"_s)));
    EXPECT_EQ(down->diskVolume(), u"/"_s);
    const auto start = journal.named(u"transfer.start"_s).constLast();
    EXPECT_EQ(JournalCapture::field(start, u"disk_free"_s)->toInt(), roomy().free);

    for (const JobPlan& plan : JobPlanner::deletions({RemoteItem{local(u"remote/Photos"_s), true},
                                                      RemoteItem{local(u"remote/loose.txt"_s), false},
                                                      RemoteItem{local(u"remote/other.txt"_s), false}})) {
        auto gone = run(plan);
        EXPECT_EQ(gone->state(), State::done()) << plan.arguments.join(u' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(data(u"remote/Photos"_s)));
    EXPECT_FALSE(QFile::exists(data(u"remote/loose.txt"_s)));
    EXPECT_FALSE(QFile::exists(data(u"remote/other.txt"_s)));
}

TEST_P(JobsOnRealRclone, ASymlinkInAnUploadEndsWithTheLeftOutSentence)
{
    write(data(u"up/Folder/a.txt"_s), "a");
    ASSERT_TRUE(QFile::link(data(u"up/Folder/a.txt"_s), data(u"up/Folder/link"_s)));
    QDir().mkpath(data(u"remote"_s));
    auto done = run(onlyPlan(
        JobPlanner::uploads({LocalItem(data(u"up/Folder"_s), true)}, local(u"remote"_s), false, {}, false)));
    ASSERT_EQ(done->leftOut().size(), 1);
    EXPECT_EQ(done->leftOut()[0].name, u"link"_s);
    EXPECT_EQ(done->state(), State::warning(LeftOut::sentence(done->leftOut())));
}

// The screen names what was left out or missed; the journal, which log sending and the diagnostic
// report copy, keeps their count and kind and names no file, however the line is written.
TEST_P(JobsOnRealRclone, NoNameOfAFileLeftOutOrMissedReachesTheJournal)
{
    write(data(u"up/Folder/Quokka.txt"_s), "q");
    for (const QString& link : {u"Wombat"_s, u"Dingo"_s, u"Emu"_s})
        ASSERT_TRUE(QFile::link(data(u"up/Folder/Quokka.txt"_s), data(u"up/Folder/"_s + link)));
    QDir().mkpath(data(u"remote"_s));
    auto left = run(onlyPlan(
        JobPlanner::uploads({LocalItem(data(u"up/Folder"_s), true)}, local(u"remote"_s), false, {}, false)));
    ASSERT_EQ(left->state().is, State::Case::warning);
    EXPECT_TRUE(left->state().text.contains(u"Wombat"_s));
    const auto warned = journal.named(u"transfer.end"_s).constLast();
    EXPECT_EQ(JournalCapture::field(warned, u"reason"_s)->text(), u"3 items were left out: a link (3)."_s);
    EXPECT_EQ(JournalCapture::field(warned, u"left_out"_s)->toInt(), 3);

    write(data(u"up/Numbat"_s), "n");
    write(data(u"up/here.txt"_s), "h");
    const JobPlan missing = onlyPlan(JobPlanner::uploads(
        {LocalItem(data(u"up/Numbat"_s), false), LocalItem(data(u"up/here.txt"_s), false)},
        local(u"remote"_s), false, {}, false));
    QFile::remove(data(u"up/Numbat"_s));
    auto missed = run(missing);
    ASSERT_EQ(missed->state().is, State::Case::failed);
    EXPECT_TRUE(missed->state().text.contains(u"Numbat"_s));

    const JournalRedactor redactor({{u"local"_s, u"local"_s}}, {}, QDir::homePath());
    for (const JournalCapture::Seen& seen : journal.all()) {
        const QString line = JournalLine::format(seen.event, redactor, 1, false);
        for (const QString& name : {u"Wombat"_s, u"Dingo"_s, u"Emu"_s, u"Numbat"_s})
            EXPECT_FALSE(line.contains(name)) << line.toStdString();
    }
}

TEST_P(JobsOnRealRclone, UploadsAndDownloadsOverSftp)
{
    QDir().mkpath(data(u"served"_s));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    write(data(u"up/Folder/a.txt"_s), "aaaa");
    auto up = run(onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/Folder"_s), true)},
                                               RemoteLocation(sftp.remote(), QString()), false, {}, false)));
    EXPECT_EQ(up->state(), State::done());
    EXPECT_TRUE(QFile::exists(data(u"served/Folder/a.txt"_s)));

    QDir().mkpath(data(u"down"_s));
    auto down = run(onlyPlan(JobPlanner::downloads(
        {RemoteItem{RemoteLocation(sftp.remote(), u"Folder"_s), true}}, data(u"down"_s))));
    EXPECT_EQ(down->state(), State::done());
    EXPECT_TRUE(QFile::exists(data(u"down/Folder/a.txt"_s)));
}

TEST_P(JobsOnRealRclone, AReadOnlyServerFailsWithRclonesOwnLine)
{
    QDir().mkpath(data(u"served"_s));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program(), u"sftp"_s, {u"--read-only"_s});
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    write(data(u"up/a.txt"_s), "a");
    settings.extraFlags = {u"--retries"_s, u"1"_s, u"--low-level-retries"_s, u"1"_s};
    auto refused =
        run(onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/a.txt"_s), false)},
                                         RemoteLocation(sftp.remote(), QString()), false, {}, false)));
    ASSERT_EQ(refused->state().is, State::Case::failed);
    ASSERT_FALSE(refused->problems().isEmpty());
    EXPECT_EQ(refused->state().text, RcloneError::sentence(refused->problems().constLast()));
    const auto end = journal.named(u"transfer.end"_s).constLast();
    EXPECT_EQ(end.level, JournalLevel::error);
    EXPECT_EQ(JournalCapture::field(end, u"reason"_s)->text(), refused->state().text);
}

TEST_P(JobsOnRealRclone, AStopMidFileEndsStoppedAndAKillFromOutsideFails)
{
    write(data(u"up/big.bin"_s), QByteArray(4'000'000, 'x'));
    QDir().mkpath(data(u"remote"_s));
    settings.extraFlags = {u"--bwlimit"_s, u"200k"_s};
    const JobPlan plan = onlyPlan(
        JobPlanner::uploads({LocalItem(data(u"up/big.bin"_s), false)}, local(u"remote"_s), false, {}, false));

    auto stopped = job(plan);
    TransferJob* stopping = stopped.get();
    stopping->hooks.onBytes = [stopping](qint64) { stopping->stop(); };
    stopping->begin();
    runTask(stopping->run(RcloneService(settings)), 60s);
    EXPECT_EQ(stopping->state(), State::stopped());
    EXPECT_EQ(journal.named(u"transfer.stop_requested"_s).size(), 1);
    const auto end = journal.named(u"transfer.end"_s).constLast();
    EXPECT_TRUE(JournalCapture::field(end, u"stopped"_s)->toBool());
    EXPECT_EQ(end.level, JournalLevel::info);

    auto killed = job(plan.recording(false));
    TransferJob* killing = killed.get();
    bool sent = false;
    killing->hooks.onBytes = [killing, &sent](qint64) {
        if (!std::exchange(sent, true))
            ::kill(static_cast<pid_t>(killing->processId()), SIGKILL);
    };
    killing->begin();
    runTask(killing->run(RcloneService(settings)), 60s);
    EXPECT_EQ(killing->state().is, State::Case::failed) << killing->state().text.toStdString();
    // A kill leaves rclone no time for its partial file: the job clears the one with its own suffix.
    for (const QString& name : QDir(data(u"remote"_s)).entryList(QDir::Files))
        EXPECT_FALSE(PartialFiles::isOwn(name, killing->plan().id)) << name.toStdString();

    // A job back after a crash clears what its killed run left before it starts.
    write(data(u"up/small.txt"_s), "small");
    const JobPlan down =
        onlyPlan(JobPlanner::downloads({RemoteItem{local(u"up/small.txt"_s), false}}, data(u"down"_s)));
    const QString leftover = data(u"down/small.txt.0f1e2d3c"_s) + PartialFiles::suffix(down.id);
    write(leftover, "half");
    auto back = job(down);
    back->setCrashResumes(1);
    back->begin();
    runTask(back->run(RcloneService(settings)), 60s);
    EXPECT_EQ(back->state(), State::done());
    EXPECT_EQ(QFile::exists(leftover), !settings.features.partialSuffix);
}

// A name the cut-off run began may have been finished before the crash: rclone finds it whole and
// skips it, and a run that ends well leaves it where it is.
TEST_P(JobsOnRealRclone, AFileACutOffRunFinishedStaysWhenTheRunEndsWell)
{
    write(data(u"remote/Photos/p1.jpg"_s), "p1");
    write(data(u"remote/Photos/p2.jpg"_s), "p22");
    const JobPlan plan =
        onlyPlan(JobPlanner::downloads({RemoteItem{local(u"remote/Photos"_s), true}}, data(u"down"_s)));
    EXPECT_EQ(run(plan)->state(), State::done());
    auto again = job(plan);
    again->carry({u"p1.jpg"_s}, QDateTime::currentDateTimeUtc().addDays(-1));
    again->setCrashResumes(1);
    again->begin();
    runTask(again->run(RcloneService(settings)), 60s);
    EXPECT_EQ(again->state(), State::done());
    EXPECT_TRUE(QFile::exists(data(u"down/Photos/p1.jpg"_s)));
}

TEST_P(JobsOnRealRclone, ADiskThatFillsStopsTheDownloadAndOneShortAtTheStartRunsNothing)
{
    write(data(u"remote/big.bin"_s), QByteArray(4'000'000, 'x'));
    QDir().mkpath(data(u"down"_s));
    settings.extraFlags = {u"--bwlimit"_s, u"200k"_s};
    const JobPlan plan =
        onlyPlan(JobPlanner::downloads({RemoteItem{local(u"remote/big.bin"_s), false}}, data(u"down"_s)));
    const DiskRoom::Disk full{u"/"_s, u"test disk"_s, 0, 10'000'000'000};

    auto filling = job(plan);
    auto reads = std::make_shared<std::atomic<int>>(0);
    filling->hooks.readDisk = [reads, full](const QString&) {
        return std::optional<DiskRoom::Disk>(reads->fetch_add(1) == 0 ? roomy() : full);
    };
    filling->begin();
    runTask(filling->run(RcloneService(settings)), 60s);
    ASSERT_TRUE(filling->noRoom().has_value());
    EXPECT_EQ(filling->state(), State::failed(TransferJob::stoppedNoRoom(*filling->noRoom())));
    const auto noRoom = journal.named(u"transfer.no_room"_s);
    ASSERT_EQ(noRoom.size(), 1);
    EXPECT_TRUE(JournalCapture::field(noRoom[0], u"running"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(noRoom[0], u"keep"_s)->toInt(), 500'000'000);

    journal.clear();
    auto shortAtStart = job(plan.recording(false));
    shortAtStart->hooks.readDisk = [full](const QString&) { return std::optional<DiskRoom::Disk>(full); };
    shortAtStart->begin();
    runTask(shortAtStart->run(RcloneService(settings)), 60s);
    EXPECT_EQ(shortAtStart->state().is, State::Case::failed);
    EXPECT_EQ(shortAtStart->stats(), TransferStats());
    EXPECT_FALSE(
        JournalCapture::field(journal.named(u"transfer.no_room"_s).value(0), u"running"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(journal.named(u"transfer.end"_s).value(0), u"exit"_s)->toInt(), -1);
}

TEST_P(JobsOnRealRclone, AStoppedServerStallsTheRunAndAStuckOneIsStoppedOnce)
{
    // The newest rclone takes a quarter of a minute to call a paused server's connection lost; the
    // job's rules are the same on both, so Debian's program shows them.
    if (GetParam() == FerrowTest::RealRclone::newest)
        GTEST_SKIP() << "shown on Debian's rclone";
    QDir().mkpath(data(u"served"_s));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    write(data(u"up/big.bin"_s), QByteArray(60'000'000, 'x'));
    settings.extraFlags = {u"--bwlimit"_s, u"4M"_s, u"--timeout"_s, u"1s"_s};
    const JobPlan plan =
        onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/big.bin"_s), false)},
                                     RemoteLocation(sftp.remote(), QString()), false, {}, false));
    const pid_t server = static_cast<pid_t>(sftp.pid());
    auto drive = [](TransferJob* j, RcloneService service, bool& flag) -> QCoro::Task<void> {
        QCoro::Task<void> work = j->run(std::move(service));
        co_await std::move(work);
        flag = true;
    };

    // The server paused at the first bytes: real "i/o timeout" lines and no bytes.
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "stuck" : "stalled");
        journal.clear();
        auto running = job(stuck ? plan.recording(false) : plan);
        TransferJob* stalling = running.get();
        bool paused = false;
        stalling->hooks.onBytes = [&](qint64) {
            if (!std::exchange(paused, true))
                ::kill(server, SIGSTOP);
        };
        stalling->begin();
        bool ended = false;
        QCoro::Task<void> driving = drive(stalling, RcloneService(settings), ended);
        const bool lost = waitFor([&] { return stalling->lossSeenAt().has_value() || ended; });
        if (!lost || ended)
            ::kill(server, SIGCONT);
        ASSERT_TRUE(lost);
        ASSERT_FALSE(ended) << stalling->state().text.toStdString();
        if (!stuck) {
            clock.advance(180s);
            EXPECT_EQ(stalling->stalledMinutes(), 3);
            EXPECT_EQ(journal.named(u"transfer.stall"_s).size(), 1);
            EXPECT_TRUE(journal.named(u"transfer.net_stuck"_s).isEmpty());
            ::kill(server, SIGCONT);
            EXPECT_TRUE(waitFor([&] { return !journal.named(u"transfer.resumed"_s).isEmpty() || ended; }));
            EXPECT_EQ(stalling->stalledMinutes(), std::nullopt);
            stalling->stop();
            EXPECT_TRUE(waitFor([&] { return ended; }));
            EXPECT_EQ(stalling->state(), State::stopped());
        } else {
            // 600 s after the first offline line rclone is stopped, once.
            clock.advance(590s);
            EXPECT_FALSE(stalling->stuckAfterLoss());
            clock.advance(60s);
            EXPECT_TRUE(stalling->stuckAfterLoss());
            EXPECT_TRUE(waitFor([&] { return ended; }));
            ::kill(server, SIGCONT);
            EXPECT_EQ(journal.named(u"transfer.net_stuck"_s).size(), 1);
            // A stuck run is no stop: the job waits a minute for the connection.
            EXPECT_EQ(stalling->state(), State::queued());
            EXPECT_EQ(stalling->holdReason(), TransferJob::Hold::connection);
        }
    }
}

// At a remote's top the name of a file follows the colon: on a local remote "local:film.bin" is in the
// folder rclone starts in, "local:/film.bin" at this computer's root, and SFTP's "sftp:/film.bin" is
// at the server's root, not in the login folder. A stop mid-file takes the upload's own truncated
// file from where it went, and never a file of the same name at the root. (rclone's own SFTP server
// logs in at its root, so only the local remote shows the two places apart; the root's file is put
// there only where this test may write.)
TEST_P(JobsOnRealRclone, AStoppedUploadIntoARemotesTopTakesItsOwnFileFromThereAndNothingAtTheRoot)
{
    QDir().mkpath(data(u"served"_s));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    QDir().mkpath(data(u"start/sub"_s));
    const QString wasCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(data(u"start"_s)));
    const auto backHome = qScopeGuard([&] { QDir::setCurrent(wasCurrent); });

    const QString name = u"film-"_s + QUuid::createUuid().toString(QUuid::Id128).left(12) + u".bin"_s;
    write(data(u"up/"_s + name), QByteArray(4'000'000, 'x'));
    const QString atRoot = u"/"_s + name;
    const bool rootIsOurs = QFileInfo(u"/"_s).isWritable() && !QFile::exists(atRoot);
    if (rootIsOurs)
        write(atRoot, "the user's own film at the root");
    const auto clearRoot = qScopeGuard([&] {
        if (rootIsOurs)
            QFile::remove(atRoot);
    });
    settings.extraFlags = {u"--bwlimit"_s, u"200k"_s};

    const struct {
        RemoteLocation into;
        QString landed;
    } rows[] = {
        {RemoteLocation(u"local"_s, QString()), data(u"start/"_s + name)},
        {RemoteLocation(u"local"_s, u"sub"_s), data(u"start/sub/"_s + name)},
        {RemoteLocation(sftp.remote(), QString()), data(u"served/"_s + name)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.into.argument().toStdString());
        auto stopped = job(onlyPlan(
            JobPlanner::uploads({LocalItem(data(u"up/"_s + name), false)}, row.into, false, {}, false)));
        TransferJob* stopping = stopped.get();
        // Stopped once part of the file is there under its name.
        stopping->hooks.onBytes = [stopping](qint64) {
            if (stopping->stats().bytes >= 200'000)
                stopping->stop();
        };
        stopping->begin();
        runTask(stopping->run(RcloneService(settings)), 60s);
        EXPECT_EQ(stopping->state(), State::stopped());
        EXPECT_FALSE(QFile::exists(row.landed)) << "the truncated upload stayed";
        EXPECT_TRUE(stopping->halfLeft().names.isEmpty());
        if (rootIsOurs) {
            EXPECT_EQ(contents(atRoot), "the user's own film at the root");
        }
    }
}

// Where the truncated file cannot be taken away (the server died after the stop), the job says under
// which name it may lie; the journal gives the count alone.
TEST_P(JobsOnRealRclone, AHalfFileThatCannotBeTakenAwayIsNamedByTheJobAndCountedInTheJournal)
{
    if (settings.features.partialFiles)
        GTEST_SKIP() << "this rclone writes under a temporary name and clears it itself";
    FerrowTest::ServedSftp& sftp = servedWithFilm(u"served"_s);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    settings.extraFlags = {u"--bwlimit"_s,           u"200k"_s, u"--retries"_s, u"1"_s,
                           u"--low-level-retries"_s, u"1"_s};
    auto stopped =
        job(onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/film.bin"_s), false)},
                                         RemoteLocation(sftp.remote(), QString()), false, {}, false)));
    TransferJob* stopping = stopped.get();
    FerrowTest::ServedSftp* server = &sftp;
    stopping->hooks.onBytes = [stopping, server](qint64) {
        if (stopping->stats().bytes < 200'000 || stopping->state().isFinished())
            return;
        stopping->stop();
        server->kill();
    };
    stopping->begin();
    runTask(stopping->run(RcloneService(settings)), 90s);
    EXPECT_EQ(stopping->state(), State::stopped());
    EXPECT_TRUE(QFile::exists(data(u"served/film.bin"_s)));
    EXPECT_EQ(stopping->halfLeft(), (TransferJob::HalfLeft{{u"film.bin"_s}, false}));
    const auto left = journal.named(u"transfer.half_left"_s);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().level, JournalLevel::warning);
    EXPECT_EQ(JournalCapture::field(left.first(), u"files"_s)->toInt(), 1);
    for (const auto& seen : journal.all())
        for (const auto& field : seen.event.fields)
            EXPECT_FALSE(field.value.text().contains(u"film"_s)) << "the journal never names a file";
}

// Below 1.63 a stopped upload leaves its file truncated under its own name wherever its removal did
// not reach it. Only such a file is kept beside the running jobs, with when its run began and ended:
// a file the stop took away is nobody's half file any more. What the stop could not take away (the
// server went with it) goes once the server answers again, also after a relaunch, and the job's row
// no longer names it.
TEST_P(JobsOnRealRclone, OnlyWhatAStoppedUploadLeftIsKeptAndItGoesOnceTheServerAnswers)
{
    if (settings.features.partialFiles)
        GTEST_SKIP() << "this rclone writes under a temporary name and clears it itself";
    FerrowTest::ServedSftp& sftp = servedWithFilm(u"served/Backup"_s);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    settings.extraFlags = {u"--bwlimit"_s,           u"200k"_s, u"--retries"_s, u"1"_s,
                           u"--low-level-retries"_s, u"1"_s};
    // The file's time is the server's own: the wall clock the job reads is this computer's.
    clock.setWall(QDateTime::currentDateTimeUtc());
    const QString kept = data(u"state/"_s) + QLatin1StringView(TransferQueue::halfUploadsName);
    QDir().mkpath(data(u"state"_s));
    const QString served = data(u"served/Backup/film.bin"_s);
    const RemoteLocation into(sftp.remote(), u"Backup"_s);
    const JobPlan plan =
        onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/film.bin"_s), false)}, into, false, {}, false));
    const auto queueOf = [&] { return queue(kept); };
    // Stopped once part of the file is there, the server killed at the stop or not.
    const auto stopMidFile = [&](TransferQueue& queue, bool killServer) {
        const TransferQueue::Job job = queue.add({plan}).value(0);
        EXPECT_TRUE(job);
        if (!job)
            return job;
        const auto once = std::make_shared<bool>(false);
        QObject::connect(job.get(), &TransferJob::changed, job.get(), [&, raw = job.get(), killServer, once] {
            if (raw->stats().bytes < 200'000 || *once)
                return;
            *once = true;
            clock.setWall(QDateTime::currentDateTimeUtc());
            raw->stop();
            if (killServer)
                sftp.kill();
        });
        queue.pump();
        EXPECT_TRUE(waitFor([&] { return job->state().isFinished(); }, 90s))
            << job->state().word().toStdString();
        EXPECT_EQ(job->state(), State::stopped());
        return job;
    };

    {
        SCOPED_TRACE("the stop took its file away");
        auto queue = queueOf();
        stopMidFile(*queue, false);
        EXPECT_FALSE(QFile::exists(served));
        EXPECT_FALSE(QFile::exists(kept)) << "a file the stop removed was kept as the upload's own";
        EXPECT_TRUE(queue->takeHalfUploads(plan, {u"film.bin"_s}).isEmpty());
    }

    journal.clear();
    {
        SCOPED_TRACE("the server went with the stop");
        auto queue = queueOf();
        const TransferQueue::Job job = stopMidFile(*queue, true);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->halfLeft(), (TransferJob::HalfLeft{{u"film.bin"_s}, false}));
        EXPECT_EQ(journal.named(u"transfer.half_left"_s).size(), 1);
        ASSERT_TRUE(QFile::exists(served));
        EXPECT_TRUE(QFile::exists(kept));
        EXPECT_TRUE(queue->halfRetryAt().has_value()) << "nothing waits to take it away";
        // Tried again while the server is still away: the file stays, and so does the record.
        clock.advance(TransferQueue::halfRetryFirst);
        EXPECT_TRUE(waitFor([&] { return queue->halfRetryAt() > clock.now(); }, 60s));
        EXPECT_TRUE(QFile::exists(served));
        EXPECT_EQ(job->halfLeft().names, QStringList{u"film.bin"_s});
        queue->stopAll();
    }

    // After a relaunch the record is read and tried at once; the server is back by the next try.
    auto relaunched = queueOf();
    EXPECT_TRUE(waitFor([&] { return relaunched->halfRetryAt() > clock.now(); }, 60s));
    ASSERT_TRUE(sftp.restart()) << sftp.failure().toStdString();
    clock.advance(TransferQueue::halfRetryLongest);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(served) && !QFile::exists(kept); }, 60s));
    const auto removed = journal.named(u"transfer.half_removed"_s);
    ASSERT_FALSE(removed.isEmpty());
    EXPECT_EQ(JournalCapture::field(removed.last(), u"files"_s)->toInt(), 1);
    const auto later = JournalCapture::field(removed.last(), u"later"_s);
    ASSERT_TRUE(later) << "the removal after the stop";
    EXPECT_TRUE(later->toBool());
    EXPECT_FALSE(relaunched->halfRetryAt().has_value());
    for (const auto& seen : journal.all())
        for (const auto& field : seen.event.fields)
            EXPECT_FALSE(field.value.text().contains(u"film"_s))
                << "the journal never names a file: " << seen.event.name.toStdString() << " "
                << field.key.toStdString();
}

// A stop while an upload waits for the connection (rclone trying again, or the job held until its
// next try) takes away what the cut run left, as any stop does. With the server away it cannot yet:
// the job names the file and the journal counts it, and it goes once the server answers again.
TEST_P(JobsOnRealRclone, AStopDuringTheNetworkWaitTakesAwayWhatTheCutRunLeft)
{
    if (settings.features.partialFiles)
        GTEST_SKIP() << "this rclone writes under a temporary name and clears it itself";
    FerrowTest::ServedSftp& sftp = servedWithFilm(u"served/Backup"_s);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    const QString served = data(u"served/Backup/film.bin"_s);
    const JobPlan plan =
        onlyPlan(JobPlanner::uploads({LocalItem(data(u"up/film.bin"_s), false)},
                                     RemoteLocation(sftp.remote(), u"Backup"_s), false, {}, false));
    const struct {
        const char* wait;
        QStringList flags;
        bool held;
    } rows[] = {
        {"held until the next try", {u"--retries"_s, u"1"_s}, true},
        {"rclone trying again", {u"--retries"_s, u"3"_s, u"--retries-sleep"_s, u"60s"_s}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wait);
        journal.clear();
        QFile::remove(served);
        settings.extraFlags =
            QStringList{u"--bwlimit"_s, u"200k"_s, u"--low-level-retries"_s, u"1"_s} + row.flags;
        clock.setWall(QDateTime::currentDateTimeUtc());
        const std::unique_ptr<TransferQueue> running = queue();
        const TransferQueue::Job job = running->add({plan}).value(0);
        ASSERT_TRUE(job);
        const auto once = std::make_shared<bool>(false);
        QObject::connect(job.get(), &TransferJob::changed, job.get(), [&, raw = job.get(), once] {
            if (raw->stats().bytes < 200'000 || *once)
                return;
            *once = true;
            clock.setWall(QDateTime::currentDateTimeUtc());
            sftp.kill();
        });
        running->pump();
        ASSERT_TRUE(waitFor(
            [&] {
                return job->state().isFinished() || job->waitsToTryAgain() ||
                       (!row.held && job->connectionLost());
            },
            90s));
        ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
        ASSERT_TRUE(QFile::exists(served)) << "the cut run left nothing to take away";
        EXPECT_EQ(job->waitsToTryAgain(), row.held);
        job->stop();
        ASSERT_TRUE(waitFor([&] { return job->state().isFinished(); }, 90s));
        EXPECT_EQ(job->state(), State::stopped());
        EXPECT_EQ(job->halfLeft(), (TransferJob::HalfLeft{{u"film.bin"_s}, false}));
        const auto left = journal.named(u"transfer.half_left"_s);
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(JournalCapture::field(left.first(), u"files"_s)->toInt(), 1);
        EXPECT_TRUE(QFile::exists(served));

        ASSERT_TRUE(sftp.restart()) << sftp.failure().toStdString();
        clock.advance(TransferQueue::halfRetryFirst);
        EXPECT_TRUE(waitFor([&] { return !QFile::exists(served) && job->halfLeft().names.isEmpty(); }, 60s));
        EXPECT_EQ(journal.named(u"transfer.half_removed"_s).size(), 2) << "the failed look, then the removal";
        for (const auto& event :
             journal.named(u"transfer.half_left"_s) + journal.named(u"transfer.half_removed"_s))
            for (const auto& field : event.fields)
                EXPECT_FALSE(field.value.text().contains(u"film"_s)) << "the journal never names a file";
    }
}

FERROW_ON_BOTH_RCLONES(JobsOnRealRclone);
