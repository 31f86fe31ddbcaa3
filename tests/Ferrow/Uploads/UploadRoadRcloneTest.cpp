// Upload tasks on the machine's real rclone programs, through the real queue, into a local remote and
// a remote served over SFTP on 127.0.0.1, with the manual clock moving the waits along: the whole
// road of an upload at once, a file written while a pass runs, a configuration file that goes away,
// and a remote taken out of the configuration.
#include "Ferrow/Uploads/TaskLanding.h"
#include "Ferrow/Uploads/UploadRunner.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"
#include "support/UploadTestHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using namespace std::chrono_literals;
using Ferrow::UploadRunner;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using FerrowTest::JournalCapture;
using Case = UploadTask::State::Case;
using FerrowTest::read;
using FerrowTest::write;

namespace {

// Fixture that joins a real rclone, a configuration with a local and a served remote, the transfer
// queue, the task centre with its runner, and the landing step. A test schedules a task with
// schedule(), or builds one by hand and launches it, then calls drive() to turn the event loop
// until the task ends. It reads the result from the task and, through landed(), from the disk.
class Road : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp(), so it has to
        // be asked about here before anything is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The rclone processes inherit this environment, so their cache stays in the test's own
        // folder.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        // The XDG specification wants a runtime folder that only its owner can enter, hence the
        // mode 0700 set just before.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The program under test is asked for its version first, because the features in the
        // settings follow from it and a test below expects different results with and without one
        // of them.
        const auto install = FerrowTest::runTask(
            RcloneLocator::probe(program(), RcloneLocator::probeLimit, RcloneInstall::Origin::found));
        ASSERT_TRUE(install.has_value());
        settings.executable = install->url;
        settings.configPath = config.configPath();
        settings.features = RcloneFeatures::of(install->version);

        ASSERT_TRUE(QDir().mkpath(served()));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, served(), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();

        // Both of the queue's clocks are the manual one, so its time moves only when a test
        // advances it.
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        // Reads the settings member at each call, so the queue picks up changed flags by itself.
        // The host holds a service built earlier and needs useSettings() for that.
        queue->serviceProvider = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
        host.queue = queue.get();
        host.listed = {{u"local"_s, u"local"_s, std::nullopt}, {u"sftp"_s, u"sftp"_s, std::nullopt}};
        useSettings();
        center.setHost(&host);
        runner = UploadRunner::install(center, clock);
        Ferrow::TaskLanding::Needs needs;
        needs.service = [this] { return host.service(); };
        needs.type = [this](const RemoteLocation& at) { return center.type(at); };
        needs.reportsFolder = config.folder() + u"/Reports"_s;
        landing = std::make_unique<Ferrow::TaskLanding>(std::move(needs));
        // Only the landing step is set here; the other steps stay as install() left them, so
        // passes run through the real queue.
        runner->steps.land = [this](UploadTask& task, bool resuming, CancelToken token) {
            return landing->land(task, resuming, std::move(token));
        };

