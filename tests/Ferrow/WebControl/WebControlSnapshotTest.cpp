// The snapshot of this computer the page is shown, from a small stand-in of the root model: the
// remotes it may name, the allowed folders, the tasks in their two orders with their words, the
// transfers with their names and ages, the daily meters; and a snapshot made while the status panel
// clears what ended, with the tasks' pass jobs gone from the queue (read under the sanitizers).

#include "Ferrow/WebControl/WebControlModel.h"

#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Answers the model from public fields that the tests fill in directly, with fixed rules for what
// they do not vary. The snapshot can so be checked without accounts, a network or an rclone
// process.
class StandInApp final : public WebControlApp {
public:
    AppSettings& settings() const override { return appSettings; }
    const QList<Remote>& remotes() const override { return remoteList; }
    const QSet<QString>& hiddenRemotes() const override { return hidden; }
    // Goes by the type alone: a local remote writes to this computer's own disks, which is why it
    // is left out of the page's destinations.
    bool writesHere(const Remote& remote) const override { return remote.type == u"local"; }
    // Only the drive type has a scope here. The other remotes leave the model to find a word for
    // their kind itself.
    std::optional<QString> scope(const Remote& remote) const override
    {
        return remote.type == u"drive" ? std::optional(u"Shared drive"_s) : std::nullopt;
    }
    std::optional<AccountIdentity> accountIdentity(const Remote& remote) const override
    {
        if (remote.type != u"drive")
            return std::nullopt;
        AccountIdentity identity;
        identity.label = u"ann@example.com"_s;
        return identity;
    }
    // A name that is not in the list is returned as it is, so a place on an unknown remote still
    // has something to be called by.
    QString label(const QString& remote) const override
    {
        for (const Remote& r : remoteList)
            if (r.name == remote)
                return r.label();
        return remote;
    }
    QList<RackUnit> rackUnits() const override { return units; }
    // Figures exist only for accounts beginning with "drive:"; another account gets nullopt, which
    // stands for a meter that has nothing to show. The cap is handed back as given, and the period
    // began 60 s before the moment asked about.
    std::optional<MeterFigures> meterFigures(const QString& account, qint64 cap,
                                             const QDateTime& at) const override
    {
        if (!account.startsWith(u"drive:"))
            return std::nullopt;
        MeterFigures figures;
        figures.used = 5;
        figures.cap = cap;
        figures.downloaded = 2;
        figures.since = at.addSecs(-60);
        return figures;
    }
    const std::optional<RcloneInstall>& install() const override { return rclone; }
    UploadTaskCenter* uploadTasks() const override { return &center; }
    TransferQueue* transferQueue() const override { return &queue; }
    std::optional<QString> whyNotUpload(const QList<LocalItem>&, const RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return std::nullopt;
    }

    // Puts a task into the center directly in the wanted state, without running anything. The
    // destination is the same for all of them, Backups on gd. The end time is set afterwards on
    // the task itself, and leaving it out gives an ended task without one. The returned pointer
    // lets a test go on changing the task.
    UploadTask* add(UploadTask::State state, QList<LocalItem> items, std::optional<QDateTime> fireDate = {},
                    std::optional<QDateTime> finishedAt = {})
    {
        UploadSpec spec(std::nullopt, std::move(items), RemoteLocation(u"gd"_s, u"Backups"_s, false),
                        UploadOptions(), true, false);
        UploadTask::Sample sample;
        sample.state = std::move(state);
        sample.fireDate = fireDate;
        UploadTask* task = UploadTask::sample(spec, sample, clock.wall());
        task->setFinishedAt(finishedAt);
        center.addSamples({task});
        return task;
    }

    // Comes before the queue and the center, whose initializers take its address: members are
    // built in the order declared and destroyed in reverse, so the clock is there for as long as
    // they are. It is mutable, like the settings, queue and center, because the const overrides
    // hand out non-const access.
    mutable ManualClock clock;
    mutable AppSettings appSettings{std::make_shared<MemoryStore>()};
    QList<Remote> remoteList;
    QSet<QString> hidden;
    QList<RackUnit> units;
    std::optional<RcloneInstall> rclone;
    mutable TransferQueue queue{TransferJob::Clocks{&clock.wall(), &clock}};
    mutable UploadTaskCenter center{clock.wall()};
};

