// The rows of an upload whose server goes away on the real rclone programs, over SFTP served on
// 127.0.0.1: while rclone tries again the job's row and its task's row say the connection is lost
// and show no stale speed or time left, no row's total grows past the file that is sent, and the
// line about the lost connection that rclone's own retry answered leaves a task that a checksum
// proved verified, not done with problems.

#include "Ferrow/App/QueueReads.h"
#include "Ferrow/StatusViews/DetailFigures.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "Ferrow/StatusViews/RowParts.h"
#include "Ferrow/StatusViews/TaskParts.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Util/Format.h"
#include "support/JobStatePrinter.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/ServedSftp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::waitFor;

namespace {

// Six megabytes that differ from page to page, so a truncated copy never matches.
QByteArray bigFile()
{
    QByteArray big(6'000'000, 'x');
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / 4096) % 26);
    return big;
}

class LostConnection : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings.transfers = 1;
        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        queue->serviceProvider = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
    }
    void TearDown() override
    {
        if (queue) {
            queue->stopAll();
            waitFor([this] { return queue->runningCount() == 0; });
            queue.reset();
        }
        RcloneRuns::TearDown();
    }

    JobLook look(const TransferJob& job) const { return JobLook::of(job, clock.wall().now(), clock.now()); }

    TaskLook taskLook(const JobLook& job) const
    {
        TaskLook task;
        task.spec.name = u"Big"_s;
        task.state = UploadTask::State::uploading(1);
        task.jobs = {job};
        return task;
    }

    mutable ManualClock clock;
    std::unique_ptr<TransferQueue> queue;
};

} // namespace

