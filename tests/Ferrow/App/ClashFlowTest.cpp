// The questions about files that are there already, carried out by the real rclone programs over an
// SFTP server on 127.0.0.1: a copy that kept a file of the same name asks, replaces or keeps it by the
// user's choice, its question outlives a restart, and a file the job's own cut-off run left half
// written is never kept as the user's.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::read;
using FerrowTest::runTask;
using FerrowTest::spinUntil;
using FerrowTest::write;

namespace {

void setTime(const QString& path, const QDateTime& when)
{
    const time_t seconds = static_cast<time_t>(when.toSecsSinceEpoch());
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return bytes;
}

class ClashFlow : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QDir().mkpath(served(QString()));
        QDir().mkpath(down(QString()));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, served(QString()), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
    }
    void TearDown() override
    {
        if (sftp)
            ::kill(static_cast<pid_t>(sftp->pid()), SIGCONT);
        models.clear();
        sftp.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString served(const QString& name) const { return config.dataFolder() + u"/server/"_s + name; }
    QString down(const QString& name) const { return config.dataFolder() + u"/down/"_s + name; }
    QString questionsFile() const { return m_state.filePath(u"open-questions.json"_s); }
    QString runningFile() const { return m_state.filePath(u"running-jobs.json"_s); }
    RemoteItem remoteFile(const QString& name) const
    {
        return RemoteItem{RemoteLocation(sftp->remote(), name), false};
    }

    // A launch of the application: this rclone, the state files of the test, a crash before it or not.
    AppModel& launch(bool afterCrash = false, QVariantHash values = {})
    {
        values.insert(u"configPath"_s, config.configPath());
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        options.lastRunEndedUnclean = afterCrash;
        options.runningJobs = RunningJobsStore(runningFile());
        // The waits run on the manual clock; the files' times are this computer's, and so are the
        // jobs' own times, as in a real launch.
        if (clock)
            options.clock = clock;
        auto model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(values)), std::nullopt, options);
        model->clashes().setStore(ClashQuestionStore(questionsFile()));
        model->queue().readDisk = &FerrowTest::roomyDisk;
        models.push_back(std::move(model));
        return *models.back();
    }

    AppModel& ready(QVariantHash values = {})
    {
        AppModel& model = launch(false, std::move(values));
        runTask(model.start(), 60s);
        EXPECT_EQ(model.phase(), AppModel::Phase::ready);
        return model;
    }

    // Every job of the queue has ended and no look for clashes is still under way.
    static bool settled(AppModel& model)
    {
        for (const auto& job : model.queue().jobs())
            if (job->isActive())
                return false;
        return model.tasks().running() == 0;
    }

    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    std::shared_ptr<ManualClock> clock;
    std::vector<std::unique_ptr<AppModel>> models;
    QTemporaryDir m_state;
    QTemporaryDir m_runtime;
    JournalCapture journal;
};

} // namespace

