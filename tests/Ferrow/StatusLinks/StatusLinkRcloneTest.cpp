// A status link follows a real upload task from its wait to its final record: the task runs on each
// of the machine's real rclone programs through the real queue into a local remote, and the link's
// loop writes into a stand-in cloud on a manual clock of its own, then tidies the record a day later.
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Uploads/TaskLanding.h"
#include "Ferrow/Uploads/UploadRunner.h"
#include "LinkStand.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/Spin.h"
#include "support/UploadTestHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using namespace std::chrono_literals;
using namespace Ferrow;
using namespace FerrowTest;
using Case = UploadTask::State::Case;

namespace {

class LinkRoad : public RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Slow enough that the upload is seen running.
        settings.uploadFlags = {u"--bwlimit"_s, u"200k"_s};

        queue = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        queue->serviceProvider = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
        host.queue = queue.get();
        host.listed = {{u"local"_s, u"local"_s, std::nullopt}};
        host.rclone = RcloneService(settings);
        links.center.setHost(&host);
        runner = UploadRunner::install(links.center, clock);
        TaskLanding::Needs needs;
        needs.service = [this] { return host.service(); };
        needs.type = [this](const RemoteLocation& at) { return links.center.type(at); };
        needs.reportsFolder = config.folder() + u"/Reports"_s;
        landing = std::make_unique<TaskLanding>(std::move(needs));
        runner->steps.land = [this](UploadTask& task, bool resuming, CancelToken token) {
            return landing->land(task, resuming, std::move(token));
        };

        write(shoot() + u"/a.mov"_s, QByteArray(300 * 1024, 'a'));
        write(shoot() + u"/Day 2/b.mov"_s, "frames of b");
    }
    void TearDown() override
    {
        links.model.reset();
        links.center.drain();
        if (queue) {
            queue->stopAll();
            spinUntil([&] { return queue->runningCount() == 0 && queue->tasksPending() == 0; });
        }
        links.center.setHost(nullptr);
        queue.reset();
        RcloneRuns::TearDown();
    }

    QString shoot() const { return config.dataFolder() + u"/up/Shoot"_s; }

    // One turn of both clocks: the upload's through its waits for quiet and for a settle time, the
    // links' by a second whenever their loop has ended a tick and rests.
    void turn(UploadTask* task)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (task->state().is == Case::waitingQuiet || task->state().is == Case::settling)
            clock.advance(1s);
        if (links.model->ticks() != m_ticks) {
            m_ticks = links.model->ticks();
            links.advance(1);
        }
        // The status panel's Clear finished may run at any moment; the task keeps the jobs it shows.
        queue->clearFinished();
    }
    bool driveUntil(UploadTask* task, const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 90'000)
            turn(task);
        return done();
    }

    // The words of the link's record as written, each change once.
    QStringList words() const
    {
        QStringList out;
        for (const HttpRequest& request : links.cloud.requests(FakeCloud::Route::database)) {
            if (request.method != "PUT" && request.method != "PATCH")
                continue;
            const QString word = LinkStand::body(request).value("s"_L1).toString();
            if (out.isEmpty() || out.last() != word)
                out.append(word);
        }
        return out;
    }

    ManualClock clock;
    LinkStand links;
    std::unique_ptr<TransferQueue> queue;
    UploadTestHost host;
    std::shared_ptr<UploadRunner> runner;
    std::unique_ptr<TaskLanding> landing;
    int m_ticks = -1;
};

} // namespace

TEST_P(LinkRoad, ALinkFollowsARealUploadFromItsWaitToItsFinalRecordAndIsTidiedADayLater)
{
    UploadSpec spec;
    spec.name = u"Shoot"_s;
    spec.items = {LocalItem(shoot(), true)};
    spec.destination = RemoteLocation(u"local"_s, config.dataFolder() + u"/remote/Backup"_s);
    UploadTask* task = links.center.schedule(spec, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return task->state().is == Case::waitingQuiet; }));

    StatusLinkModel& model = links.makeModel();
    ASSERT_TRUE(runTask(model.create(*task, u"for the client"_s)));
    const StoredStatusLink link = model.links().first();
    model.begin();

    // Figures move while the upload runs.
    qint64 progress = -1;
    ASSERT_TRUE(driveUntil(task, [&] {
        const QJsonObject node = links.node(*link.uid, link.id);
        if (node.value("s"_L1).toString() == u"uploading"_s && node.contains("p"_L1))
            progress = std::max<qint64>(progress, node.value("p"_L1).toInteger());
        return task->state().isEnded();
    }));
    ASSERT_EQ(task->state(), UploadTask::State::finished());
    ASSERT_TRUE(driveUntil(task, [&] { return model.links().first().finalLanded.has_value(); }));

    const QStringList seen = words();
    EXPECT_EQ(seen.first(), u"waiting"_s);
    EXPECT_TRUE(seen.contains(u"uploading"_s)) << seen.join(u' ').toStdString();
    EXPECT_TRUE(seen.contains(u"checking"_s)) << seen.join(u' ').toStdString();
    EXPECT_EQ(seen.last(), u"done"_s);
    EXPECT_GE(progress, 0);
    EXPECT_LE(progress, 1000);
    const QJsonObject final = links.node(*link.uid, link.id);
    EXPECT_EQ(final.value("s"_L1).toString(), u"done"_s);
    EXPECT_EQ(final.value("p"_L1).toInt(), 1000);
    EXPECT_EQ(final.value("nf"_L1).toInt(), 2);
    EXPECT_EQ(final.value("tf"_L1).toInt(), 2);
    EXPECT_FALSE(final.contains("sp"_L1)) << "a finished record carries no speed";
    EXPECT_TRUE(final.contains("c"_L1)) << "the creation time stays";
    const QList<JournalEvent> ended = links.journal.named(u"share.ended"_s);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(fieldOf(ended.first(), u"why"_s).text(), u"final"_s);

    // Nothing more is written for a landed link; a day later its record goes.
    const qsizetype writes = links.cloud.count(FakeCloud::Route::database);
    links.advance(86'400);
    ASSERT_TRUE(driveUntil(task, [&] { return model.links().isEmpty(); }));
    EXPECT_TRUE(links.node(*link.uid, link.id).isEmpty());
    EXPECT_EQ(links.targets("DELETE"), QStringList{link.id});
    EXPECT_EQ(links.cloud.count(FakeCloud::Route::database), writes + 1) << "only the delete";
    EXPECT_TRUE(links.stored().isEmpty());
}

FERROW_ON_BOTH_RCLONES(LinkRoad);
