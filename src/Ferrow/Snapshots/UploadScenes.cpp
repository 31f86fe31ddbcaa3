/*
 * Each scene is made by filling a sample AppModel with invented tasks and jobs and then either
 * handing the model to `window` or letting the scene keep it under a framed sheet. `uploads` takes
 * the first sample task out, rebuilds it in the state that the request's name picks and puts the
 * new one in its place; the helpers for that may also add jobs to the queue. `share` leaves the
 * tasks as they are and adds status links to one of them. The model is moved away near the end, so
 * every change made through `app` has to come before that. Times are taken from the app's own
 * clocks.
 */
#include "Ferrow/Snapshots/UploadScenes.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Window/RootView.h"

#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

using Job = std::shared_ptr<TransferJob>;
using Kind = JobPlan::Kind;

// What is kept of the task that `withoutFirst` destroys. The jobs are shared pointers, so they
// live on and "send-again" can give the very same ones to the replacement.
struct FirstTask {
    UploadSpec spec;
    QList<Job> jobs;
};

// The sample tasks without their first one, and what that one uploaded.
std::pair<FirstTask, QList<UploadTask*>> withoutFirst(const AppModel& app)
{
    // The sample list must not be empty, since `takeFirst` needs an element.
    QList<UploadTask*> tasks = sampleTasks(app.wallClock());
    // The taken task is owned here and deleted on return, after its spec and jobs have gone into
    // the result. The other tasks stay raw pointers for the caller to pass on.
    std::unique_ptr<UploadTask> first(tasks.takeFirst());
    return {{first->spec(), first->jobs()}, tasks};
}

// A job of the scene's own plan, held until `holdFor` seconds from now for `hold` when given.
Job heldJob(const AppModel& app, JobPlan plan, TransferJob::Sample values, std::optional<qint64> holdFor,
            TransferJob::Hold hold)
{
    // The deadline is counted on `app.clock()`, the same clock the job is given below, not on the
    // wall clock. Without `holdFor` the sample keeps its default `holdUntil`.
    if (holdFor)
        values.holdUntil = app.clock().now() + std::chrono::seconds(*holdFor);
    // Set even when there is no deadline: the running download of "daily-limit" comes through here
    // with a hold kind but no `holdFor`.
    values.hold = hold;
    return TransferJob::sample(std::move(plan), values, TransferJob::Clocks{&app.wallClock(), &app.clock()});
}