TEST_P(ClashFlow, AKeptFileIsAskedAboutAndReplacedOnTheAnswer)
{
    write(served(u"a.txt"_s), "the server's newer text");
    write(served(u"fresh.txt"_s), "only on the server");
    write(down(u"a.txt"_s), "mine");
    setTime(down(u"a.txt"_s), QDateTime::currentDateTimeUtc().addDays(-30));
    AppModel& model = ready();
    model.setShowTransfers(false);

    model.copyKeepingWhatIsThere(
        JobPlanner::downloads({remoteFile(u"a.txt"_s), remoteFile(u"fresh.txt"_s)}, down(QString())));
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    ASSERT_EQ(model.queue().jobs().size(), 1);
    EXPECT_TRUE(model.queue().jobs().first()->plan().keepsExisting);
    EXPECT_EQ(read(down(u"fresh.txt"_s)), "only on the server");
    EXPECT_EQ(read(down(u"a.txt"_s)), "mine");
    EXPECT_EQ(model.clashes().names(10), QStringList{u"a.txt"_s});
    EXPECT_TRUE(model.clashes().questions().first().smaller) << "mine is smaller than the server's";
    const auto found = journal.named(u"transfer.clash_found"_s);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(found.at(0), u"files"_s).toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(found.at(0), u"policy"_s).text(), u"ask"_s);
    EXPECT_TRUE(QFile::exists(questionsFile()));

    // After a restart the question is there again, and the answer replaces the file.
    models.clear();
    AppModel& again = ready();
    again.setShowTransfers(false);
    ASSERT_EQ(again.clashes().questions().size(), 1);
    EXPECT_EQ(again.clashes().questions().first().job, nullptr);
    again.answerClashes(true, false);
    EXPECT_FALSE(QFile::exists(questionsFile()));
    EXPECT_TRUE(again.showTransfers());
    ASSERT_EQ(again.queue().jobs().size(), 1);
    EXPECT_EQ(again.queue().jobs().first()->plan().title, u"Replace a.txt"_s);
    ASSERT_TRUE(spinUntil([&] { return settled(again); }, 60s));
    EXPECT_EQ(again.queue().jobs().first()->state().is, TransferJob::State::Case::done);
    EXPECT_EQ(read(down(u"a.txt"_s)), "the server's newer text");
    EXPECT_EQ(again.settings().whenFileExists(), ClashPolicy::ask);
    EXPECT_EQ(journal.named(u"ui.clash_answer"_s).size(), 1);

    // An upload task's question is answered by a replacing task of its own, which waits for the
    // task it came from.
    const UploadSpec spec(std::nullopt, {LocalItem(down(u"a.txt"_s), false)},
                          RemoteLocation(sftp->remote(), QString()), UploadOptions::now());
    const JobPlan upload = JobPlanner::uploads(spec.items, spec.destination, true, {}, false).value(0);
    // The task the question came from, still waiting for its time.
    const UploadSpec first(std::nullopt, {LocalItem(down(u"b.txt"_s), false)},
                           RemoteLocation(sftp->remote(), QString()), UploadOptions::now());
    const QUuid parent = again.uploads().schedule(first, 3600)->id();
    again.clashes().add({QUuid::createUuid(), upload, nullptr, {u"a.txt"_s}, spec, parent});
    again.answerClashes(true, false);
    EXPECT_TRUE(again.clashes().questions().isEmpty());
    EXPECT_FALSE(QFile::exists(questionsFile()));
    ASSERT_EQ(again.uploads().tasks().size(), 2);
    UploadTask& replacing = *again.uploads().tasks().first();
    EXPECT_EQ(replacing.spec(), spec);
    EXPECT_TRUE(replacing.replacesAll);
    EXPECT_EQ(replacing.waitingFor, parent);
    for (UploadTask* task : again.uploads().tasks())
        again.uploads().cancel(*task);
    ASSERT_TRUE(spinUntil([&] { return again.uploads().pendingCount() == 0; }, 30s));
}