class Snapshot : public ::testing::Test {
protected:
    Snapshot()
    {
        const auto keep = std::make_shared<int>(0);
        // The model wants shared pointers, but the clock is a member of the app. These share the
        // ownership of a dummy int and only point at the clock, so the last of them to go frees
        // the int and never the clock.
        auto continuous = std::shared_ptr<ManualClock>(keep, &app.clock);
        model = std::make_unique<WebControlModel>(
            &app, std::nullopt,
            WebControlModel::Clocks{continuous, std::shared_ptr<WallClock>(keep, &app.clock.wall())});
    }
    QDateTime now() { return app.clock.wall().now(); }
    // Builds a new snapshot at the clock's present moment with each call, so a change made between
    // two calls shows in the second.
    WebSnapshot snap() { return model->makeSnapshot(now()); }
    QStringList taskNames()
    {
        QStringList out;
        for (const WebTaskInfo& task : snap().tasks)
            out.append(task.name);
        return out;
    }

    // Declared before the model, which holds its address and must therefore be destroyed first.
    StandInApp app;
    std::unique_ptr<WebControlModel> model;
};

TEST_F(Snapshot, NothingKeptGivesEmptyListsTheRcloneInUseAndTheBrowseFlag)
{
    WebSnapshot empty = snap();
    EXPECT_EQ(empty, WebControlModel::emptySnapshot()) << "no rclone: \"none\"";

    app.rclone = RcloneInstall{};
    app.rclone->version = u"1.60.1"_s;
    app.appSettings.setWebControlOn(true);
    // The setting is turned on before this, since the mode is refused while web control is off.
    model->setAllFiles(true, now());
    const WebSnapshot bare = snap();
    EXPECT_TRUE(bare.remotes.isEmpty() && bare.folders.isEmpty() && bare.tasks.isEmpty() &&
                bare.meters.isEmpty() && bare.transfers.isEmpty());
    EXPECT_EQ(bare.rcloneVersion, u"1.60.1"_s);
    EXPECT_TRUE(bare.browse);
    // The setting is changed without telling the model, so the mode itself is still on. The flag
    // is false nevertheless, because the snapshot looks at the setting as well.
    app.appSettings.setWebControlOn(false);
    EXPECT_FALSE(snap().browse) << "the mode counts only while web control is on";

    model->detach();
    EXPECT_EQ(snap(), WebControlModel::emptySnapshot()) << "no root model";
}

TEST_F(Snapshot, RemotesTheComputersOwnDisksAndHiddenOnesLeftOut)
{
    // Three cases of a description: one with space around it, which is trimmed to "Work Drive",
    // one that is missing, and one of blanks only, for which the remote's name is used.
    app.remoteList = {Remote{u"gd"_s, u"drive"_s, u"  Work Drive \n"_s}, Remote{u"disk"_s, u"local"_s, {}},
                      Remote{u"box"_s, u"sftp"_s, u"   "_s}};
    // Written straight into the settings and not through addFolder(), so the folder need not exist
    // on the machine that runs the test.
    app.appSettings.setWebFolders(
        QJsonArray{QJsonObject{{u"label"_s, u"Photos"_s}, {u"path"_s, u"/home/ann/Photos"_s}}});
    const WebSnapshot shown = snap();
    ASSERT_EQ(shown.remotes.size(), 2) << "the local disk is no destination for the page";
    EXPECT_EQ(shown.remotes[0],
              WebRemoteInfo(u"gd"_s, u"Shared drive"_s, u"ann@example.com"_s, u"Work Drive"_s));
    EXPECT_EQ(shown.remotes[1].name, u"box"_s);
    EXPECT_EQ(shown.remotes[1].kind, u"Server"_s);
    EXPECT_EQ(shown.remotes[1].account, std::nullopt);
    EXPECT_EQ(shown.remotes[1].label, u"box"_s) << "a blank description";
    EXPECT_EQ(shown.folders, (QList<WebFolderInfo>{{u"Photos"_s, u"/home/ann/Photos"_s}}));

    app.hidden = {u"gd"_s};
    EXPECT_EQ(snap().remotes.size(), 1) << "hidden while its setup runs";
    app.hidden.clear();
    EXPECT_EQ(snap().remotes.size(), 2) << "and back when unhidden";
}

