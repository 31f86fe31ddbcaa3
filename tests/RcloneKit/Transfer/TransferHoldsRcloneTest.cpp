// Connection holds of jobs in the queue on the real rclone programs, over SFTP served on 127.0.0.1:
// a paused server that the stuck watch gives up on, a server that is gone for good, and a port nobody
// serves, each on the manual clock.

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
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
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using Case = TransferJob::State::Case;

namespace {

using FerrowTest::waitFor;
using FerrowTest::write;

// A file that can't be opened gives an empty array, so a comparison with non-empty expected bytes
// fails there as an ordinary mismatch.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Six megabytes that differ from page to page, so a truncated copy never matches.
QByteArray bigFile()
{
    QByteArray big(6'000'000, 'x');
    // Only the first byte of each 4096-byte page changes: offset 0 holds 'a', offset 4096 holds
    // 'b', and after 26 pages the letters start over at 'a'.
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    return big;
}

// Runs real rclone processes under a queue whose holds follow a hand-moved clock. Process ends are
// waited for in real time, while hold and give-up times pass only when a test advances the clock.
class HoldsOnRealRclone : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // A skip or fatal failure in the base class only returns from the base's SetUp, so it has
        // to be checked here before anything is built on top of it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // One file at a time, so that with an order by name the tests know which files are
        // complete when the big one starts to move.
        settings.transfers = 1;
        // The holds run on the manual clock; the jobs read the files' times against this computer's.
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&wall, &clock});
        // The lambda reads the settings when it is called, not now, so the extra flags a test sets
        // before adding its job reach that job's rclone.
        queue->serviceProvider = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
        // A fixed, roomy disk keeps the free space of the computer running the tests out of the
        // results.
        queue->readDisk = [](const QString&) {
            return std::optional<DiskRoom::Disk>(
                DiskRoom::Disk{u"/"_s, u"test disk"_s, 900'000'000'000, 1'000'000'000'000});
        };
    }
    void TearDown() override
    {
        // The queue is still null when SetUp returned early. Otherwise the runs are stopped and
        // waited for before the queue goes, and the queue goes before the base class tears down
        // what its processes use.
        if (queue) {
            queue->stopAll();
            waitFor([this] { return queue->runningCount() == 0; });
            queue.reset();
        }
        RcloneRuns::TearDown();
    }

    // Queues one remote folder for download below the test's own "down" folder and returns its
    // job. The expectation on the count doesn't stop the helper, and value(0) gives a default Job
    // rather than reading past an empty list.
    TransferQueue::Job download(const QString& remote, const QString& folder)
    {
        QDir().mkpath(data(u"down"_s));
        const QList<JobPlan> plans =
            JobPlanner::downloads({RemoteItem{RemoteLocation(remote, folder), true}}, data(u"down"_s));
        EXPECT_EQ(plans.size(), 1);
        return queue->add(plans).value(0);
    }

    // True once no rclone runs, whatever the outcome: the job may be finished or held for another
    // try, so callers check its state next. False means the wait ran out.
    bool runEnded()
    {
        return waitFor([this] { return queue->runningCount() == 0; });
    }

    // Waits for the first offline line of a paused server, then moves the clock past the stuck
    // watch: rclone is stopped and the job waits again. The server is woken when it never comes to
    // an offline line.
    ::testing::AssertionResult stuckThenHeld(const TransferQueue::Job& job, pid_t server)
    {
        // A run that ends by itself also stops the wait, so a failure shows at once instead of
        // after the whole time limit. That is why the loss is checked again below.
        const bool lost =
            waitFor([&] { return job->lossSeenAt().has_value() || queue->runningCount() == 0; });
        if (!lost || !job->lossSeenAt()) {
            ::kill(server, SIGCONT);
            return ::testing::AssertionFailure() << "no offline line: " << job->state().text.toStdString();
        }
        // Ten seconds more than the watch's 600, which count from the offline line just seen.
        clock.advance(610s);
        if (!runEnded())
            return ::testing::AssertionFailure() << "the stuck watch did not end the run";
        // A held job has the plain queued state; what sets it apart is its hold reason and the
        // time it is held until.
        if (job->state() != TransferJob::State::queued())
            return ::testing::AssertionFailure() << "not held: " << job->state().text.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The queue keeps pointers to both clocks, so it is declared after them and destroyed before
    // them.
    ManualClock clock;
    SystemWallClock wall;
    JournalCapture journal;
    std::unique_ptr<TransferQueue> queue;
};

} // namespace