TEST_P(ClashFlow, TheStandingChoiceKeepsOrReplacesWithoutAsking)
{
    write(served(u"a.txt"_s), "the server's newer text");
    write(down(u"a.txt"_s), "mine");
    setTime(down(u"a.txt"_s), QDateTime::currentDateTimeUtc().addDays(-30));
    AppModel& model = ready();
    const auto plans = JobPlanner::downloads({remoteFile(u"a.txt"_s)}, down(QString()));

    // A copy that fails is left alone: no dry run, no event.
    model.copyKeepingWhatIsThere(JobPlanner::downloads(
        {RemoteItem{RemoteLocation(sftp->remote(), u"nothing"_s), true}}, down(QString())));
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(model.queue().jobs().last()->state().is, TransferJob::State::Case::failed);
    EXPECT_TRUE(journal.named(u"transfer.clash_found"_s).isEmpty());
    EXPECT_TRUE(journal.named(u"transfer.clash_check_failed"_s).isEmpty());

    // Keep: the file stays and counts as kept; nothing waits on the desk.
    model.settings().setWhenFileExists(ClashPolicy::keep);
    model.copyKeepingWhatIsThere(plans);
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(model.queue().jobs().last()->kept(), 1);
    EXPECT_EQ(model.clashes().count(), 0);
    EXPECT_EQ(read(down(u"a.txt"_s)), "mine");

    // Ask, then keep and remember: the job's kept count rises and the choice becomes keep.
    model.settings().setWhenFileExists(ClashPolicy::ask);
    model.copyKeepingWhatIsThere(plans);
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    ASSERT_EQ(model.clashes().count(), 1);
    const auto asked = model.clashes().questions().first().job;
    model.answerClashes(false, true);
    EXPECT_EQ(asked->kept(), 1);
    EXPECT_EQ(model.settings().whenFileExists(), ClashPolicy::keep);
    EXPECT_EQ(read(down(u"a.txt"_s)), "mine");

    // Replace: the plan runs as it is, overwriting, and no dry run follows.
    model.settings().setWhenFileExists(ClashPolicy::replace);
    journal.clear();
    model.copyKeepingWhatIsThere(plans);
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_FALSE(model.queue().jobs().last()->plan().keepsExisting);
    EXPECT_EQ(read(down(u"a.txt"_s)), "the server's newer text");
    for (const auto& event : journal.named(u"rclone.cmd"_s))
        EXPECT_FALSE(FerrowTest::fieldOf(event, u"args"_s).list().contains(u"--dry-run"_s));
    EXPECT_TRUE(journal.named(u"transfer.clash_found"_s).isEmpty());
}