TEST_F(Snapshot, TasksNotEndedByStartThenEndedNewestFirstEachWithItsWords)
{
    app.remoteList = {Remote{u"gd"_s, u"drive"_s, u"Work Drive"_s}};
    using State = UploadTask::State;
    // One start time for both scheduled tasks, so that their order can only come from the order in
    // which they were added.
    const QDateTime at = now().addSecs(3600);
    app.add(State::scheduled(), {LocalItem(u"/a/One"_s, true)}, at);
    app.add(State::failed(u"The disk was full"_s), {LocalItem(u"/a/Gone"_s, true)});
    app.add(State::scheduled(), {LocalItem(u"/a/Two"_s, true)}, at);
    app.add(State::finished(), {LocalItem(u"/a/Old"_s, true)}, std::nullopt, now().addSecs(-600));
    UploadTask* config = app.add(State::waitingConfig(u"locked"_s), {LocalItem(u"/a/f.txt"_s, false)});
    app.add(State::verifying(), {LocalItem(u"/a/x"_s, false), LocalItem(u"/a/y"_s, true)});
    app.add(State::interrupted(), {}, std::nullopt, now().addSecs(-60));
    app.add(State::overdue(), {LocalItem(u"/a/Late/"_s, true)}, now().addSecs(-30));
    // Ids are kept in upper case without braces. Marking a single task this way makes exactly one
    // of the eight count as sent from the page.
    app.appSettings.setWebUploadIDs({config->id().toString(QUuid::WithoutBraces).toUpper()});

    // The two without a start time lead, then Late, due 30 s ago, then One and Two in an hour. Of
    // the ended ones the interrupted task is 60 s old, Old is 600 s old, and Gone has no end time
    // and so closes the list, although it was added second.
    EXPECT_EQ(taskNames(), (QStringList{u"1 file"_s, u"2 items"_s, u"Late"_s, u"One"_s, u"Two"_s,
                                        u"0 items"_s, u"Old"_s, u"Gone"_s}))
        << "immediate ones first, equal starts in the center's order; no end time last";

    const QList<WebTaskInfo> tasks = snap().tasks;
    struct Row {
        QString state;
        std::optional<QString> message;
    };
    // In the order of the names above. The page gets fewer words than there are task states:
    // waiting for the configuration is told as waitingQuiet and verifying as settling. The
    // "locked" given to the first is replaced by a general sentence, while a failure passes on its
    // own text.
    const Row rows[] = {
        {u"waitingQuiet"_s, u"Waiting for rclone's configuration file"_s},
        {u"settling"_s, std::nullopt},
        {u"overdue"_s, u"Its time came while the app was closed"_s},
        {u"scheduled"_s, std::nullopt},
        {u"scheduled"_s, std::nullopt},
        {u"interrupted"_s, u"The app was closed while it ran"_s},
        {u"finished"_s, std::nullopt},
        {u"failed"_s, u"The disk was full"_s},
    };
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].state, rows[i].state) << i;
        EXPECT_EQ(tasks[i].message, rows[i].message) << i;
        EXPECT_EQ(tasks[i].files, std::nullopt) << "nothing sent is no figure, not 0";
        EXPECT_EQ(tasks[i].bytes, std::nullopt);
        EXPECT_EQ(tasks[i].to, u"Work Drive: Backups"_s);
        EXPECT_EQ(tasks[i].from, tasks[i].name);
        // The marked task is the one waiting for the configuration file, which the order puts
        // first.
        EXPECT_EQ(tasks[i].fromWeb, i == 0);
    }
    EXPECT_EQ(tasks[0].id, config->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(tasks[3].startsAt.has_value());
    EXPECT_FALSE(tasks[0].startsAt.has_value());
}