TEST_P(LostConnection, TheRowsSayItIsLostWhileRcloneTriesAgainAndTheAnsweredLineLeavesAVerifiedUpload)
{
    const QByteArray big = bigFile();
    FerrowTest::write(data(u"up/big.bin"_s), big);
    ASSERT_TRUE(QDir().mkpath(data(u"served"_s)));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    settings.extraFlags = {u"--bwlimit"_s, u"1M"_s};
    const QList<JobPlan> plans = JobPlanner::uploads(
        {LocalItem(data(u"up/big.bin"_s), false)}, RemoteLocation(sftp.remote(), u"Up"_s), false, {}, false);
    ASSERT_EQ(plans.size(), 1);
    const TransferQueue::Job job = queue->add(plans).value(0);

    // No row's total is ever more than the file, nor its share of it more than whole, in the row or in
    // the detail's figures of the job and of its task; and when the file starts over, the row says so.
    qint64 mostTotal = 0;
    bool overshot = false;
    qint64 highest = 0;
    QStringList unsaid;
    const auto watch = [&] {
        const JobLook now = look(*job);
        if (!now.isRunning())
            return;
        const TransferFiles files = job->files();
        for (const qint64 total : {now.shownTotal(), DetailFigures::forJob(now, files).figures.totalBytes,
                                   taskDetailFigures(taskLook(now), files).figures.totalBytes})
            mostTotal = std::max(mostTotal, total);
        overshot = overshot || now.shownBytes() > qint64(big.size());
        // The file on the move again, with less of it sent than before: it started over.
        const QStringList figures = RowParts::stateParts(now).figures;
        for (const CurrentTransfer& file : now.stats.transferring) {
            if (file.bytes + 100'000 < highest && !figures.join(u' ').contains(u"started over"_s))
                unsaid.append(figures.join(u", "_s));
            highest = std::max(highest, file.bytes);
        }
    };
    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            return job->stats().bytes >= 1'500'000 || job->state().isFinished();
        },
        60s));
    ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
    sftp.kill();

    // Once nothing has moved for a few seconds, whether or not rclone said the connection was lost
    // (the newest says so only after its own tries), no row and no top bar shows a speed or a time left.
    QElapsedTimer unmoved;
    unmoved.start();
    qint64 lastBytes = job->stats().bytes;
    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            if (job->stats().bytes != lastBytes) {
                lastBytes = job->stats().bytes;
                unmoved.restart();
            }
            return unmoved.elapsed() >= 4000 || job->state().isFinished();
        },
        60s));
    ASSERT_TRUE(job->isActive()) << job->state().text.toStdString();
    {
        const JobLook quiet = look(*job);
        const QString said = RowParts::stateParts(quiet).figures.join(u", "_s);
        EXPECT_FALSE(said.contains(u"left"_s)) << said.toStdString();
        if (const auto moving = RowParts::moving(quiet)) {
            EXPECT_EQ(moving->speed, u"-"_s) << "rclone said " << quiet.stats.speed << " B/s";
        }
        EXPECT_EQ(QueueReads::activeSpeed(queue->jobs()), 0.0)
            << "rclone said " << quiet.stats.speed << " B/s";
        QHash<QString, QString> cells;
        for (const DetailFigures::Cell& cell :
             DetailFigures::forJob(quiet, job->files()).cells(clock.wall().now()))
            cells.insert(cell.label, cell.value);
        EXPECT_EQ(cells.value(u"Speed"_s), u"-"_s);
        EXPECT_EQ(cells.value(u"Time left"_s), u"-"_s);
    }

    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            return job->connectionLost() || job->state().isFinished();
        },
        60s))
        << "rclone never said the connection was lost";
    ASSERT_TRUE(job->connectionLost()) << job->state().text.toStdString();
    const JobLook lost = look(*job);
    const RowParts::State row = RowParts::stateParts(lost);
    EXPECT_EQ(row.word, u"Connection lost"_s);
    ASSERT_FALSE(row.figures.isEmpty());
    EXPECT_EQ(row.figures.last(), u"trying again"_s) << row.figures.join(u", "_s).toStdString();
    EXPECT_FALSE(row.figures.join(u' ').contains(u"left"_s)) << row.figures.join(u", "_s).toStdString();
    if (const auto moving = RowParts::moving(lost)) {
        EXPECT_EQ(moving->speed, u"-"_s) << "rclone's average outlives the connection";
    }
    // Nor does the top bar's sum show it, then or a while later, while rclone still tries.
    EXPECT_EQ(QueueReads::activeSpeed(queue->jobs()), 0.0) << "rclone said " << lost.stats.speed << " B/s";
    const qint64 sentAtLoss = job->stats().bytes;
    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            return job->stats().elapsedTime >= lost.stats.elapsedTime + 3 || !job->connectionLost();
        },
        30s));
    if (job->connectionLost() && job->stats().bytes == sentAtLoss) {
        EXPECT_EQ(QueueReads::activeSpeed(queue->jobs()), 0.0)
            << "rclone said " << job->stats().speed << " B/s, "
            << job->stats().elapsedTime - lost.stats.elapsedTime << " s after the loss";
    }
    // The detail's figures say what still counts of the whole file, and neither a speed nor a time
    // left: rclone's own figures are of the moment before the loss, and its total drops the file.
    const auto cellsOf = [&](const DetailFigures& figures) {
        QHash<QString, QString> cells;
        for (const DetailFigures::Cell& cell : figures.cells(clock.wall().now()))
            cells.insert(cell.label, cell.value);
        return cells;
    };
    const QString whole = u" of "_s + Format::bytes(qint64(big.size()));
    const std::string rcloneSaid = QStringLiteral("rclone: %1 of %2 at %3 B/s")
                                       .arg(lost.stats.bytes)
                                       .arg(lost.stats.totalBytes)
                                       .arg(lost.stats.speed)
                                       .toStdString();
    for (const auto& [what, figures] :
         {std::pair{"the job", DetailFigures::forJob(lost, job->files())},
          std::pair{"the task", taskDetailFigures(taskLook(lost), job->files())}}) {
        SCOPED_TRACE(what);
        const QHash<QString, QString> cells = cellsOf(figures);
        EXPECT_EQ(cells.value(u"Speed"_s), u"-"_s) << rcloneSaid;
        EXPECT_EQ(cells.value(u"Time left"_s), u"-"_s) << rcloneSaid;
        EXPECT_EQ(cells.value(u"Finishes"_s), u"-"_s);
        EXPECT_TRUE(cells.value(u"Sent"_s).endsWith(whole))
            << cells.value(u"Sent"_s).toStdString() << "; " << rcloneSaid;
    }

    const TaskParts::State taskRow = TaskParts::stateParts(taskLook(lost), clock.wall().now());
    EXPECT_EQ(taskRow.word, u"Connection lost"_s);
    EXPECT_TRUE(taskRow.figures.contains(u"trying again"_s)) << taskRow.figures.join(u", "_s).toStdString();
    if (const auto moving = TaskParts::moving(taskLook(lost))) {
        EXPECT_EQ(moving->speed, u"-"_s);
    }

    ASSERT_TRUE(sftp.restart()) << sftp.failure().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            watch();
            return job->state().isFinished();
        },
        120s));
    ASSERT_EQ(job->state(), TransferJob::State::done()) << job->state().text.toStdString();
    EXPECT_EQ(FerrowTest::read(data(u"served/Up/big.bin"_s)), big);
    EXPECT_FALSE(overshot);
    EXPECT_LE(mostTotal, qint64(big.size())) << "rclone counts the file again when it starts it over";
    EXPECT_EQ(unsaid, QStringList()) << "the sent bytes fell with no word that the file started over";
    EXPECT_GT(job->stats().totalBytes, qint64(big.size())) << "the file started over";

    // The task this job was the pass of, once a checksum proved the file: rclone's own retry
    // answered the lost connection.
    PassResult pass;
    pass.transferred = 1;
    pass.bytes = job->stats().bytes;
    pass.landed = job->ledger().landedBytes();
    pass.problems = job->problems();
    ChecksumTally proof;
    proof.matched = 1;
    proof.hash = u"md5"_s;
    UploadTask task(UploadSpec(u"Big"_s, {LocalItem(data(u"up/big.bin"_s), false)},
                               RemoteLocation(sftp.remote(), u"Up"_s), UploadOptions()),
                    UploadTask::State::finished(), clock.wall());
    task.setSummary(UploadSummary{{pass}});
    task.setChecksum(proof);
    EXPECT_TRUE(task.isVerified()) << pass.problems.join(u" | "_s).toStdString();
    EXPECT_FALSE(task.hasProblems());
    const TaskParts::State done =
        TaskParts::stateParts(TaskLook::of(task, clock.wall().now(), clock.now(), {}), clock.wall().now());
    EXPECT_EQ(done.word, u"Verified"_s) << done.figures.join(u", "_s).toStdString();

    // What the run recovered from is told as recovered, in the row and in the report, never in the
    // words of a failure.
    const TaskLook doneLook = TaskLook::of(task, clock.wall().now(), clock.now(), {});
    EXPECT_FALSE(TaskParts::problem(doneLook));
    if (const auto line = TaskParts::verifiedLine(doneLook)) {
        EXPECT_FALSE(line->first.contains(u"Could not connect"_s)) << line->first.toStdString();
    }
    UploadReport::Facts facts;
    facts.spec = task.spec();
    facts.summary = UploadSummary{{pass}};
    facts.started = clock.wall().now();
    facts.finished = clock.wall().now();
    facts.checksum = proof;
    const QString report = UploadReport::text(facts, QTimeZone::utc());
    EXPECT_FALSE(report.contains(u"Could not connect"_s)) << report.toStdString();
    EXPECT_FALSE(report.split(u'\n').contains(u"Problems"_s)) << report.toStdString();
    EXPECT_TRUE(report.contains(u"Complete, verified by checksum"_s)) << report.toStdString();
}

FERROW_ON_BOTH_RCLONES(LostConnection);