        // 11 bytes here and 19 in the subfolder: a whole upload of the folder is 2 files and 30
        // bytes, numbers the tests below count on.
        write(shoot() + u"/a.mov"_s, "frames of a");
        write(shoot() + u"/Day 2/b.mov"_s, "frames of b, longer");
    }
    void TearDown() override
    {
        // The order matters: the runs end first, then the queue's jobs, and the server goes after
        // the queue so that no job loses its remote while it is being stopped.
        center.drain();
        // TearDown() also runs after a SetUp() that skipped or failed early, when there may be no
        // queue yet.
        if (queue) {
            queue->stopAll();
            FerrowTest::spinUntil([&] { return queue->runningCount() == 0 && queue->tasksPending() == 0; });
        }
        // The host points at the queue, so the centre lets go of the host before the queue is
        // destroyed.
        center.setHost(nullptr);
        queue.reset();
        sftp.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The settings changed: the service the runner and the queue use follows.
    void useSettings() { host.rclone = RcloneService(settings); }

    QString shoot() const { return config.dataFolder() + u"/up/Shoot"_s; }
    QString served() const { return config.dataFolder() + u"/served"_s; }
    QString localDestination() const { return config.dataFolder() + u"/remote"_s; }
    RemoteLocation destination(bool overSftp) const
    {
        // The SFTP path is relative to the served folder, while the local remote takes an absolute
        // path. landed() relies on both ending in Backup.
        return overSftp ? RemoteLocation(sftp->remote(), u"Backup"_s)
                        : RemoteLocation(u"local"_s, localDestination() + u"/Backup"_s);
    }
    // Where a file landed, read on this computer.
    QString landed(bool overSftp, const QString& relative) const
    {
        // For "Shoot/a.mov" this gives served/Backup/Shoot/a.mov over SFTP and
        // remote/Backup/Shoot/a.mov otherwise, both under the data folder.
        return (overSftp ? served() : localDestination()) + u"/Backup/"_s + relative;
    }

    UploadTask* schedule(const RemoteLocation& into, UploadOptions options = {})
    {
        UploadSpec spec;
        spec.name = u"Shoot"_s;
        spec.items = {LocalItem(shoot(), true)};
        spec.destination = into;
        spec.options = options;
        // No start time is given, so the task is launched at once.
        return center.schedule(spec, std::nullopt);
    }

    // Drives the event loop, and the manual clock through the waits for quiet and for a settle time,
    // until the task has ended; `during` is called on every turn.
    bool drive(UploadTask* task, const std::function<void()>& during = {})
    {
        // Real time, unlike the waits: rclone runs in real time, and a task that hangs must end
        // the loop after 60 s with false rather than block the test.
        QElapsedTimer timer;
        timer.start();
        while (!task->state().isEnded() && timer.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Noted before the clock moves, so a wait that only the clock can end is seen at least
            // once. A state that comes and goes within one processEvents() call is missed.
            seen.insert(task->state().is);
            if (during)
                during();
            // The clock stands still in other states, waitingConfig included, so a test that holds
            // a task there has to advance it by itself. A wait of 60 s takes about 60 turns.
            if (task->state().is == Case::waitingQuiet || task->state().is == Case::settling)
                clock.advance(1s);
        }
        return task->state().isEnded();
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    RcloneSettings settings;
    ManualClock clock;
    JournalCapture journal;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    std::unique_ptr<TransferQueue> queue;
    FerrowTest::UploadTestHost host;
    // Declared after the clock, the queue and the host, and so destroyed before them; it is built
    // on the clock's wall time.
    UploadTaskCenter center{clock.wall()};
    std::shared_ptr<UploadRunner> runner;
    std::unique_ptr<Ferrow::TaskLanding> landing;
    // The states drive() came across. It only adds to them, so a test that runs several tasks
    // clears the set in between.
    QSet<Case> seen;
};

} // namespace

TEST_P(Road, AnUploadAtOnceWaitsForQuietLandsSendsSettlesAndChecksAgain)
{
    for (const bool overSftp : {false, true}) {
        SCOPED_TRACE(overSftp ? "sftp" : "local");
        seen.clear();
        UploadTask* task = schedule(destination(overSftp));
        ASSERT_TRUE(drive(task));
        EXPECT_EQ(task->state(), UploadTask::State::finished());
        EXPECT_TRUE(seen.contains(Case::waitingQuiet));
        EXPECT_TRUE(seen.contains(Case::settling));
        // The first pass sends both files; the check after the settle wait sends none, which ends
        // the checks.
        ASSERT_EQ(task->summary().passes.size(), 2);
        const PassResult& first = task->summary().passes[0];
        const PassResult& check = task->summary().passes[1];
        EXPECT_EQ(first.transferred, 2);
        EXPECT_FALSE(first.incomplete);
        EXPECT_EQ(first.expected, 2);
        EXPECT_EQ(check.transferred, 0) << "the check found every file in place";
        EXPECT_EQ(task->quiet().is, QuietOutcome::Case::quiet);
        EXPECT_TRUE(task->jobs().isEmpty());
        // Until finishing gives it back, the folder keeps its temporary name.
        ASSERT_TRUE(task->landings().has_value());
        EXPECT_EQ(*task->landings(), (QList<Landing>{Landing{shoot(), u"Shoot"_s, u"Shoot STILL UPLOADING"_s,
                                                             Landing::Way::title, true}}));
        // Read from the disk rather than through rclone, so the content is checked apart from the
        // program that sent it.
        EXPECT_EQ(read(landed(overSftp, u"Shoot STILL UPLOADING/Day 2/b.mov"_s)), "frames of b, longer");
        // The journal is not cleared between the rounds: two passes for the local remote, then two
        // more for SFTP, make four.
        EXPECT_EQ(journal.named(u"upload.pass"_s).size(), overSftp ? 4u : 2u);
    }
}