TEST_P(HoldsOnRealRclone, APausedServerIsGivenUpOnHeldAMinuteAndTheWakeUpFinishesTheDownload)
{
    // The newest rclone takes a quarter of a minute to call a paused server's connection lost; the
    // job's rules are the same on both, so Debian's program shows them.
    if (GetParam() == FerrowTest::RealRclone::newest)
        GTEST_SKIP() << "shown on Debian's rclone";
    write(data(u"served/Folder/a.txt"_s), "aaaa");
    write(data(u"served/Folder/b.txt"_s), "bbbbbbbb");
    const QByteArray big = bigFile();
    write(data(u"served/Folder/c-big.bin"_s), big);
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // At 2M a second the six megabytes take about three seconds, long enough to pause the server
    // in the middle. The two-second timeout makes rclone notice the silence soon, and the order by
    // name sends a.txt and b.txt before c-big.bin.
    settings.extraFlags = {u"--bwlimit"_s, u"2M"_s, u"--timeout"_s, u"2s"_s, u"--order-by"_s, u"name"_s};
    const pid_t server = static_cast<pid_t>(sftp.pid());

    // The server is paused once the two small files are in and the big one moves.
    bool paused = false;
    queue->onDownloadedBytes = [&](const TransferJob& job, qint64) {
        // The callback comes again and again. The exchange is reached only once two files are
        // complete and lets a single SIGSTOP through, so the server isn't frozen again after its
        // wake-up.
        if (job.stats().transfers >= 2 && !std::exchange(paused, true))
            ::kill(server, SIGSTOP);
    };
    const auto job = download(sftp.remote(), u"Folder"_s);

    // 600 s after the first offline line the stuck watch stops rclone and the job waits a minute.
    ASSERT_TRUE(stuckThenHeld(job, server));
    EXPECT_EQ(job->holdReason(), TransferJob::Hold::connection);
    // Exact equality works because the manual clock stands still between calls to advance.
    EXPECT_EQ(job->holdUntil(), clock.now() + 60s);
    // The small files of the ended run are carried over here, while stats() starts again with the
    // next run.
    EXPECT_EQ(job->earlierTransfers(), 2);
    const auto holds = journal.named(u"transfer.net_hold"_s);
    ASSERT_EQ(holds.size(), 1);
    // Compares the whole list of keys in order, so a field added, dropped or moved in the journal
    // event shows up here.
    EXPECT_EQ(JournalCapture::keys(holds[0]),
              (QStringList{u"id"_s, u"kind"_s, u"tries"_s, u"wait_s"_s, u"since_s"_s, u"sent"_s,
                           u"sent_before"_s, u"reached"_s, u"stuck"_s, u"net_up"_s}));
    EXPECT_TRUE(JournalCapture::field(holds[0], u"stuck"_s)->toBool());
    EXPECT_TRUE(JournalCapture::field(holds[0], u"reached"_s)->toBool());
    EXPECT_EQ(JournalCapture::field(holds[0], u"sent"_s)->toInt(), 2);
    EXPECT_EQ(JournalCapture::field(holds[0], u"wait_s"_s)->toInt(), 60);
    // With a single job in the queue, the queue's next wake-up is that job's hold.
    EXPECT_EQ(queue->wakeAt(), job->holdUntil());

    ::kill(server, SIGCONT);
    // The server is awake before the clock reaches the end of the hold, because that moment starts
    // the next try.
    clock.advance(60s);
    ASSERT_TRUE(waitFor([&] { return job->state().isFinished(); }, 60s));
    EXPECT_EQ(job->state(), TransferJob::State::done()) << job->state().text.toStdString();
    // Counts the second run alone: two files before the hold and one after it make the three of
    // the folder.
    EXPECT_EQ(job->stats().transfers, 1);
    EXPECT_EQ(job->alreadyThere(), 0) << "the small files were sent by the first run";
    EXPECT_EQ(contents(data(u"down/Folder/c-big.bin"_s)), big);
}

