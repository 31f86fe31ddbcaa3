// The application's host of web control: its answers come from the web control model while there is
// one, and the fallback answers once it is gone; folders of this computer are listed only while every
// file may be browsed, off the main thread, and each listing counts as a use of that mode.

#include "Ferrow/WebControl/AppWebHost.h"

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/StatusHost.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/Async/Clock.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"
#include "support/WebAppStand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using FerrowTest::WebAppStand;

namespace {

// The root model over a configuration where "gd" is set up (a memory remote), read by Debian's
// rclone: only a task into a remote the configuration holds, off this computer, is the page's.
struct WithRemote {
    // The remote is written to the configuration before the model is built and started. Failures
    // are only expected, not asserted, because a fatal assertion cannot return from a constructor;
    // a test goes on even when the remote never appears.
    WithRemote()
    {
        Ferrow::AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{FerrowTest::realRclone()};
        options.clock = std::make_shared<BootClock>();
        options.wallClock = std::make_shared<SystemWallClock>();
        config.addRemote(u"gd"_s, u"memory"_s);
        web.emplace(u"owner-1"_s, std::move(options),
                    QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, false}});
        runTask(web->app->start(), std::chrono::seconds(60));
        // The end of start() is not taken as proof that the remotes are known, so this waits for
        // them separately, for up to 20 seconds.
        EXPECT_TRUE(
            FerrowTest::spinUntil([&] { return !web->app->remotes().isEmpty(); }, std::chrono::seconds(20)));
    }
    // Declared before the model that reads it, so it is destroyed after it and the configuration
    // outlasts its reader.
    FerrowTest::TempRcloneConfig config;
    std::optional<WebAppStand> web;
};

// The remote's name must match the one WithRemote adds, or the task would point at a remote the
// configuration does not hold.
UploadSpec later(const QString& folder)
{
    return UploadSpec(std::nullopt, {LocalItem(folder, true)}, RemoteLocation(u"gd"_s, u"Backup"_s, false),
                      UploadOptions(), true, false);
}

