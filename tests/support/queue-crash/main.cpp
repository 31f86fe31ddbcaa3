// queue-crash: one launch of the transfer queue as the application wires it, for the crash test to kill
// at any moment. It restores the standard running-jobs file of its data folder ($XDG_DATA_HOME/Ferrow),
// adds the plans it is given, runs every job with the real rclone and exits 0 once none is queued or
// running. It dies with the test that started it.
//
//   queue-crash RCLONE VERSION CONFIG PLANS.json AFTER_CRASH(0|1) [EXTRA_RCLONE_FLAG …]
//
// Each line it prints, flushed at once: "restored ID" (queued again), "cut ID" (failed, cut off
// twice), "restore-told" once those are all told, "added ID", "ended ID STATE SENTENCE…" (as the job ends,
// before the queue saves that end; the sentence of a warning or failure, on one line) and, last, "idle".

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

using namespace RcloneKit;

namespace {

void say(const char* what, const QUuid& id, const QString& more = QString())
{
    QString line = more;
    line.replace(u'\n', u' ');
    std::printf("%s %s%s%s\n", what, id.toString(QUuid::WithoutBraces).toLatin1().constData(),
                line.isEmpty() ? "" : " ", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fputs("usage: queue-crash RCLONE VERSION CONFIG PLANS.json AFTER_CRASH [FLAG …]\n", stderr);
        return 2;
    }
    RcloneSettings settings;
    settings.executable = args[1];
    settings.features = RcloneFeatures::of(args[2]);
    settings.configPath = args[3];
    settings.extraFlags = args.mid(6);

    QList<JobPlan> plans;
    QFile planFile(args[4]);
    if (!planFile.open(QIODevice::ReadOnly))
        return 2;
    for (const QJsonValue& value : QJsonDocument::fromJson(planFile.readAll()).array())
        if (const auto plan = JobPlan::fromJson(value.toObject()))
            plans.append(*plan);

    TransferQueue queue;
    queue.runningJobs = RunningJobsStore::standard();
    queue.setMaxSimultaneous(4);
    queue.serviceProvider = [settings] { return std::optional<RcloneService>(RcloneService(settings)); };

    const QList<TransferQueue::Job> restored = queue.restoreCutOff(args[5] == QLatin1String("1"));
    for (const TransferQueue::Job& job : restored)
        say("restored", job->id());
    for (const TransferQueue::Job& job : queue.jobs())
        if (!restored.contains(job))
            say("cut", job->id());
    std::puts("restore-told");
    std::fflush(stdout);
    for (const TransferQueue::Job& job : queue.add(plans))
        say("added", job->id());

    // Told the moment a job ends, before the queue saves that end: a job not yet told of is one the
    // file must still hold.
    QSet<QUuid> told;
    for (const TransferQueue::Job& job : queue.jobs()) {
        if (job->state().isFinished()) {
            told.insert(job->id());
            continue;
        }
        const std::weak_ptr<TransferJob> weak = job;
        QObject::connect(job.get(), &TransferJob::changed, &app, [weak, &told] {
            const auto ended = weak.lock();
            if (ended && ended->state().isFinished() && !told.contains(ended->id())) {
                told.insert(ended->id());
                say("ended", ended->id(), ended->state().word() + u' ' + ended->state().text);
            }
        });
    }
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (queue.activeCount() == 0 && queue.tasksPending() == 0) {
            std::puts("idle");
            std::fflush(stdout);
            app.exit(0);
        }
    });
    tick.start(20);
    return app.exec();
}