// Both directions run with a plan that keeps existing files. The half-written big file must be
// replaced although a file of that name exists, and the user's b.txt must not be.
TEST_P(HoldsOnRealRclone, AKeepingJobHeldMidFileSendsWhatItLeftHalfWrittenAgainAndKeepsTheUsersOwn)
{
    // From 1.63 rclone writes under a temporary name, and the newest takes a quarter of a minute to
    // call a paused server's connection lost: Debian's program shows the fault.
    if (GetParam() == FerrowTest::RealRclone::newest)
        GTEST_SKIP() << "shown on Debian's rclone";
    const QByteArray big = bigFile();
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "upload" : "download");
        // The events are counted per round, so those of the download must not remain for the
        // upload.
        journal.clear();
        const QString folder = up ? u"Up"_s : u"Down"_s;
        const QString from = up ? data(u"local/"_s + folder) : data(u"served/"_s + folder);
        const QString to = up ? data(u"served/into/"_s + folder) : data(u"down/"_s + folder);
        write(from + u"/a.txt"_s, "aaaa");
        write(from + u"/b.txt"_s, "bbbbbbbb");
        write(from + u"/c-big.bin"_s, big);
        // Four bytes against the eight of the source, so an overwritten b.txt can't pass for the
        // kept one.
        write(to + u"/b.txt"_s, "mine");
        FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
        ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
        settings.extraFlags = {u"--bwlimit"_s, u"2M"_s, u"--timeout"_s, u"2s"_s, u"--order-by"_s, u"name"_s};
        const pid_t server = static_cast<pid_t>(sftp.pid());

        // The server is paused once the big file is on its way.
        bool paused = false;
        const auto pause = [&](const TransferJob& job, qint64) {
            // The ledger may not know the file yet, hence the null check; a highest count above
            // zero means that bytes of it have moved.
            const FileRecord* moving = job.ledger().find(u"c-big.bin"_s);
            if (moving && moving->highest > 0 && !std::exchange(paused, true))
                ::kill(server, SIGSTOP);
        };
        // The upload planner takes the choice to keep existing files in its call, while the
        // download plans are turned into keeping ones one by one. The assertion after the branches
        // checks that both arrive at the same kind of plan.
        QList<JobPlan> plans;
        if (up) {
            queue->onUploadedBytes = pause;
            plans = JobPlanner::uploads({LocalItem(from, true)}, RemoteLocation(sftp.remote(), u"into"_s),
                                        true, {}, false);
        } else {
            queue->onDownloadedBytes = pause;
            QDir().mkpath(data(u"down"_s));
            for (const JobPlan& plan : JobPlanner::downloads(
                     {RemoteItem{RemoteLocation(sftp.remote(), folder), true}}, data(u"down"_s)))
                plans.append(plan.keepingExisting());
        }
        ASSERT_EQ(plans.size(), 1);
        ASSERT_TRUE(plans[0].keepsExisting);
        const auto job = queue->add(plans).value(0);
        ASSERT_TRUE(stuckThenHeld(job, server));
        ::kill(server, SIGCONT);
        // Both callbacks refer to variables of this loop round, so they are removed before the
        // round ends and before the second run reports bytes.
        queue->onUploadedBytes = nullptr;
        queue->onDownloadedBytes = nullptr;
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(to + u"/c-big.bin"_s); }))
            << "the cut-off run left the big file under its name";
        // The file has to be incomplete here, or the second run would have nothing to repair and
        // the checks below would prove nothing.
        EXPECT_LT(QFileInfo(to + u"/c-big.bin"_s).size(), big.size());

        clock.advance(60s);
        ASSERT_TRUE(waitFor([&] { return job->state().isFinished(); }, 60s));
        EXPECT_EQ(job->state(), TransferJob::State::done()) << job->state().text.toStdString();
        const QByteArray landed = contents(to + u"/c-big.bin"_s);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not six million bytes.
        EXPECT_TRUE(landed == big) << "sent again over its half: " << landed.size() << " bytes";
        EXPECT_EQ(contents(to + u"/b.txt"_s), "mine") << "the user's own file is kept";
        EXPECT_EQ(contents(to + u"/a.txt"_s), "aaaa");
        const auto resent = journal.named(u"transfer.half_written"_s);
        ASSERT_EQ(resent.size(), 1);
        EXPECT_EQ(JournalCapture::field(resent[0], u"files"_s)->toInt(), 1);
        // Over both runs a.txt and c-big.bin count once each; the cut-off try of the big file
        // isn't counted as a transfer.
        EXPECT_EQ(job->earlierTransfers() + job->stats().transfers, 2);
        EXPECT_EQ(job->alreadyThere(), 1) << "b.txt, and not the file sent again";
        const FileRecord* record = job->ledger().find(u"c-big.bin"_s);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->landedAt.has_value());
        // One try was cut off by the stuck watch and one landed.
        EXPECT_EQ(record->tries, 2);
    }
}

