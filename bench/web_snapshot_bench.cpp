// The snapshot web control publishes every 2 s while the owner's page is open, on a computer that has
// kept a lot: 1,000 ended upload tasks (a few still waiting), 5,000 jobs in the queue and 40 remotes,
// ten of them with a daily meter. One run is one WebControlModel::makeSnapshot on the main thread;
// the target is at most 5 ms.
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace {

constexpr int kEndedTasks = 1000;
constexpr int kWaitingTasks = 20;
constexpr int kJobs = 5000;
constexpr int kRemotes = 40;
constexpr int kMeters = 10;

// Serves the model fixed data from memory. The constructor fills everything once and the accessors
// only hand it out, so each snapshot is made from the same state.
class KeptALot final : public Ferrow::WebControlApp {
public:
    KeptALot()
    {
        // Every fourth remote is a drive, which makes 10 of the 40; scope answers for just these.
        for (int i = 0; i < kRemotes; ++i)
            remoteList.append(Remote{u"remote-%1"_s.arg(i), i % 4 == 0 ? u"drive"_s : u"sftp"_s,
                                     u"Remote number %1"_s.arg(i)});
        QStringList webIDs;
        QList<Ferrow::UploadTask*> made;
        for (int i = 0; i < kEndedTasks + kWaitingTasks; ++i) {
            const bool ended = i < kEndedTasks;
            UploadSpec spec(std::nullopt, {LocalItem(u"/home/ann/Shoot %1"_s.arg(i), true)},
                            RemoteLocation(remoteList[i % kRemotes].name, u"Backups/%1"_s.arg(i), false),
                            UploadOptions(), true, false);
            Ferrow::UploadTask::Sample sample;
            // Every seventh ended task failed: 0, 7, up to 994, so 143 failed and 857 finished.
            // Tasks from 1,000 on are scheduled.
            sample.state = ended ? (i % 7 == 0 ? Ferrow::UploadTask::State::failed(u"The disk was full"_s)
                                               : Ferrow::UploadTask::State::finished())
                                 : Ferrow::UploadTask::State::scheduled();
            // Waiting tasks get a start time ahead of the clock, one second apart: task 1,000 is
            // due in 4,600 s and task 1,019 in 4,619 s.
            if (!ended)
                sample.fireDate = clock.wall().now().addSecs(3600 + i);
            Ferrow::UploadTask* task = Ferrow::UploadTask::sample(spec, sample, clock.wall());
            // Task 0 ended now and each later one a minute before the one ahead of it, so the
            // newest comes first and no two share an end time.
            if (ended)
                task->setFinishedAt(clock.wall().now().addSecs(-i * 60));
            // Every third task, 340 of the 1,020, is entered in the settings as a web upload, its
            // id written in upper case without braces.
            if (i % 3 == 0)
                webIDs.append(task->id().toString(QUuid::WithoutBraces).toUpper());
            made.append(task);
        }
        center.addSamples(made);
        appSettings.setWebUploadIDs(webIDs);
        // The hold is set before the jobs are added, so that the 5,000 plans never sit in a queue
        // that is free to run them.
        queue.setHeld(true);
        QList<JobPlan> plans;
        for (int i = 0; i < kJobs; ++i) {
            JobPlan plan;
            plan.id = QUuid::createUuid();
            // Every fifth job is a download: 1,000 downloads beside 4,000 uploads.
            plan.kind = i % 5 == 0 ? JobPlan::Kind::download : JobPlan::Kind::upload;
            plan.title = u"Shoot %1"_s.arg(i);
            plan.source = u"/home/ann/Shoot %1"_s.arg(i);
            // The first arg fills %1 and the second %2: job 41 goes to remote-1:Backups/Shoot 41.
            plan.destination = u"remote-%1:Backups/Shoot %2"_s.arg(i % kRemotes).arg(i);
            plan.arguments = {u"copy"_s, plan.source, plan.destination};
            plans.append(plan);
        }
        queue.add(plans);
        for (int i = 0; i < kMeters; ++i) {
            RackUnit unit;
            unit.head = u"ann%1@example.com"_s.arg(i);
            unit.meter = u"drive:ann%1@example.com"_s.arg(i);
            unit.cap = 750'000'000'000;
            units.append(unit);
        }
    }

    Ferrow::AppSettings& settings() const override { return appSettings; }
    const QList<Remote>& remotes() const override { return remoteList; }
    const QSet<QString>& hiddenRemotes() const override { return hidden; }
    // The list above holds only drive and sftp remotes, so this is false for all 40.
    bool writesHere(const Remote& remote) const override { return remote.type == u"local"; }
    std::optional<QString> scope(const Remote& remote) const override
    {
        return remote.type == u"drive" ? std::optional(u"My Drive"_s) : std::nullopt;
    }
    std::optional<AccountIdentity> accountIdentity(const Remote&) const override { return std::nullopt; }
    QString label(const QString& remote) const override { return remote; }
    QList<RackUnit> rackUnits() const override { return units; }
    // Gives the same use for any meter key and passes the cap through. The period starts an hour
    // before the time asked about, so the figures follow the caller's clock and are never absent.
    std::optional<MeterFigures> meterFigures(const QString&, qint64 cap, const QDateTime& at) const override
    {
        MeterFigures figures;
        figures.used = 12'000'000'000;
        figures.cap = cap;
        figures.since = at.addSecs(-3600);
        return figures;
    }
    const std::optional<RcloneInstall>& install() const override { return rclone; }
    Ferrow::UploadTaskCenter* uploadTasks() const override { return &center; }
    TransferQueue* transferQueue() const override { return &queue; }
    std::optional<QString> whyNotUpload(const QList<LocalItem>&, const RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return std::nullopt;
    }

    // The clock is declared first because the queue and the task center are built from it; members
    // are destroyed in reverse order, so it also outlives them. It is mutable, like the settings,
    // queue and center, because const accessors hand out the latter three for changing and the
    // constructor's data is tied to this one clock.
    mutable ManualClock clock;
    mutable Ferrow::AppSettings appSettings{std::make_shared<Ferrow::MemoryStore>()};
    QList<Remote> remoteList;
    QSet<QString> hidden;
    QList<RackUnit> units;
    // Never assigned, so install reports no rclone.
    std::optional<RcloneInstall> rclone;
    mutable TransferQueue queue{TransferJob::Clocks{&clock.wall(), &clock}};
    mutable Ferrow::UploadTaskCenter center{clock.wall()};
};

// Filling the app and building the model happen before the timed loop, so only makeSnapshot and
// the release of its result are measured.
void makeSnapshot(benchmark::State& state)
{
    KeptALot app;
    // The pointer shares ownership of a dummy int but points at the app's clock, so releasing it
    // never deletes a member of app. It does not keep the clock alive either: app must outlive the
    // model, which holds because it is declared first.
    auto clock = std::shared_ptr<ManualClock>(std::make_shared<int>(0), &app.clock);
    Ferrow::WebControlModel model(&app, std::nullopt,
                                  {clock, std::shared_ptr<WallClock>(clock, &app.clock.wall())});
    // Read once, so every iteration asks for the same moment.
    const QDateTime now = app.clock.wall().now();
    qsizetype tasks = 0;
    for (auto _ : state) {
        const WebSnapshot snapshot = model.makeSnapshot(now);
        tasks = snapshot.tasks.size();
        // Keeps the compiler from dropping a snapshot of which only the task count is read.
        benchmark::DoNotOptimize(snapshot);
    }
    // Shows how many tasks the last snapshot listed, so a time can be read against the amount of
    // work behind it.
    state.counters["tasks"] = static_cast<double>(tasks);
}
BENCHMARK(makeSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
