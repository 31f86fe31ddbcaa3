// The file lines of a job of many files are made on a worker thread: what a look gives, once the
// worker has caught up, is exactly the job's own lines, and nothing of them stays behind a memo or a
// row that goes.

#include "Ferrow/StatusViews/FilesMemo.h"
#include "Ferrow/StatusViews/DetailFigures.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <random>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::JobPlan;
using RcloneKit::PlannedFile;
using RcloneKit::TransferFiles;
using RcloneKit::TransferJob;

namespace {

JobPlan plan(const QString& title)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::upload;
    p.title = title;
    p.source = u"/home/ann/"_s + title;
    p.destination = u"photos:Albums"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

QList<PlannedFile> plannedFiles(int count)
{
    QList<PlannedFile> planned;
    for (int i = 0; i < count; ++i)
        planned.append({u"roll %1/frame_%2.dat"_s.arg(i % 7).arg(i, 6, 10, QChar(u'0')), 200 + i % 300});
    return planned;
}

std::shared_ptr<TransferJob> runningJob(const QString& title, const QList<PlannedFile>& planned,
                                        RcloneKit::ManualClock& clock)
{
    TransferJob::Sample values;
    values.state = TransferJob::State::running();
    values.planned = planned;
    return TransferJob::sample(plan(title), values, {&clock.wall(), &clock});
}

void land(TransferJob& job, const QString& name, qint64 size)
{
    RcloneKit::LogLine landed;
    landed.level = RcloneKit::LogLevel::info;
    landed.message = u"Copied (new)"_s;
    landed.object = name;
    landed.size = size;
    job.note(landed);
}

// Every look's lines once the worker has made them; fails the test when it never does.
const TransferFiles& caughtUp(FilesMemo& memo, const TransferJob& job)
{
    memo.of(job);
    EXPECT_TRUE(FerrowTest::waitFor([&] { return !memo.making(); }));
    return memo.of(job);
}

} // namespace

// Seeded courses of a running job of 1,500 planned files: files land (now and then one outside the
// plan, or one that landed before), files move, start again and are seen with another size after
// they landed, rclone tries a landed file again, and the job ends. After every step the lines a look
// gives once the worker is done are those the job itself sorts, and the memo says each time new
// lines are there.
TEST(FilesMemo, TheLinesOfAJobOfManyFilesAreMadeOnAWorkerAndAreTheJobsOwnAtEveryStep)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](int n) { return int(random() % unsigned(n)); };
        RcloneKit::ManualClock clock;
        const QList<PlannedFile> planned = plannedFiles(1500);
        const std::shared_ptr<TransferJob> job = runningJob(u"Shoot"_s, planned, clock);
        auto memo = std::make_unique<FilesMemo>();
        int told = 0;
        memo->whenMade([&told] { ++told; });
        int next = 0;
        for (int step = 0; step < 40; ++step) {
            const int roll = below(100);
            if (roll < 50) {
                for (int i = 0, count = 1 + below(60); i < count && next < planned.size(); ++i) {
                    const int pick = below(40);
                    const QString name = pick == 0   ? u"outside %1"_s.arg(step)
                                         : pick == 1 ? planned.at(below(std::max(next, 1))).name
                                                     : planned.at(next++).name;
                    land(*job, name, 100 + below(900));
                }
            } else if (roll < 90) {
                RcloneKit::TransferStats stats;
                for (int i = 0, count = below(4); i < count; ++i) {
                    const int at = std::min<int>(next + i, int(planned.size()) - 1);
                    // Bytes grow as a file goes, but now and then it starts again.
                    const qint64 bytes = below(5) == 0 ? 0 : 10 * qint64(step + 1);
                    stats.transferring.append({planned.at(at).name, bytes, 1000, bytes / 10, 5.0, 20});
                }
                if (next > 0 && below(4) == 0) {
                    // A landed file seen again with another size.
                    const QString again = planned.at(below(next)).name;
                    stats.transferring.append({again, 1, 5000 + step, 0, 5.0, 20});
                }
                job->seeStats(stats);
            } else if (next > 0) {
                // rclone tries a file again that landed and is not on the move: its line counts the try.
                RcloneKit::LogLine retry;
                retry.level = RcloneKit::LogLevel::debug;
                retry.message = u"Received error: connection reset - low level retry 1/10"_s;
                retry.object = planned.at(below(next)).name;
                job->note(retry);
            }
            if (step == 30 && below(2) == 0) {
                // A memo made while the job is far along starts from what has landed so far.
                memo = std::make_unique<FilesMemo>();
                memo->whenMade([&told] { ++told; });
            }
            if (step == 35)
                job->stop();
            const int toldBefore = told;
            const int madeBefore = memo->made();
            const TransferFiles& lines = caughtUp(*memo, *job);
            ASSERT_EQ(lines, job->files()) << "step " << step;
            if (memo->made() > madeBefore) {
                EXPECT_GT(told, toldBefore) << "step " << step << ": new lines are told";
            }
        }
        EXPECT_TRUE(job->state().isFinished());
    }
}