TEST_P(Road, AFileWrittenDuringASlowedPassIsSentByTheNextAfterQuiet)
{
    // At 200 KiB/s these 300 KiB take about a second and a half, long enough to write another file
    // while the pass runs.
    write(shoot() + u"/big.mov"_s, QByteArray(300 * 1024, 'x'));
    settings.uploadFlags = {u"--bwlimit"_s, u"200k"_s};
    useSettings();
    UploadTask* task = schedule(destination(false));
    bool wrote = false;
    ASSERT_TRUE(drive(task, [&] {
        // Writes just once, and only when the first job has moved bytes. The job list is tested
        // for emptiness before first() is called on it.
        if (wrote || task->state().is != Case::uploading || task->jobs().isEmpty() ||
            task->jobs().first()->stats().bytes == 0)
            return;
        // Bytes are moving, so rclone has listed the folder already.
        write(shoot() + u"/late.mov"_s, "written while the pass ran");
        wrote = true;
    }));
    ASSERT_TRUE(wrote);
    EXPECT_EQ(task->state().is, Case::finished);
    // At least two, not exactly two: a pass that moved the late file may be followed by another
    // check.
    ASSERT_GE(task->summary().passes.size(), 2);
    EXPECT_TRUE(task->summary().passes[0].changedWhileRunning);
    EXPECT_GE(task->summary().passes[1].transferred, 1);
    EXPECT_EQ(read(landed(false, u"Shoot STILL UPLOADING/late.mov"_s)), "written while the pass ran");
}

TEST_P(Road, AMissingConfigurationFileHoldsTheTaskUntilItIsBackAndALostRemoteIsTriedThreeTimesMore)
{
    UploadOptions quick;
    // Without the quiet wait and the last check, the run goes straight to its pass and ends after
    // it.
    quick.waitUntilQuiet = false;
    quick.lastCheck = false;

    ASSERT_TRUE(QFile::remove(config.configPath()));
    UploadTask* held = schedule(destination(false), quick);
    // drive() would not do here: it returns only when the task has ended, and a held task does not
    // end by itself.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return held->state().is == Case::waitingConfig; }));
    EXPECT_EQ(held->state().text, u"rclone.conf is missing: "_s + config.configPath());
    clock.advance(10s);
    EXPECT_EQ(held->state().is, Case::waitingConfig);
    // Rewritten whole, the remotes of the test included.
    config.addRemote(u"spare"_s, u"memory"_s);
    // The run looks for the file again once a tick, so one tick is enough to let it go on.
    clock.advance(center.tick);
    ASSERT_TRUE(drive(held));
    EXPECT_EQ(held->state().is, Case::finished);
    EXPECT_EQ(read(landed(false, u"Shoot STILL UPLOADING/a.mov"_s)), "frames of a");

    // A pass's jobs leave the queue once the pass has summed them up: each is counted as it comes.
    QSet<QUuid> tried;
    // The signal may come many times for one job; a set of ids counts each job once.
    const QMetaObject::Connection counting = QObject::connect(&*queue, &TransferQueue::jobsChanged, [&] {
        for (const TransferQueue::Job& job : queue->jobs())
            tried.insert(job->id());
    });
    UploadTask* lost = schedule(RemoteLocation(u"gone"_s, u"Backup"_s), quick);
    ASSERT_TRUE(drive(lost));
    // The lambda refers to locals of this test, so it must not be called after they are gone.
    QObject::disconnect(counting);
    EXPECT_EQ(tried.size(), 4) << "three more tries of the same pass";
    // Four jobs ran, the first try and three more, but only the last result is recorded as a pass.
    ASSERT_EQ(lost->summary().passes.size(), 1);
    EXPECT_TRUE(lost->summary().passes[0].failed);
    EXPECT_EQ(lost->state().is, Case::failed);
    EXPECT_TRUE(lost->state().text.contains(u"didn't find section in config file"_s))
        << lost->state().text.toStdString();
}