// Here rclone fails by itself, without the stuck watch. Since bytes had already moved, the job
// goes on being held for up to a day instead of failing after a few tries.
TEST_P(HoldsOnRealRclone, AServerKilledMidDownloadIsHeldUntilItServesAgainOrTwentyFourHoursAreOver)
{
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "served again on its port" : "gone for good");
        journal.clear();
        // A folder of its own for each round, so the second download doesn't find the first one's
        // finished file.
        const QString folder = comesBack ? u"Back"_s : u"Gone"_s;
        const QByteArray big = bigFile();
        write(data(u"served/"_s + folder + u"/big.bin"_s), big);
        FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
        ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
        // With one try at both levels rclone gives up soon after the kill, and the waiting is left
        // to the queue.
        settings.extraFlags = {u"--bwlimit"_s, u"2M"_s, u"--timeout"_s,           u"2s"_s,
                               u"--retries"_s, u"1"_s,  u"--low-level-retries"_s, u"1"_s};
        const pid_t server = static_cast<pid_t>(sftp.pid());
        bool killed = false;
        queue->onDownloadedBytes = [&](const TransferJob&, qint64) {
            if (!std::exchange(killed, true))
                ::kill(server, SIGKILL);
        };
        const auto job = download(sftp.remote(), folder);
        // Waiting for the kill as well keeps a run that ended before any byte moved from passing
        // as the cut-off one.
        ASSERT_TRUE(waitFor([&] { return killed && queue->runningCount() == 0; }, 60s));
        queue->onDownloadedBytes = nullptr;
        ASSERT_EQ(job->state(), TransferJob::State::queued()) << job->state().text.toStdString();
        EXPECT_TRUE(job->reachedFarEnd());
        EXPECT_EQ(job->holdUntil(), clock.now() + 60s);
        const auto first = journal.named(u"transfer.net_hold"_s);
        ASSERT_EQ(first.size(), 1);
        EXPECT_FALSE(JournalCapture::field(first[0], u"stuck"_s)->toBool()) << "rclone's own failure";

        if (comesBack) {
            // The server has to listen again before the clock moves, since the try starts when the
            // 60 seconds are over.
            ASSERT_TRUE(sftp.restart()) << sftp.failure().toStdString();
            clock.advance(60s);
            ASSERT_TRUE(waitFor([&] { return job->state().isFinished(); }, 60s));
            EXPECT_EQ(job->state(), TransferJob::State::done());
            EXPECT_EQ(contents(data(u"down/"_s + folder + u"/big.bin"_s)), big);
            continue;
        }
        // The holds go on while the server stays away; the try after 24 hours gives up.
        clock.advance(24h);
        ASSERT_TRUE(waitFor([&] { return job->state().isFinished(); }, 60s));
        EXPECT_EQ(job->state(), TransferJob::State::failed(NetWait::gaveUp()));
        EXPECT_EQ(journal.named(u"transfer.net_gave_up"_s).size(), 1);
    }
}

// The far end is never reached in this test, so the job gets three holds and then fails, instead
// of being held for a day.
TEST_P(HoldsOnRealRclone, APortNobodyServesIsHeldThreeTimesThenFailsWithRclonesOwnLine)
{
    write(data(u"served/Folder/a.txt"_s), "a");
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program(), u"gone"_s);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    ::kill(static_cast<pid_t>(sftp.pid()), SIGKILL);
    // Signal 0 sends nothing and only asks whether the process exists. The test for pid 0 is
    // needed because kill on pid 0 addresses the caller's own process group and would succeed.
    ASSERT_TRUE(waitFor([&] { return ::kill(static_cast<pid_t>(sftp.pid()), 0) != 0 || sftp.pid() == 0; }));
    settings.extraFlags = {u"--retries"_s, u"1"_s, u"--low-level-retries"_s, u"1"_s};
    const auto job = download(sftp.remote(), u"Folder"_s);
    // Each advance ends exactly one hold, so the four tries fall at 0, 1, 3 and 8 minutes.
    for (const auto wait : {1min, 2min, 5min}) {
        ASSERT_TRUE(runEnded());
        ASSERT_EQ(job->state(), TransferJob::State::queued()) << job->state().text.toStdString();
        EXPECT_EQ(job->holdUntil(), clock.now() + wait);
        EXPECT_FALSE(job->reachedFarEnd());
        clock.advance(wait);
    }
    ASSERT_TRUE(runEnded());
    ASSERT_EQ(job->state().is, Case::failed);
    EXPECT_NE(job->state().text, NetWait::gaveUp());
    // Fatal on purpose: constLast() below must not be called on an empty list.
    ASSERT_FALSE(job->problems().isEmpty());
    EXPECT_EQ(job->state().text, RcloneError::sentence(job->problems().constLast()));
    // The fourth failure is written as a give-up and not as another hold.
    EXPECT_EQ(journal.named(u"transfer.net_hold"_s).size(), 3);
    const auto gaveUp = journal.named(u"transfer.net_gave_up"_s);
    ASSERT_EQ(gaveUp.size(), 1);
    EXPECT_FALSE(JournalCapture::field(gaveUp[0], u"reached"_s)->toBool());
}

// Runs each test with both rclone programs; the two tests with a paused server skip themselves on
// the newest.
FERROW_ON_BOTH_RCLONES(HoldsOnRealRclone);