// Makes a plan with a fresh id and a fixed title. Unless a test gives its own arguments, they are
// a plain copy from source to destination.
JobPlan plan(JobPlan::Kind kind, QString source, QString destination, QStringList arguments = {})
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"Shoot"_s;
    p.source = std::move(source);
    p.destination = std::move(destination);
    // Built from the members and not from the parameters, which have been moved from by this
    // point.
    p.arguments = arguments.isEmpty() ? QStringList{u"copy"_s, p.source, p.destination} : arguments;
    return p;
}

TEST_F(Snapshot, TransfersByTheirNamesPlacesAndStatesUntilTenMinutesAfterTheyEnded)
{
    using Kind = JobPlan::Kind;
    TransferJob::Clocks clocks{&app.clock.wall(), &app.clock};
    JobPlan listed = plan(Kind::upload, u"/home/ann/Shoot"_s, u"gdrive:Backups/2024"_s);
    // With a list of files the transfer is named by their number, so twelve entries turn into "12
    // files" and the folder's name is not used.
    listed.filesFrom = QStringList(12, u"f"_s);
    TransferJob files(listed, clocks);
    // Copying to a full file name is what marks a transfer of a single file; its name is replaced
    // by "1 file".
    TransferJob single(plan(Kind::upload, u"/home/ann/a.mov"_s, u"gdrive:Backups"_s,
                            {u"copyto"_s, u"/home/ann/a.mov"_s, u"gdrive:Backups/a.mov"_s}),
                       clocks);
    TransferJob down(plan(Kind::download, u"gdrive:Shoot"_s, u"/home/ann/Downloads/"_s), clocks);
    TransferJob gone(plan(Kind::delete_, u"gdrive:Old"_s, u""_s), clocks);

    const std::optional<WebTransferInfo> a = WebControlModel::transfer(files, now());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, u"12 files"_s);
    // The local place the files come from is left blank, for the list as for the single file
    // below, so the page learns no path from it.
    EXPECT_EQ(a->from, u""_s);
    EXPECT_EQ(a->to, u"gdrive: Backups/2024"_s);
    EXPECT_EQ(a->state, u"queued"_s);
    EXPECT_EQ(a->kind, u"upload"_s);
    EXPECT_EQ(a->id, listed.id.toString(QUuid::WithoutBraces).toUpper());
    const std::optional<WebTransferInfo> b = WebControlModel::transfer(single, now());
    EXPECT_EQ(b->name, u"1 file"_s);
    EXPECT_EQ(b->from, u""_s);
    const std::optional<WebTransferInfo> c = WebControlModel::transfer(down, now());
    EXPECT_EQ(c->name, u"Shoot"_s);
    EXPECT_EQ(c->from, u"gdrive:Shoot"_s) << "a remote source keeps its form";
    // A local destination is told by its last folder only. The slash at the end of the path does
    // not turn it into an empty name.
    EXPECT_EQ(c->to, u"Downloads"_s);
    EXPECT_EQ(c->kind, u"download"_s);
    EXPECT_EQ(WebControlModel::transfer(gone, now()), std::nullopt) << "deletions are not shown";

    down.stop();
    ASSERT_EQ(down.state().is, TransferJob::State::Case::stopped);
    // A job stopped before it ever ran may or may not carry an end time, so the test notes which
    // it is and expects the matching outcome below.
    const bool ended = down.finishedAt().has_value();
    // The limit includes its last second: at 600 s the job is still told, at 601 s it is dropped
    // if it has an end time.
    app.clock.advance(std::chrono::seconds(600));
    EXPECT_EQ(WebControlModel::transfer(down, now())->state, u"stopped"_s) << "600 s after its end";
    app.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(WebControlModel::transfer(down, now()).has_value(), !ended)
        << "dropped after 600 s; a job without an end time stays";
    EXPECT_TRUE(WebControlModel::transfer(files, now()).has_value()) << "queued jobs stay";
}