TEST_P(Road, WhatACutOffPassSentIsKeptAsItArrivesAndCountedByTheResumedPass)
{
    UploadOptions quick;
    quick.waitUntilQuiet = false;
    quick.lastCheck = false;
    quick.report = false;
    for (const bool overSftp : {false, true}) {
        SCOPED_TRACE(overSftp ? "sftp" : "local");
        const RemoteLocation into = overSftp ? RemoteLocation(sftp->remote(), u"Cut"_s)
                                             : RemoteLocation(u"local"_s, localDestination() + u"/Cut"_s);
        qint64 keptSoFar = 0;
        // Stands in for the store: keeps the highest file count seen while the pass is under way
        // and not yet in the summary. A later save with a lower count cannot undo it.
        center.save = [&](const QList<UploadTask*>& tasks) {
            for (const UploadTask* t : tasks)
                if (t->passSoFar && t->summary().passes.isEmpty())
                    keptSoFar = std::max(keptSoFar, t->passSoFar->transferred);
        };
        UploadTask* first = schedule(into, quick);
        ASSERT_TRUE(drive(first));
        ASSERT_EQ(first->state().is, Case::finished);
        EXPECT_EQ(keptSoFar, 2) << "the store held both files before the pass was summed up";
        EXPECT_FALSE(first->passSoFar) << "an ended pass carries nothing on";

        // The same upload as a crash would leave it: both files sent, the pass not summed up.
        PassResult cutOff;
        cutOff.transferred = 2;
        // The 11 and 19 bytes of the two files written in SetUp().
        cutOff.bytes = 30;
        auto* resumed = new UploadTask(first->spec(), UploadTask::State::waitingQuiet(), clock.wall());
        resumed->setStartedAt(clock.wall().now());
        // An empty list, not an unset one: it says that the landing is settled and no folder
        // landed, as for a run without the report.
        resumed->setLandings(QList<Landing>{});
        resumed->passSoFar = cutOff;
        center.adopt({resumed});
        // The second argument marks the run as a resumed one.
        center.launch(*resumed, true);
        ASSERT_TRUE(drive(resumed));
        ASSERT_EQ(resumed->state().is, Case::finished);
        ASSERT_EQ(resumed->summary().passes.size(), 1);
        const PassResult& pass = resumed->summary().passes[0];
        // Both files are already in place, so the resumed pass has nothing to send, and the 2
        // files and 30 bytes can come only from what was carried over. Counting them as already
        // there too would make four files out of two.
        EXPECT_EQ(pass.transferred, 2) << "what the cut-off part sent counts";
        EXPECT_EQ(pass.bytes, 30);
        EXPECT_EQ(pass.alreadyThere, 0) << "and is not counted again as found in place";
        EXPECT_EQ(resumed->summary().transferred(), 2);
    }
}

TEST_P(Road, AResumedTaskRemovesThePartialFilesItsCutOffPassLeftAndNoOneElses)
{
    UploadOptions quick;
    quick.waitUntilQuiet = false;
    quick.lastCheck = false;
    quick.report = false;
    // Whether this rclone can give partial files a suffix of the caller's choice depends on its
    // version; without that, the leftovers are expected to stay.
    const bool partials = settings.features.partialSuffix;
    for (const bool overSftp : {false, true}) {
        SCOPED_TRACE(overSftp ? "sftp" : "local");
        // As a kill leaves it: the folder landed, and the cut-off pass's copies left files under its
        // plan's suffix, at the top and further down; another job's suffix is not this task's.
        const QUuid cut = QUuid::createUuid();
        // The ending comes from the plan's id, which is how the task can tell its own leftovers
        // from those of other jobs.
        const QStringList left{u"Shoot/a.mov.0123abcd"_s + PartialFiles::suffix(cut),
                               u"Shoot/Day 2/b.mov.89abcdef"_s + PartialFiles::suffix(cut)};
        const QString stranger = u"Shoot/a.mov.0123abcd"_s + PartialFiles::suffix(QUuid::createUuid());
        for (const QString& file : left + QStringList{stranger})
            write(landed(overSftp, file), "half of the frames");

        UploadSpec spec;
        spec.name = u"Shoot"_s;
        spec.items = {LocalItem(shoot(), true)};
        spec.destination = destination(overSftp);
        spec.options = quick;
        auto* resumed = new UploadTask(spec, UploadTask::State::waitingQuiet(), clock.wall());
        resumed->setStartedAt(clock.wall().now());
        // The folder landed under its own name, so the pass writes into Shoot, where the leftovers
        // lie, and not under a temporary name.
        resumed->setLandings(
            QList<Landing>{Landing{shoot(), u"Shoot"_s, u"Shoot"_s, Landing::Way::note, false}});
        // The link between the task and the leftovers: the same id made their suffix above.
        resumed->passPlans = {{cut}};
        center.adopt({resumed});
        center.launch(*resumed, true);
        ASSERT_TRUE(drive(resumed));
        ASSERT_EQ(resumed->state().is, Case::finished) << resumed->state().text.toStdString();

        for (const QString& file : left)
            EXPECT_EQ(QFileInfo::exists(landed(overSftp, file)), !partials) << file.toStdString();
        // Same file name and same middle part as one of the removed files; only the suffix
        // differs, and that must be enough to spare it.
        EXPECT_TRUE(QFileInfo::exists(landed(overSftp, stranger)));
        EXPECT_TRUE(resumed->passPlans.isEmpty());
        EXPECT_EQ(read(landed(overSftp, u"Shoot/Day 2/b.mov"_s)), "frames of b, longer");
    }
}

// TEST_P only defines the tests; they run for the parameters the suite is instantiated with.
FERROW_ON_BOTH_RCLONES(Road);