TEST(AppWebHost, ListsFoldersOnlyWhileEveryFileMayBeBrowsedAndCountsEachListingAsAUse)
{
    WebAppStand web;
    AppWebHost host;
    host.setModel(&web.web());
    QTemporaryDir dir;
    // More files than one listing returns: of the 800, 500 come back as entries and the other 300
    // only as a count. The numbers are padded to three digits, so 7 gives f007.
    for (int i = 0; i < 800; ++i) {
        QFile file(dir.path() + u"/f%1"_s.arg(i, 3, 10, QChar(u'0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const WebBrowseTarget folder = WebBrowseTarget::folder(dir.path());

    // Before the mode is on, a real folder and the list of roots get the same refusal, so the
    // answer does not tell whether the folder exists.
    EXPECT_FALSE(runTask(host.browsingAllowed()));
    EXPECT_EQ(runTask(host.list(folder)), AppWebHost::refusedListing());
    EXPECT_EQ(runTask(host.list(WebBrowseTarget::roots())), AppWebHost::refusedListing());
    EXPECT_EQ(AppWebHost::refusedListing().error, u"Allow every file and folder is off on this computer"_s);

    // Both switches are needed: web control itself, and then the browsing of all files, which is
    // given the time it was turned on.
    web.settings().setWebControlOn(true);
    web.web().setAllFiles(true, web.stand.clock.wall().now());
    EXPECT_TRUE(runTask(host.browsingAllowed()));
    // Ten minutes pass so that the time of the listing differs from the time the mode was turned
    // on; otherwise the check of the last use would hold even if listing recorded nothing.
    web.stand.clock.advance(std::chrono::minutes(10));
    const WebListing listing = runTask(host.list(folder));
    EXPECT_EQ(listing.display, dir.path());
    EXPECT_EQ(listing.path, std::optional(dir.path()));
    EXPECT_EQ(listing.entries.size(), 500);
    EXPECT_EQ(listing.more, 300);
    EXPECT_EQ(listing.error, std::nullopt);
    EXPECT_EQ(web.web().allFilesLastUse(), web.stand.clock.wall().now()) << "the hour starts again";

    const WebListing roots = runTask(host.list(WebBrowseTarget::roots()));
    EXPECT_EQ(roots.display, u"This computer"_s);
    EXPECT_FALSE(roots.entries.isEmpty()) << "at least the home folder";

    // The browsing mode itself is not turned off here, so the refusal comes from web control being
    // off.
    web.settings().setWebControlOn(false);
    EXPECT_FALSE(runTask(host.browsingAllowed())) << "the mode counts only while web control is on";
}

// The first half shows real answers from a live model, the second the fallback for the same ids.
// The difference therefore comes from the model's absence and not from bad input.
TEST(AppWebHost, ForwardsToTheModelAndAnswersAsOffOnceTheModelIsGone)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    WithRemote withRemote;
    WebAppStand& web = *withRemote.web;
    AppWebHost host;
    host.setModel(&web.web());
    const UploadTask* waiting = web.app->uploads().schedule(later(u"/x/Photos"_s), 3600.0);
    const QString id = waiting->id().toString(QUuid::WithoutBraces);
    // No value means no objection. The same id is refused as a transfer, since it belongs to a
    // scheduled task and not to a job.
    EXPECT_EQ(runTask(host.refusal(WebAction::CancelTask{id})), std::nullopt);
    EXPECT_EQ(runTask(host.refusal(WebAction::StopTransfer{id})),
              std::optional(u"That transfer is not on this computer"_s));
    EXPECT_EQ(runTask(host.snapshot()).tasks.size(), 1);

    // A second model over the same application is handed to the host and destroyed. The
    // application and its waiting task live on, and nobody tells the host: it has to notice by
    // itself that its model is gone.
    auto gone = std::make_unique<WebControlModel>(web.app.get(), std::nullopt, web.web().clocks());
    host.setModel(gone.get());
    gone.reset();
    const WebAction actions[] = {
        WebAction::StartNow{id},
        WebAction::CancelTask{id},
        WebAction::StopTransfer{id},
        WebAction::ScheduleUpload{u"/x/Photos"_s, u"gd"_s, u""_s, 0},
        WebAction::ScheduleUploadItem{u"/x/Photos"_s, true, u"gd"_s, u""_s, 0},
        WebAction::RunAgain{id, 0},
    };
    // Cancelling this task was allowed a moment ago, so the refusal cannot be about the id.
    // Performing must decline as well, because a caller may not have asked for the refusal first.
    for (const WebAction& action : actions) {
        EXPECT_EQ(runTask(host.refusal(action)),
                  std::optional(u"Remote control is off or this computer is not paired"_s));
        EXPECT_FALSE(runTask(host.perform(action)));
    }
    EXPECT_EQ(runTask(host.webUploadsWaiting()), 0);
    const WebSnapshot empty = runTask(host.snapshot());
    EXPECT_EQ(empty, WebControlModel::emptySnapshot());
    EXPECT_EQ(empty.rcloneVersion, u"none"_s);
    EXPECT_FALSE(runTask(host.browsingAllowed()));
    EXPECT_EQ(runTask(host.list(WebBrowseTarget::roots())), AppWebHost::refusedListing());
    // Start and cancel both named this task, so either of them slipping through would have moved
    // it out of scheduled.
    EXPECT_EQ(waiting->state().is, UploadTask::State::Case::scheduled) << "nothing was done";
}

TEST(AppWebHost, SnapshotsReadWhatTheStatusPanelsClearFinishedLeftOfARunningTasksJobs)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    WithRemote withRemote;
    WebAppStand& web = *withRemote.web;
    AppWebHost host;
    host.setModel(&web.web());
    TransferQueue& queue = web.app->queue();
    // Held before the jobs are added, so that they can be stopped without first being let run.
    queue.setHeld(true);
    JobPlan pass;
    pass.id = QUuid::createUuid();
    pass.kind = JobPlan::Kind::upload;
    pass.title = u"Shoot"_s;
    pass.source = u"/home/ann/Shoot"_s;
    pass.destination = u"gd:Backups/Shoot"_s;
    pass.arguments = {u"copy"_s, pass.source, pass.destination};
    // A copy with its own id that is given to no task, so the queue holds one job a task shares
    // and one it does not.
    JobPlan other = pass;
    other.id = QUuid::createUuid();
    const QList<TransferQueue::Job> jobs = queue.add({pass, other}, true);
    ASSERT_EQ(jobs.size(), 2);
    // Clearing takes only ended jobs, so both are stopped first.
    for (const TransferQueue::Job& job : jobs)
        job->stop();
    UploadTask::Sample running;
    running.state = UploadTask::State::uploading(1);
    // The task keeps its own hold on the first job, which must stay readable after the queue has
    // dropped it.
    running.jobs = {jobs.first()};
    UploadTask::Sample ended;
    ended.state = UploadTask::State::finished();
    web.app->uploads().addSamples(
        {UploadTask::sample(later(u"/home/ann/Shoot"_s), running, web.stand.clock.wall()),
         UploadTask::sample(later(u"/home/ann/Old"_s), ended, web.stand.clock.wall())});
    ASSERT_EQ(runTask(host.snapshot()).tasks.size(), 2);

    ViewEnv env;
    env.reduceMotion = true;
    StatusPanel panel(env, web.app->statusHost());
    panel.clearButton()->click();
    // And the queue's own clearing, which lets go of the running task's pass job too.
    queue.clearFinished();
    // Objects given to deleteLater are destroyed only when this event is delivered. Delivering it
    // now makes the snapshot below run after the deletions, where a pointer left behind would
    // show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(queue.jobs().isEmpty());

    const WebSnapshot after = runTask(host.snapshot());
    // Asserted, since the lines below read the first task. The one that stays is the running task,
    // whose state keeps it from being cleared although its job was stopped.
    ASSERT_EQ(after.tasks.size(), 1) << "the ended task went";
    EXPECT_EQ(after.tasks.first().state, u"uploading"_s);
    EXPECT_EQ(after.tasks.first().message, std::nullopt) << "its pass job read whole: no hold";
    EXPECT_TRUE(after.transfers.isEmpty());
}

} // namespace