// The four camera files sent again inside one finished upload: eight restarts of the first, two of the
// second, then all four landed.
FileLedger resentLedger(const QList<PlannedFile>& files, const QDateTime& now)
{
    // The ledger is fed step by step, as a transfer would report itself, instead of being filled
    // with totals. `files` needs at least two entries because of the `at` calls below.
    FileLedger ledger;
    const auto see = [&](const PlannedFile& file, qint64 bytes) {
        ledger.see({{file.name, bytes, file.size, std::nullopt, std::nullopt, std::nullopt}}, now);
    };
    const RetryNote note{RetryNote::Kind::file, 2, 10, QStringLiteral("write: broken pipe")};
    // The file is first seen almost complete; each restart is then a retry note, a fall to 1'000
    // bytes and a climb back. The second file goes 14.0 GB, 1'000 bytes, 14.0 GB, 1'000 bytes,
    // 14.0 GB, so about 28 GB of its bytes are sent in vain before it lands at 14.2 GB.
    const auto resend = [&](const PlannedFile& file, qint64 nearly, int times) {
        see(file, nearly);
        for (int n = 0; n < times; ++n) {
            ledger.retry(note, file.name, now);
            see(file, 1'000);
            see(file, nearly);
        }
    };
    resend(files.at(0), 36'800'000'000, 8);
    resend(files.at(1), 14'000'000'000, 2);
    // Every file lands at its full size, also the last two, which were never restarted.
    for (const PlannedFile& file : files)
        ledger.landed(file.name, file.size, now);
    return ledger;
}

// Does two separate things: it puts a finished transfer with the resent files into the queue, and
// it returns a finished upload task that the caller still has to add to the task list.
UploadTask* sentAgain(AppModel& app, const UploadSpec& spec)
{
    // Only these four files are named in the plan, the copied list and the ledger, while the stats
    // below speak of 28 transfers. Together the four make 60.9 GB of the job's 1'111.9 GB.
    const QList<PlannedFile> files{{QStringLiteral("CARD_001/A001_C014.mov"), 36'900'000'000},
                                   {QStringLiteral("CARD_001/A001_C015.mov"), 14'200'000'000},
                                   {QStringLiteral("CARD_001/A001_C016.mov"), 7'700'000'000},
                                   {QStringLiteral("CARD_002/A002_C001.mov"), 2'100'000'000}};
    TransferJob::Sample done;
    done.state = TransferJob::State::done();
    done.stats.bytes = done.stats.totalBytes = 1'111'913'316'544;
    done.stats.transfers = done.stats.totalTransfers = 28;
    done.stats.elapsedTime = 5'273;
    done.seconds = 5'308;
    done.planned = files;
    for (const PlannedFile& file : files)
        done.copied.append(file.name);
    done.ledger = resentLedger(files, app.now());
    app.queue().addSamples(
        {TransferJob::sample(samplePlan(Kind::upload, QStringLiteral("Day 01 Renders"),
                                        QStringLiteral("/media/sample/Media/Day 01 Renders"),
                                        QStringLiteral("SharedDrive_Client_A:Projects/2026")),
                             done)});

    // The byte counts belong together: 99'109'175'471 landed and 45'542'991'206 lost add up to the
    // 144'652'166'677 given here, so changing one means changing another. The 117 likewise returns
    // in the checksum tally below.
    PassResult pass = samplePass(117, 0, 144'652'166'677);
    pass.landed = 99'109'175'471;
    pass.filesAgain = 45;
    pass.lost = 45'542'991'206;
    UploadTask::Sample values;
    values.state = UploadTask::State::finished();
    values.summary.passes = {pass};
    values.seconds = 359;
    values.reportPath = QStringLiteral("/tmp/report.txt");
    values.checksum = md5Tally(117);
    return UploadTask::sample(spec, values, app.wallClock());
}

// The first task's jobs queued again, each held for `holdFor` seconds for `hold`; then two jobs of
// the queue, the first waiting too.
UploadTask* held(AppModel& app, const FirstTask& first, qint64 holdFor, TransferJob::Hold hold)
{
    // The hold kind decides the whole scene: the remote's name, the state of the second queue job
    // and the waiting times. Anything but `dailyLimit` takes the connection side.
    const bool daily = hold == TransferJob::Hold::dailyLimit;
    const QString server = daily ? QStringLiteral("SharedDrive_Client_A") : QStringLiteral("Edit_Server");
    TransferJob::Sample queued;
    queued.seconds = 9'000;
    QList<Job> jobs;
    // The old plans are used again, so the held jobs describe the same transfers; their state and
    // progress start fresh from `queued`. These jobs go to the task, while the two built below go
    // to the queue.
    for (const Job& old : first.jobs)
        jobs.append(heldJob(app, old->plan(), queued, holdFor, hold));

    TransferJob::Sample waiting;
    waiting.seconds = 4'000;
    TransferJob::Sample second;
    second.seconds = 40;
    // With a daily limit the second job keeps running. Its figures agree: 5.5 GB are left of 8.4
    // GB, and at 42.3 MB/s that takes the 130 seconds given as `eta`.
    if (daily) {
        second.state = TransferJob::State::running();
        second.stats.bytes = 2'900'000'000;
        second.stats.totalBytes = 8'400'000'000;
        second.stats.speed = 42'300'000.0;
        second.stats.eta = 130;
        second.crashResumes = 1;
    } else {
        second.networkDown = true;
    }
    // The waiting times differ so that the rows can be told apart: under the daily limit 52
    // minutes here against 38 for the task's jobs, without a connection 2 minutes here, 1 for the
    // download and 5 for the task. The running download also reads from another remote than the
    // one being held.
    app.queue().addSamples({heldJob(app,
                                    samplePlan(Kind::upload, QStringLiteral("Selects_v2"),
                                               QStringLiteral("/media/sample/Media/Selects_v2"),
                                               server + QStringLiteral(":Projects/2026")),
                                    waiting, daily ? 3'120 : 120, hold),
                            heldJob(app,
                                    samplePlan(Kind::download, QStringLiteral("A002_C014.mov"),
                                               (daily ? QStringLiteral("gdrive") : server) +
                                                   QStringLiteral(":Projects/2026/Kickoff"),
                                               QStringLiteral("/media/sample/Rack/Dailies")),
                                    second, daily ? std::nullopt : std::optional<qint64>(60), hold)});

    UploadTask::Sample values;
    values.state = UploadTask::State::uploading(1);
    values.seconds = 9'000;
    values.jobs = jobs;
    return UploadTask::sample(first.spec, values, app.wallClock());
}

// `made` is in seconds since the epoch and serves as the time of the last write too. `endedAt` is
// filled for an ended link only.
StoredStatusLink link(int n, const QUuid& upload, QString name, StatusLinkState state, double made)
{
    StoredStatusLink l;
    l.id = QStringLiteral("sample-link-%1").arg(n);
    l.upload = upload;
    l.name = std::move(name);
    l.made = made;
    l.lastWrite = made;
    l.state = state;
    if (state == StatusLinkState::ended)
        l.endedAt = made;
    return l;
}

} // namespace

Scene uploads(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = mainApp();
    auto [first, tasks] = withoutFirst(*app);
    UploadTask* replaced = nullptr;
    if (name == QLatin1String("send-again")) {
        UploadTask::Sample again;
        again.state = UploadTask::State::uploading(2);
        again.seconds = 7'420;
        again.jobs = first.jobs;
        again.againPass = 2;
        replaced = UploadTask::sample(first.spec, again, app->wallClock());
    } else if (name == QLatin1String("sent-again")) {
        replaced = sentAgain(*app, first.spec);
        app->settings().setShowTransferDetails(true);
    } else {
        // Every name other than the two above ends here, and all but "daily-limit" show the lost
        // connection.
        const bool daily = name == QLatin1String("daily-limit");
        replaced = held(*app, first, daily ? 2'280 : 300,
                        daily ? TransferJob::Hold::dailyLimit : TransferJob::Hold::connection);
    }
    // The replacement goes to the front, where the removed task stood, before the list is handed
    // over in one call.
    tasks.prepend(replaced);
    app->uploads().addSamples(tasks);
    app->setShowTransfers(true);
    return window(request, std::move(app), standardRemote);
}

Scene share(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = mainApp();
    app->uploads().addSamples(sampleTasks(app->wallClock()));
    if (name == QLatin1String("share")) {
        app->links().showSample({}, std::nullopt);
        return window(request, std::move(app), standardRemote);
    }
    const QList<UploadTask*>& tasks = app->uploads().tasks();
    // Picks the first task that is waiting or running; if there is none, the first task of all
    // stands in, so the sample list must not be empty.
    const auto open = std::find_if(tasks.cbegin(), tasks.cend(), [](const UploadTask* t) {
        return t->isWaitingToStart() || t->state().isRunning();
    });
    UploadTask& shared = open != tasks.cend() ? **open : *tasks.constFirst();
    const double made = static_cast<double>(app->now().addSecs(-3'600).toSecsSinceEpoch());
    QList<StoredStatusLink> links;
    std::optional<StatusLinkModel::Problem> problem;
    if (name == QLatin1String("share-made")) {
        links = {link(1, shared.id(), QStringLiteral("Producer"), StatusLinkState::live, made),
                 link(2, shared.id(), QString(), StatusLinkState::live, made),
                 link(3, shared.id(), QStringLiteral("Client review"), StatusLinkState::cancelPending, made),
                 link(4, shared.id(), QStringLiteral("Editor"), StatusLinkState::ended, made)};
    } else {
        const QList<StatusLinkState> states{StatusLinkState::live, StatusLinkState::cancelPending,
                                            StatusLinkState::ended};
        // The state follows `i % 3`: link 1 is `cancelPending`, 2 is `ended`, 3 is `live`, and so
        // on, which gives four, three and three. The labels try the width: sixty wide letters, a
        // text of 64 characters cut to 60 in the middle of its last word, and no name at all.
        for (int i = 1; i <= 10; ++i) {
            QString label =
                i == 1   ? QString(60, u'W')
                : i == 2 ? QStringLiteral("Senior post-production coordinator at Brightwave Studios, Lisbon")
                               .left(60)
                : i == 3 ? QString()
                         : QStringLiteral("Link for reviewer %1").arg(i);
            links.append(link(i, shared.id(), std::move(label), states.at(i % 3), made));
        }
        problem = StatusLinkModel::Problem{shared.id(), StatusLinkModel::CreateProblem::unreachable};
    }
    app->links().showSample(links, problem);
    Scene scene;
    // The scene takes the model over before the sheet is made, because the sheet refers to its
    // links and to `shared`. Moving the pointer leaves the model where it is, so `shared` stays
    // valid.
    AppModel& root = scene.keep(std::move(app));
    frameSheet(scene, request, ShareStatusSheet::make(request.env, shared, root.links(), nullptr),
               request.size);
    return scene;
}

} // namespace Ferrow::Snapshot