// rclone counts a check for each file it found in place: a copy that found none kept none, and no dry
// run follows it. One that found a file looks, and asks only about a file that differs.
TEST_P(ClashFlow, OnlyACopyThatFoundFilesInPlaceLooksForClashes)
{
    write(served(u"new.txt"_s), "new");
    write(served(u"same.txt"_s), "same");
    AppModel& model = ready();
    const auto dryRuns = [&] {
        int runs = 0;
        for (const auto& event : journal.named(u"rclone.cmd"_s))
            runs += FerrowTest::fieldOf(event, u"args"_s).list().contains(u"--dry-run"_s) ? 1 : 0;
        return runs;
    };
    model.copyKeepingWhatIsThere(JobPlanner::downloads({remoteFile(u"new.txt"_s)}, down(QString())));
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(model.queue().jobs().last()->state().is, TransferJob::State::Case::done);
    EXPECT_EQ(dryRuns(), 0);

    write(down(u"same.txt"_s), "same");
    const QDateTime once(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    setTime(served(u"same.txt"_s), once);
    setTime(down(u"same.txt"_s), once);
    model.copyKeepingWhatIsThere(
        JobPlanner::downloads({remoteFile(u"new.txt"_s), remoteFile(u"same.txt"_s)}, down(QString())));
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(dryRuns(), 1);
    EXPECT_EQ(model.clashes().count(), 0);
}

TEST_P(ClashFlow, ADryRunAgainstADeadServerIsJournaled)
{
    write(served(u"a.txt"_s), "the server's newer text");
    write(down(u"a.txt"_s), "mine");
    // rclone is told to give up on the dead server at once.
    AppModel& model = ready({{u"rcloneOptions"_s, u"--low-level-retries 1 --retries 1"_s}});
    model.copyKeepingWhatIsThere(JobPlanner::downloads({remoteFile(u"a.txt"_s)}, down(QString())));
    ASSERT_EQ(model.queue().jobs().size(), 1);
    const auto job = model.queue().jobs().first();
    // The server dies the moment the copy ends, before the look that follows it.
    QObject::connect(job.get(), &TransferJob::changed, job.get(), [&, pid = sftp->pid()] {
        if (job->state().isFinished())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(job->state().is, TransferJob::State::Case::done);
    const auto failed = journal.named(u"transfer.clash_check_failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(failed.at(0), u"id"_s).uuid(), job->id());
    EXPECT_FALSE(FerrowTest::fieldOf(failed.at(0), u"cause"_s).text().isEmpty());
    EXPECT_EQ(model.clashes().count(), 0);
    EXPECT_EQ(job->kept(), 0);
}

// Before rclone wrote under temporary names, a download cut off mid-file left its truncated file under
// the real name; the keeping run after the restart must send it again, while the user's own older
// file of the same folder stays. The names the cut-off run began are saved with it and sent again
// first; when the crash came before they were saved, a file changed while that run ran and smaller
// than its source is taken for its own.
TEST_P(ClashFlow, AFileCutOffByACrashIsNotKeptAfterTheRestart)
{
    const bool halfFiles = !RcloneFeatures::of(version()).partialFiles;
    const QByteArray big = randomBytes(1'000'000);
    write(served(u"big.bin"_s), big);
    write(served(u"mine.txt"_s), "the server's newer text");
    const auto plans =
        JobPlanner::downloads({remoteFile(u"big.bin"_s), remoteFile(u"mine.txt"_s)}, down(QString()));

    for (const bool namesSaved : {true, false}) {
        SCOPED_TRACE(namesSaved ? "the names it began were saved" : "the crash came before they were saved");
        QString leftover;
        QFile::remove(down(u"big.bin"_s));
        write(down(u"mine.txt"_s), "mine");
        setTime(down(u"mine.txt"_s), QDateTime::currentDateTimeUtc().addDays(-30));
        journal.clear();
        // A slowed copy, cut off by a crash of the whole application: what its running-jobs file held.
        {
            AppModel& first =
                ready({{u"downloadOptions"_s, u"--bwlimit 100k"_s}, {u"whenFileExists"_s, u"keep"_s}});
            first.copyKeepingWhatIsThere(plans);
            ASSERT_EQ(first.queue().jobs().size(), 1);
            const auto job = first.queue().jobs().first();
            ASSERT_TRUE(spinUntil(
                [&] {
                    return !job->isActive() ||
                           (job->stats().bytes > 100'000 && read(runningFile()).contains("inFlight"));
                },
                30s));
            ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
            QByteArray crashed = read(runningFile());
            auto saved = RunningJobsStore::decode(crashed);
            ASSERT_TRUE(std::holds_alternative<QList<SavedJob>>(saved));
            QList<SavedJob>& jobs = std::get<QList<SavedJob>>(saved);
            ASSERT_EQ(jobs.size(), 1);
            EXPECT_EQ(jobs[0].inFlight, QStringList{u"big.bin"_s});
            if (!namesSaved) {
                jobs[0].inFlight.clear();
                crashed = RunningJobsStore::encode(jobs);
            }
            ::kill(static_cast<pid_t>(job->processId()), SIGKILL);
            ASSERT_TRUE(spinUntil([&] { return !job->isActive(); }, 30s));
            models.clear();
            write(runningFile(), crashed);
            // What the crash left, which the application had no time to clear: the truncated file
            // under its own name, or rclone's partial file with the job's suffix.
            leftover = halfFiles ? down(u"big.bin"_s)
                                 : down(u"big.bin.0f1e2d3c"_s) + PartialFiles::suffix(jobs[0].plan.id);
            write(leftover, big.left(200'000));
        }

        AppModel& restarted = launch(true, {{u"whenFileExists"_s, u"keep"_s}});
        runTask(restarted.start(), 60s);
        ASSERT_TRUE(
            spinUntil([&] { return !restarted.queue().jobs().isEmpty() && settled(restarted); }, 60s));
        EXPECT_EQ(read(down(u"big.bin"_s)), big);
        EXPECT_EQ(read(down(u"mine.txt"_s)), "mine");
        EXPECT_EQ(QFileInfo::exists(leftover), halfFiles) << "the partial file the kill left";
        EXPECT_EQ(restarted.queue().jobs().first()->kept(), 1);
        const auto own = journal.named(u"transfer.half_written"_s);
        const auto cut = journal.named(u"transfer.clash_half_written"_s);
        EXPECT_EQ(own.size(), halfFiles && namesSaved ? 1 : 0);
        ASSERT_EQ(cut.size(), halfFiles && !namesSaved ? 1 : 0);
        if (halfFiles && !namesSaved) {
            EXPECT_EQ(FerrowTest::fieldOf(cut.at(0), u"files"_s).toInt(), 1);
            EXPECT_EQ(restarted.queue().jobs().last()->plan().title, u"Replace big.bin"_s);
        }
        models.clear();
    }
}

// A file of the same name changed at or after the job began (a camera's clock ahead, a file saved
// meanwhile) that the job never began is the user's: the user's choice holds, with or without temporary
// names.
TEST_P(ClashFlow, AFileChangedAfterTheStartIsTheUsersUnlessTheJobBeganIt)
{
    write(served(u"a.txt"_s), "the server's newer text");
    write(down(u"a.txt"_s), "mine, changed later, and longer");
    setTime(down(u"a.txt"_s), QDateTime::currentDateTimeUtc().addSecs(3600));
    AppModel& model = ready();
    model.copyKeepingWhatIsThere(JobPlanner::downloads({remoteFile(u"a.txt"_s)}, down(QString())));
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_TRUE(journal.named(u"transfer.clash_half_written"_s).isEmpty());
    ASSERT_EQ(model.clashes().count(), 1);
    EXPECT_FALSE(model.clashes().questions().first().smaller);
    EXPECT_EQ(read(down(u"a.txt"_s)), "mine, changed later, and longer");
}

// A copy stopped mid-file leaves nothing the next keeping copy would keep as the user's: below 1.63 a
// download's truncated file is removed as it ends, and an upload's is remembered and replaced unasked.
TEST_P(ClashFlow, AStoppedCopyLeavesNothingTheNextKeepingCopyKeeps)
{
    const QByteArray big = randomBytes(600'000);
    write(served(u"big.bin"_s), big);
    write(down(u"up/big.bin"_s), big);
    AppModel& model = ready({{u"rcloneOptions"_s, u"--bwlimit 100k"_s}});
    model.setShowTransfers(false);
    const auto stopMidFile = [&](const QList<JobPlan>& plans) {
        model.copyKeepingWhatIsThere(plans);
        const auto job = model.queue().jobs().last();
        EXPECT_TRUE(spinUntil([&] { return !job->isActive() || job->stats().bytes > 100'000; }, 30s));
        EXPECT_TRUE(job->isActive()) << job->state().text.toStdString();
        job->stop();
        EXPECT_TRUE(spinUntil([&] { return settled(model); }, 60s));
        EXPECT_EQ(job->state().is, TransferJob::State::Case::stopped);
    };
    const QList<JobPlan> download = JobPlanner::downloads({remoteFile(u"big.bin"_s)}, down(QString()));
    stopMidFile(download);
    EXPECT_FALSE(QFileInfo::exists(down(u"big.bin"_s))) << "a truncated download under its own name";
    const QList<JobPlan> upload = JobPlanner::uploads(
        {LocalItem(down(u"up/big.bin"_s), false)}, RemoteLocation(sftp->remote(), u"in"_s), false, {}, false);
    QDir().mkpath(served(u"in"_s));
    stopMidFile(upload);

    model.copyKeepingWhatIsThere(download);
    model.copyKeepingWhatIsThere(upload);
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 90s));
    EXPECT_EQ(read(down(u"big.bin"_s)), big);
    EXPECT_EQ(read(served(u"in/big.bin"_s)), big);
    EXPECT_EQ(model.clashes().count(), 0) << "Ferrow asked about its own truncated file";
}

// A stopped upload's name makes no other file its own. Where the stop took its truncated file away,
// nothing is kept of it; a file someone writes there later, also across relaunches, is the user's and
// asked about. A record an older version kept (when the upload began, and nothing else) proves no file
// the upload's own either.
TEST_P(ClashFlow, AFileWrittenWhereAStoppedUploadWasIsAskedAbout)
{
    const QByteArray big = randomBytes(600'000);
    write(down(u"up/film.bin"_s), big);
    QDir().mkpath(served(u"inner"_s));
    const QByteArray theirs = "someone else's film.bin, 36 bytes!!";
    const QList<JobPlan> upload =
        JobPlanner::uploads({LocalItem(down(u"up/film.bin"_s), false)},
                            RemoteLocation(sftp->remote(), u"inner"_s), false, {}, false);
    const QString halfUploads = m_state.filePath(QLatin1StringView(TransferQueue::halfUploadsName));
    const auto uploadAgain = [&](AppModel& model) {
        journal.clear();
        model.copyKeepingWhatIsThere(upload);
        ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
        EXPECT_EQ(model.clashes().names(10), QStringList{u"film.bin"_s})
            << "no question about the other file";
        EXPECT_TRUE(journal.named(u"transfer.clash_half_written"_s).isEmpty());
        EXPECT_EQ(read(served(u"inner/film.bin"_s)), theirs);
        model.answerClashes(false, false);
    };

    {
        AppModel& model = ready({{u"rcloneOptions"_s, u"--bwlimit 100k"_s}});
        model.setShowTransfers(false);
        model.copyKeepingWhatIsThere(upload);
        const auto job = model.queue().jobs().last();
        ASSERT_TRUE(spinUntil([&] { return !job->isActive() || job->stats().bytes > 100'000; }, 30s));
        ASSERT_TRUE(job->isActive()) << job->state().word().toStdString() << " "
                                     << job->state().text.toStdString() << " "
                                     << job->plan().title.toStdString();
        job->stop();
        ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s)) << job->state().word().toStdString();
        EXPECT_EQ(job->state().is, TransferJob::State::Case::stopped);
        EXPECT_FALSE(QFileInfo::exists(served(u"inner/film.bin"_s))) << "the stop left its truncated file";
        EXPECT_FALSE(QFileInfo::exists(halfUploads)) << "what the stop removed is kept as its own";
        models.clear();
    }
    write(served(u"inner/film.bin"_s), theirs);
    models.clear();
    ready();
    models.clear();
    uploadAgain(ready());
    models.clear();

    // The record of an older version: the time the upload began, before the other file was written.
    write(halfUploads,
          QJsonDocument(
              QJsonObject{{nameUnder(RemoteLocation(sftp->remote(), u"inner"_s).argument(), u"film.bin"_s),
                           QDateTime::currentDateTimeUtc().addSecs(-600).toString(Qt::ISODateWithMs)}})
              .toJson());
    uploadAgain(ready());
}

// A keeping download stopped by the stuck watch and held for the connection: its next run first sends
// the truncated file again, so the look after it finds nothing of the job's own to replace.
TEST_P(ClashFlow, AHeldDownloadDoesNotKeepItsOwnTruncatedFile)
{
    if (RcloneFeatures::of(version()).partialFiles)
        GTEST_SKIP() << "rclone of this version writes under temporary names";
    QByteArray big(6'000'000, 'x');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    write(served(u"Folder/a.txt"_s), "aaaa");
    write(served(u"Folder/b.txt"_s), "bbbbbbbb");
    write(served(u"Folder/c-big.bin"_s), big);
    write(served(u"Folder/mine.txt"_s), "the server's newer text");
    write(down(u"Folder/mine.txt"_s), "mine");
    setTime(down(u"Folder/mine.txt"_s), QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));

    clock = std::make_shared<ManualClock>();
    AppModel& model = ready({{u"rcloneOptions"_s, u"--bwlimit 2M --timeout 2s --order-by name"_s},
                             {u"transfers"_s, 1},
                             {u"whenFileExists"_s, u"keep"_s}});
    const pid_t server = static_cast<pid_t>(sftp->pid());
    model.copyKeepingWhatIsThere(JobPlanner::downloads(
        {RemoteItem{RemoteLocation(sftp->remote(), u"Folder"_s), true}}, down(QString())));
    ASSERT_EQ(model.queue().jobs().size(), 1);
    const auto job = model.queue().jobs().first();
    ASSERT_TRUE(spinUntil([&] { return job->stats().transfers >= 2 || !job->isActive(); }, 30s));
    ::kill(server, SIGSTOP);
    const bool lost = spinUntil([&] { return job->lossSeenAt().has_value() || !job->isActive(); }, 60s);
    if (!lost || !job->lossSeenAt())
        ::kill(server, SIGCONT);
    ASSERT_TRUE(job->lossSeenAt().has_value()) << job->state().text.toStdString();
    clock->advance(610s);
    ASSERT_TRUE(spinUntil([&] { return model.queue().runningCount() == 0; }, 30s));
    ASSERT_EQ(job->holdReason(), TransferJob::Hold::connection);
    // What the loopback socket had buffered before the pause may have carried the whole file.
    if (QFileInfo(down(u"Folder/c-big.bin"_s)).size() >= big.size()) {
        ::kill(server, SIGCONT);
        GTEST_SKIP() << "the file arrived whole before the server paused";
    }

    ::kill(server, SIGCONT);
    clock->advance(60s);
    ASSERT_TRUE(spinUntil([&] { return job->state().isFinished(); }, 60s));
    EXPECT_EQ(job->state().is, TransferJob::State::Case::done) << job->state().text.toStdString();
    ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
    EXPECT_EQ(read(down(u"Folder/c-big.bin"_s)), big);
    EXPECT_EQ(read(down(u"Folder/mine.txt"_s)), "mine");
    EXPECT_EQ(job->kept(), 1);
    EXPECT_EQ(journal.named(u"transfer.half_written"_s).size(), 1);
    EXPECT_EQ(journal.named(u"transfer.clash_half_written"_s).size(), 0);
}

// An upload whose server goes away mid-file waits for the connection. A file someone writes under its
// name meanwhile is the user's: the try after the wait keeps it and asks, by the standing choice. Where
// nobody wrote, the truncated file the cut run left is the job's own, and goes again unasked.
TEST_P(ClashFlow, AFileWrittenWhileAnUploadWaitsForTheConnectionIsAskedAboutNotReplaced)
{
    const bool halfFiles = !RcloneFeatures::of(version()).partialFiles;
    const QByteArray big = randomBytes(600'000);
    write(down(u"up/film.bin"_s), big);
    const QByteArray theirs = "someone else's film.bin, 36 bytes!!";
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "someone wrote the file during the wait" : "nobody wrote there");
        const QString folder = written ? u"theirs"_s : u"own"_s;
        QDir().mkpath(served(folder));
        journal.clear();
        clock = std::make_shared<ManualClock>();
        AppModel& model = ready({{u"rcloneOptions"_s, u"--bwlimit 100k --retries 1 --low-level-retries 1"_s},
                                 {u"whenFileExists"_s, u"ask"_s}});
        model.setShowTransfers(false);
        model.copyKeepingWhatIsThere(JobPlanner::uploads({LocalItem(down(u"up/film.bin"_s), false)},
                                                         RemoteLocation(sftp->remote(), folder), false, {},
                                                         false));
        ASSERT_EQ(model.queue().jobs().size(), 1);
        const auto job = model.queue().jobs().first();
        // The server goes away once part of the file is on its disk.
        const QString there = served(folder + u"/film.bin"_s);
        ASSERT_TRUE(spinUntil(
            [&] {
                return !job->isActive() || (job->stats().bytes > 200'000 && !halfFiles) ||
                       QFileInfo(there).size() > 0;
            },
            30s));
        ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
        sftp->kill();
        ASSERT_TRUE(spinUntil([&] { return job->waitsToTryAgain() || job->state().isFinished(); }, 60s));
        ASSERT_EQ(job->holdReason(), TransferJob::Hold::connection) << job->state().text.toStdString();
        if (halfFiles) {
            ASSERT_TRUE(QFileInfo::exists(there)) << "the cut run left its file under its name";
            EXPECT_LT(QFileInfo(there).size(), big.size());
        }
        if (written) {
            // Written a second after the job began to wait, by this computer's clock.
            const qint64 held = QDateTime::currentSecsSinceEpoch();
            ASSERT_TRUE(spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > held; }, 5s));
            write(there, theirs);
        }

        ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();
        clock->advance(60s);
        ASSERT_TRUE(spinUntil([&] { return job->state().isFinished() && settled(model); }, 60s));
        EXPECT_EQ(job->state().is, TransferJob::State::Case::done) << job->state().text.toStdString();
        EXPECT_TRUE(journal.named(u"transfer.clash_half_written"_s).isEmpty());
        const auto resent = journal.named(u"transfer.half_written"_s);
        if (written) {
            EXPECT_EQ(read(there), theirs) << "the user's file was replaced unasked";
            EXPECT_TRUE(resent.isEmpty());
            EXPECT_EQ(model.clashes().names(10), QStringList{u"film.bin"_s});
            model.answerClashes(false, false);
        } else {
            EXPECT_EQ(read(there), big);
            ASSERT_EQ(resent.size(), halfFiles ? 1 : 0);
            if (halfFiles) {
                EXPECT_EQ(FerrowTest::fieldOf(resent.at(0), u"files"_s).toInt(), 1);
            }
            EXPECT_EQ(model.clashes().count(), 0);
        }
        models.clear();
    }
}

// An upload stopped while its row says the connection was lost cannot look at what it left, and keeps a
// record of it to take away once the remote answers. That record ends when the connection went: a file
// someone wrote there after it, before the stop, is the user's and stays; the truncated file the run
// left goes.
TEST_P(ClashFlow, AFileWrittenWhileTheConnectionIsLostIsNotTakenAwayAfterTheStop)
{
    const bool halfFiles = !RcloneFeatures::of(version()).partialFiles;
    const QByteArray big = randomBytes(600'000);
    write(down(u"up/film.bin"_s), big);
    const QByteArray theirs = "someone else's film.bin, 36 bytes!!";
    const QString halfUploads = m_state.filePath(QLatin1StringView(TransferQueue::halfUploadsName));
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "someone wrote the file before the stop" : "nobody wrote there");
        const QString folder = written ? u"theirs"_s : u"own"_s;
        QDir().mkpath(served(folder));
        const QString there = served(folder + u"/film.bin"_s);
        {
            // rclone goes on trying while the server is away, and the row says so.
            AppModel& model =
                ready({{u"rcloneOptions"_s,
                        u"--bwlimit 100k --retries 100 --retries-sleep 1s --low-level-retries 1"_s}});
            model.setShowTransfers(false);
            model.copyKeepingWhatIsThere(JobPlanner::uploads({LocalItem(down(u"up/film.bin"_s), false)},
                                                             RemoteLocation(sftp->remote(), folder), false,
                                                             {}, false));
            const auto job = model.queue().jobs().last();
            ASSERT_TRUE(spinUntil(
                [&] {
                    return !job->isActive() || (job->stats().bytes > 200'000 && !halfFiles) ||
                           QFileInfo(there).size() > 0;
                },
                30s));
            ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
            sftp->kill();
            ASSERT_TRUE(spinUntil([&] { return job->connectionLost() || !job->isActive(); }, 60s));
            ASSERT_TRUE(job->connectionLost()) << job->state().text.toStdString();
            if (halfFiles) {
                ASSERT_TRUE(QFileInfo::exists(there)) << "the cut run left its file under its name";
            }
            if (written) {
                const qint64 lost = QDateTime::currentSecsSinceEpoch();
                ASSERT_TRUE(spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > lost; }, 5s));
                write(there, theirs);
            }
            job->stop();
            ASSERT_TRUE(spinUntil([&] { return settled(model); }, 60s));
            EXPECT_EQ(job->state().is, TransferJob::State::Case::stopped);
            EXPECT_EQ(QFileInfo::exists(halfUploads), halfFiles) << "what the stop could not look at";
            models.clear();
        }

        // The next launch takes away what the stop left, once the server answers.
        ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();
        ready();
        ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(halfUploads); }, 60s));
        if (written) {
            EXPECT_EQ(read(there), theirs) << "the user's file was taken away as the upload's own";
        } else {
            EXPECT_FALSE(QFileInfo::exists(there)) << "the upload's own truncated file stayed";
        }
        models.clear();
    }
}

FERROW_ON_BOTH_RCLONES(ClashFlow);