// The words a job's record takes from its plan are kept from one snapshot to the next: each later
// snapshot still tells every job in the queue by its own words and its state of now, and none of a job
// that has gone, also once the words of many gone jobs have been let go.
TEST_F(Snapshot, EachSnapshotTellsTheJobsOfTheQueueAsTheyAreThen)
{
    app.remoteList = {Remote{u"gd"_s, u"drive"_s, {}}};
    // A held queue does not start its jobs, so they remain queued until the test stops them and no
    // transfer is run.
    app.queue.setHeld(true);
    // The title, the source and the destination all carry the given name, so words mixed up
    // between two jobs would show in the comparison.
    const auto added = [this](const QString& name) {
        JobPlan one = plan(JobPlan::Kind::upload, u"/home/ann/"_s + name, u"gd:Backups/"_s + name);
        one.title = name;
        return app.queue.add({one}, true).first();
    };
    // Packs each record into one string and sorts them, so the comparison covers name, place,
    // state and id together but does not depend on the order of the transfers.
    const auto told = [this] {
        QStringList out;
        for (const WebTransferInfo& record : snap().transfers)
            out.append(record.name + u' ' + record.to + u' ' + record.state + u' ' + record.id);
        out.sort();
        return out;
    };
    // The text expected for a job, put together from the job itself in the same form as told()
    // uses.
    const auto line = [](const TransferQueue::Job& job, const QString& state) {
        return job->plan().title + u" gd: Backups/"_s + job->plan().title + u' ' + state + u' ' +
               job->id().toString(QUuid::WithoutBraces).toUpper();
    };
    const auto sorted = [](QStringList lines) {
        lines.sort();
        return lines;
    };
    const TransferQueue::Job kept = added(u"Kept"_s);
    TransferQueue::Job gone = added(u"Gone"_s);
    ASSERT_EQ(told(), sorted({line(kept, u"queued"_s), line(gone, u"queued"_s)}));

    // Stopped but left in the queue, after a snapshot has already told it as queued. If the state
    // were remembered along with the words, the next snapshot would still say so.
    kept->stop();
    const QString stopped = kept->state().word();
    ASSERT_NE(stopped, u"queued"_s);
    gone->stop();
    app.queue.remove(gone);
    // Gives up the test's own hold on the job, so that it can really be destroyed and not merely
    // be missing from the queue.
    gone.reset();
    const TransferQueue::Job later = added(u"Later"_s);
    EXPECT_EQ(told(), sorted({line(later, u"queued"_s), line(kept, stopped)}))
        << "a stopped job tells its new state; a removed one is gone; a new one has its own words";

    QList<TransferQueue::Job> many;
    for (int i = 0; i < 100; ++i)
        many.append(added(u"Roll %1"_s.arg(i)));
    // The hundred new ones with Kept and Later. This snapshot also makes the model take in the
    // words of all of them before they are removed.
    ASSERT_EQ(snap().transfers.size(), 102);
    for (const TransferQueue::Job& job : many) {
        job->stop();
        app.queue.remove(job);
    }
    many.clear();
    const TransferQueue::Job last = added(u"Last"_s);
    // Hides the fixture's now() for the rest of this test. snap() is not affected, since it calls
    // the method from inside the class.
    const QStringList now = sorted({line(last, u"queued"_s), line(later, u"queued"_s), line(kept, stopped)});
    EXPECT_EQ(told(), now);
    // The snapshot before this one is the first made after the hundred jobs went, so this one
    // works from what was kept after it.
    EXPECT_EQ(told(), now) << "the same once the gone jobs' words are let go";
}