// A memo, and a row's lines with it, may go while the worker still makes them: nothing is left
// holding the job's names once the worker is done, and what it made is not told to anyone.
TEST(FilesMemo, AMemoThatGoesWhileItsLinesAreMadeLeavesNothingBehind)
{
    RcloneKit::ManualClock clock;
    QList<PlannedFile> planned = plannedFiles(20'000);
    std::shared_ptr<TransferJob> job = runningJob(u"Shoot"_s, planned, clock);
    for (int i = 0; i < 5000; ++i)
        land(*job, planned.at(i).name, 300);
    bool told = false;
    {
        FilesMemo memo;
        memo.whenMade([&told] { told = true; });
        memo.of(*job);
        EXPECT_TRUE(memo.making());
    }
    {
        TaskFilesMemo memo;
        const std::shared_ptr<TransferJob> second = runningJob(u"Day 2"_s, plannedFiles(3000), clock);
        memo.whenMade([&told] { told = true; });
        memo.of({job.get(), second.get()});
    }
    job.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(told);
    EXPECT_TRUE(planned.isDetached()) << "the planned list is held";
    EXPECT_TRUE(planned.constFirst().name.isDetached()) << "a landed name is held";
    EXPECT_TRUE(planned.constLast().name.isDetached()) << "a waiting name is held";
}

// Two jobs of many files between them are merged on a worker: once it is done, the task's lines are
// the whole merge of the jobs' own, and the files on the move take their progress at every look.
TEST(TaskFilesMemo, JobsOfManyFilesAreMergedOnAWorkerIntoTheWholeMerge)
{
    RcloneKit::ManualClock clock;
    const std::shared_ptr<TransferJob> first = runningJob(u"Day 1"_s, plannedFiles(800), clock);
    const std::shared_ptr<TransferJob> second = runningJob(u"Day 2"_s, plannedFiles(700), clock);
    TaskFilesMemo memo;
    int told = 0;
    memo.whenMade([&told] { ++told; });
    const auto whole = [&] {
        return mergedFiles({{first->plan().title, first->files()}, {second->plan().title, second->files()}});
    };
    const auto settled = [&] {
        TransferFiles lines;
        EXPECT_TRUE(FerrowTest::waitFor([&] {
            QThreadPool::globalInstance()->waitForDone();
            lines = memo.of({first.get(), second.get()});
            return lines == whole();
        })) << "the merge never caught up";
        return lines;
    };
    settled();
    for (int i = 0; i < 300; ++i)
        land(*first, first->planned()->at(i).name, 300);
    RcloneKit::TransferStats stats;
    stats.transferring = {{second->planned()->at(0).name, 10, 1000, 1, 5.0, 20}};
    second->seeStats(stats);
    const TransferFiles lines = settled();
    EXPECT_EQ(lines.done.size(), 300);
    ASSERT_EQ(lines.sending.size(), 1);
    stats.transferring.first().bytes = 600;
    stats.transferring.first().percentage = 60;
    second->seeStats(stats);
    const TransferFiles ticked = memo.of({first.get(), second.get()});
    ASSERT_EQ(ticked.sending.size(), 1);
    EXPECT_EQ(ticked.sending.first().moving->percentage, 60) << "the progress of the file on the move";
    EXPECT_GE(told, 2);
}