TEST_F(Snapshot, MetersOfTheUnitsWithAMeterThatHasFigures)
{
    RackUnit drive;
    drive.head = u"ann@example.com"_s;
    drive.meter = u"drive:ann@example.com"_s;
    drive.cap = 750;
    RackUnit none = drive;
    none.head = u"quiet"_s;
    none.meter = u"dropbox:quiet"_s;
    RackUnit uncapped = drive;
    uncapped.cap.reset();
    RackUnit plain;
    plain.head = u"Servers"_s;
    // One unit for each case: no meter at all, a meter with figures and a cap, a meter whose
    // account has no figures, and figures without a cap. Only the second is shown, so both a cap
    // and figures are needed.
    app.units = {plain, drive, none, uncapped};
    const QList<WebMeterInfo> meters = snap().meters;
    ASSERT_EQ(meters.size(), 1);
    EXPECT_EQ(meters[0].label, u"ann@example.com"_s);
    EXPECT_EQ(meters[0].used, 5);
    EXPECT_EQ(meters[0].cap, 750);
    EXPECT_EQ(meters[0].downloaded, 2);
    EXPECT_TRUE(meters[0].since.has_value());
}

TEST_F(Snapshot, ReadsATasksPassJobsAfterTheStatusPanelClearedWhatEnded)
{
    app.remoteList = {Remote{u"gd"_s, u"drive"_s, {}}};
    app.queue.setHeld(true);
    JobPlan one = plan(JobPlan::Kind::upload, u"/home/ann/Shoot"_s, u"gd:Backups"_s);
    const QList<TransferQueue::Job> jobs = app.queue.add({one}, true);
    ASSERT_EQ(jobs.size(), 1);
    UploadTask* running = app.add(UploadTask::State::uploading(1), {LocalItem(u"/home/ann/Shoot"_s, true)});
    // The task now shares its pass jobs with the queue, which is what lets it go on reading them
    // after they have left the queue.
    running->setJobs(jobs);
    app.add(UploadTask::State::finished(), {LocalItem(u"/home/ann/Old"_s, true)}, std::nullopt, now());
    jobs.first()->stop();

    // As the panel's Clear finished does: the ended tasks go, then the ended jobs.
    app.center.clearFinished();
    // Runs over a copy of the list, because remove() changes the queue's own list during the loop.
    for (const TransferQueue::Job& job : QList<TransferQueue::Job>(app.queue.jobs()))
        if (job->state().isFinished())
            app.queue.remove(job);
    app.queue.clearFinished();
    // Objects given to deleteLater() are freed only when their event is delivered, and no event
    // loop runs here. Delivering the events now makes the cleared tasks really gone before the
    // snapshot, so a pointer still kept to one would be caught.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const WebSnapshot after = snap();
    // The finished task has gone and the running one has stayed. Its state is its own, so it still
    // says uploading although its only job was stopped.
    ASSERT_EQ(after.tasks.size(), 1);
    EXPECT_EQ(after.tasks[0].state, u"uploading"_s);
    EXPECT_EQ(after.tasks[0].message, std::nullopt);
    EXPECT_TRUE(after.transfers.isEmpty());
    // Removal from the queue gave up only the queue's share of the job; the task and the local
    // list still hold theirs.
    EXPECT_EQ(running->jobs().first()->state().is, TransferJob::State::Case::stopped) << "still whole";
}

TEST(WebControlModelWords, NamesOfItemsAndPlaces)
{
    // One file is told by its number and not by its name, while one folder goes by its name.
    // Several things are counted as items whatever they are, with a comma between the thousands.
    EXPECT_EQ(WebControlModel::label({LocalItem(u"/a/b.txt"_s, false)}), u"1 file"_s);
    EXPECT_EQ(WebControlModel::label({LocalItem(u"/a/Photos"_s, true)}), u"Photos"_s);
    EXPECT_EQ(WebControlModel::label({LocalItem(u"/a"_s, true), LocalItem(u"/b"_s, false)}), u"2 items"_s);
    EXPECT_EQ(WebControlModel::label(QList<LocalItem>(1500, LocalItem(u"/a"_s, false))), u"1,500 items"_s);
}

} // namespace
