#include "Ferrow/Uploads/UploadPass.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/PartialFiles.h"

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow::UploadPass {

JobFigures JobFigures::of(const TransferJob& job)
{
    JobFigures f;
    f.state = job.state();
    f.transfers = job.stats().transfers;
    f.checks = job.stats().checks;
    f.bytes = job.stats().bytes;
    f.errors = job.stats().errors;
    f.earlierTransfers = job.earlierTransfers();
    f.earlierBytes = job.earlierBytes();
    f.alreadyThere = job.alreadyThere();
    f.landed = job.ledger().landedBytes();
    f.filesAgain = job.ledger().sentAgainCount();
    f.lost = job.ledger().lostBytes();
    f.landedFiles = job.ledger().landedCount();
    f.unlanded = job.ledger().unlandedCount();
    f.unlandedBytes = job.ledger().unlandedBytes();
    f.copied = job.copiedFiles();
    f.problems = job.problems();
    f.reportPrefix = job.plan().reportPrefix;
    return f;
}

qint64 JobFigures::arrived() const
{
    return std::max(transfers + earlierTransfers, landedFiles);
}

qint64 JobFigures::sent() const
{
    // A last run that sent nothing may still report the bytes of a file it only compared.
    const qint64 counted = (transfers > 0 ? bytes : 0) + earlierBytes;
    return std::max(counted, landed + unlandedBytes);
}

PassResult sumUp(const QList<JobFigures>& jobs, const FolderSnapshot& before, const FolderSnapshot& after,
                 bool again, std::optional<FolderSnapshot>& delivered)
{
    PassResult result;
    result.expected = after.files.size();
    result.changedWhileRunning = before != after;
    result.again = again;
    for (const JobFigures& job : jobs) {
        result.transferred += job.arrived();
        result.alreadyThere += job.alreadyThere;
        result.bytes += job.sent();
        result.errors += job.errors;
        result.landed += job.landed;
        result.filesAgain += job.filesAgain;
        result.lost += job.lost;
        for (const QString& name : job.copied)
            result.copied.append(job.reportPrefix ? *job.reportPrefix + u'/' + name : name);
        result.problems.append(job.problems);
        using Case = TransferJob::State::Case;
        switch (job.state.is) {
        case Case::warning:
            result.problems.append(job.state.text);
            break;
        case Case::stopped:
            result.failed = true;
            result.problems.append(u"Stopped."_s);
            break;
        case Case::failed:
            result.incomplete = true;
            if (job.transfers == 0 && job.checks == 0 && !result.changedWhileRunning)
                result.failed = true;
            if (!result.problems.contains(job.state.text))
                result.problems.append(job.state.text);
            break;
        default:
            break;
        }
    }
    if (!result.incomplete) {
        if (!result.failed)
            delivered = after;
    } else if (!result.failed && result.transferred == 0 && delivered && before == after &&
               after == *delivered) {
        // A check pass whose failing jobs compared files but moved none, over items unchanged since the
        // last clean pass, is clean too.
        result.incomplete = false;
        delivered = after;
    }
    return result;
}

PassResult carrying(PassResult result, const PassResult& carried)
{
    result.transferred += carried.transferred;
    result.bytes += carried.bytes;
    result.landed += carried.landed;
    result.filesAgain += carried.filesAgain;
    result.lost += carried.lost;
    // What the cut-off part sent, the part after the crash found in place.
    result.alreadyThere = std::max<qint64>(0, result.alreadyThere - carried.transferred);
    result.copied = carried.copied + result.copied;
    return result;
}

PassResult soFar(const QList<JobFigures>& jobs)
{
    PassResult sent;
    for (const JobFigures& job : jobs) {
        sent.transferred += job.arrived();
        sent.bytes += job.sent();
        sent.landed += job.landed;
        sent.filesAgain += job.filesAgain + job.unlanded;
        sent.lost += job.lost + job.unlandedBytes;
    }
    return sent;
}

PassResult resent(PassResult pass, const JobFigures& job)
{
    const qint64 arrived = job.arrived();
    pass.transferred += arrived;
    pass.alreadyThere = std::max<qint64>(0, pass.alreadyThere - arrived);
    pass.bytes += job.sent();
    pass.landed += job.landed;
    pass.filesAgain += job.filesAgain;
    pass.lost += job.lost;
    for (const QString& name : job.copied)
        pass.copied.append(job.reportPrefix ? *job.reportPrefix + u'/' + name : name);
    return pass;
}

QString planKey(const JobPlan& plan)
{
    return plan.arguments.join(QChar(0));
}

QCoro::Task<void> clearCutOff(UploadTaskCenter& center, UploadTask& given, CancelToken token)
{
    UploadHost* host = center.host();
    const std::optional<RcloneService> rclone = host ? host->service() : std::nullopt;
    if (given.passPlans.isEmpty() || !rclone)
        co_return;
    if (!rclone->settings().features.partialSuffix) {
        // Such an rclone writes under the real names: nothing of the cut-off copies is to be found.
        given.passPlans.clear();
        center.changed();
        co_return;
    }
    const QPointer<UploadTask> task(&given);
    const QPointer<UploadTaskCenter> saver(&center);
    // Planned again with the landings as they stand now: a folder that got its name back took the
    // files inside it along.
    const QList<JobPlan> plans = JobPlanner::uploads(given.spec().items, given.spec().destination, false,
                                                     given.landings().value_or(QList<Landing>{}), false);
    const QList<QList<QUuid>> passes = given.passPlans;
    QList<QList<QUuid>> cleared;
    for (const QList<QUuid>& ids : passes) {
        bool clean = true;
        for (qsizetype i = 0; i < ids.size() && i < plans.size(); ++i) {
            JobPlan plan = plans.at(i);
            plan.id = ids.at(i);
            const int removed = co_await PartialFiles::remove(*rclone, plan, token);
            if (!task || token.isCancelled())
                co_return;
            clean = clean && removed >= 0;
        }
        if (clean)
            cleared.append(ids);
    }
    for (const QList<QUuid>& ids : cleared)
        task->passPlans.removeOne(ids);
    // The partial files the stopped copies may have left are gone: the row stops naming them.
    if (task->passPlans.isEmpty())
        task->halfLeft = {};
    if (saver && !cleared.isEmpty())
        saver->changed();
}

namespace {

void journal(const UploadTask& task, int number, const PassResult& result)
{
    const JournalLevel level = result.failed                                     ? JournalLevel::error
                               : result.incomplete || !result.problems.isEmpty() ? JournalLevel::warning
                                                                                 : JournalLevel::info;
    Journal::log(level, JournalArea::upload, u"pass"_s,
                 {{u"id"_s, JournalValue::id(task.id())},
                  {u"number"_s, JournalValue::integer(number)},
                  {u"expected"_s, JournalValue::integer(result.expected.value_or(-1))},
                  {u"transferred"_s, JournalValue::integer(result.transferred)},
                  {u"already_there"_s, JournalValue::integer(result.alreadyThere)},
                  {u"bytes"_s, JournalValue::bytes(result.bytes)},
                  {u"errors"_s, JournalValue::integer(result.errors)},
                  {u"incomplete"_s, JournalValue::boolean(result.incomplete)},
                  {u"failed"_s, JournalValue::boolean(result.failed)},
                  {u"problems"_s, JournalValue::integer(result.problems.size())},
                  {u"changed_while_running"_s, JournalValue::boolean(result.changedWhileRunning)},
                  {u"again"_s, JournalValue::boolean(result.again)}});
}

} // namespace

QCoro::Task<PassResult> run(UploadTaskCenter& center, UploadTask& task, int number, CancelToken token,
                            QuietCheck::Look look)
{
    if (!look)
        look = [](QList<LocalItem> items) { return FolderSnapshot::takeOffMain(std::move(items)); };
    UploadHost* host = center.host();
    if (!host || !host->transferQueue())
        throw CancellationError();

    const UploadSpec& spec = task.spec();
    // Only an upload at once, with nothing to wait for and nothing to check again, keeps what is
    // there for a question after its pass; every other one compares again anyway.
    const bool keepsOld = spec.options.report && !spec.options.waitUntilQuiet && !spec.options.lastCheck &&
                          !task.replacesAll && host->settings().whenFileExists() != ClashPolicy::replace;
    QList<JobPlan> plans = JobPlanner::uploads(spec.items, spec.destination, spec.keepsExisting,
                                               task.landings().value_or(QList<Landing>{}), keepsOld);
    for (JobPlan& plan : plans)
        plan = plan.recording(true);

    FolderSnapshot before = co_await look(spec.items);

    host = center.host();
    if (!host || !host->transferQueue())
        throw CancellationError();
    // Kept before the first copy starts, so that after a kill the next launch can tell the partial
    // files these plans leave.
    QList<QUuid> ids;
    for (const JobPlan& plan : plans)
        ids.append(plan.id);
    task.passPlans.append(ids);
    center.changed();
    // Only the first pass finds a folder its landing made still empty.
    QSet<QUuid> emptyAtStart;
    for (const JobPlan& plan : plans)
        if (plan.arguments.value(0) == u"copy"_s && !plan.filesFrom && task.madeEmpty.contains(plan.source))
            emptyAtStart.insert(plan.id);
    task.madeEmpty.clear();
    const QList<TransferQueue::Job> jobs = host->transferQueue()->add(plans, true, emptyAtStart);
    task.setJobs(jobs);

    // What the pass has sent is noted as each file arrives, on top of what a pass a crash cut off had
    // sent, and kept as often as the center keeps figures; a later pass carries nothing.
    const PassResult carried = task.passSoFar.value_or(PassResult{});
    const QPointer<UploadTask> watched(&task);
    const QPointer<UploadTaskCenter> saver(&center);
    const auto keepSoFar = [watched, saver, jobs, carried] {
        if (!watched || !saver)
            return;
        // The figures are kept only when the count of files sent moved, which most lines a job
        // reads leave as it was.
        qint64 transferred = carried.transferred;
        for (const TransferQueue::Job& job : jobs)
            transferred +=
                std::max(job->stats().transfers + job->earlierTransfers(), job->ledger().landedCount());
        if (watched->passSoFar && watched->passSoFar->transferred == transferred)
            return;
        QList<JobFigures> now;
        for (const TransferQueue::Job& job : jobs)
            now.append(JobFigures::of(*job));
        const PassResult sent = carrying(soFar(now), carried);
        if (watched->passSoFar && watched->passSoFar->transferred == sent.transferred)
            return;
        watched->passSoFar = sent;
        saver->figuresChanged();
    };
    QList<QMetaObject::Connection> watching;
    for (const TransferQueue::Job& job : jobs)
        watching.append(QObject::connect(job.get(), &TransferJob::changed, &center, keepSoFar));
    const auto unwatch = qScopeGuard([&watching] {
        for (const QMetaObject::Connection& c : watching)
            QObject::disconnect(c);
    });

    {
        // The stop runs on its own turn of the event loop, never inside the cancel that asked for it.
        const QPointer<UploadTaskCenter> context(&center);
        const CancelRegistration stopAll(token, [context, jobs] {
            if (!context)
                return;
            QMetaObject::invokeMethod(
                context.data(),
                [jobs] {
                    for (const TransferQueue::Job& job : jobs)
                        job->stop();
                },
                Qt::QueuedConnection);
        });
        for (const TransferQueue::Job& job : jobs)
            if (job->isActive())
                co_await job->waitUntilFinished();
    }
    // The last figures of the jobs wait for nothing more.
    if (saver)
        saver->keepFigures();
    if (!watched)
        throw CancellationError();
    // rclone clears its partial files on every end it lives through, and a job clears what a kill of
    // its own left. A stop (a cancel, the quit) may end this process before rclone has cleared them:
    // the pass's ids stay, and the task's next run, or the next launch, takes away what they left.
    const bool stopped = token.isCancelled() || std::ranges::any_of(jobs, [](const TransferQueue::Job& job) {
                             return job->state().is == TransferJob::State::Case::stopped;
                         });
    if (!stopped)
        task.passPlans.removeOne(ids);
    for (const TransferQueue::Job& job : jobs) {
        const HalfWritten::LeftByName left = job->ownHalfLeft();
        if (left.isEmpty())
            continue;
        // The latest pass to write under a name tells what it left there.
        HalfWritten::LeftByName& begun = task.halfBegun[planKey(job->plan())];
        for (auto it = left.cbegin(); it != left.cend(); ++it)
            begun.insert(it.key(), *it);
    }
    // From rclone 1.65 a stopped copy's partial files are taken away by the pass's ids afterwards
    // (clearCutOff): until that has been done, the files it was sending may have left one.
    UploadHost* const ending = center.host();
    const std::optional<RcloneService> rclone = ending ? ending->service() : std::nullopt;
    if (stopped && rclone && rclone->settings().features.partialSuffix)
        for (const TransferQueue::Job& job : jobs)
            for (const QString& name : job->ownHalfNames()) {
                const QString shown =
                    job->plan().reportPrefix ? *job->plan().reportPrefix + u'/' + name : name;
                if (!task.halfLeft.names.contains(shown))
                    task.halfLeft.names.append(shown);
            }
    for (const TransferQueue::Job& job : jobs) {
        const TransferJob::HalfLeft& left = job->halfLeft();
        for (const QString& name : left.names) {
            const QString shown = job->plan().reportPrefix ? *job->plan().reportPrefix + u'/' + name : name;
            if (!task.halfLeft.names.contains(shown))
                task.halfLeft.names.append(shown);
        }
        if (!left.names.isEmpty())
            task.halfLeft.sure = task.halfLeft.sure || left.sure;
    }
    token.check();

    FolderSnapshot after = co_await look(spec.items);
    QList<JobFigures> figures;
    for (const TransferQueue::Job& job : jobs)
        figures.append(JobFigures::of(*job));
    // Comparing three snapshots of a folder of 100,000 files, joining the names sent and freeing what
    // the pass no longer needs would hold the window for a tenth of a second.
    struct Summed {
        PassResult result;
        std::optional<FolderSnapshot> delivered;
    };
    std::optional<FolderSnapshot> delivered = std::exchange(task.delivered, std::nullopt);
    auto sum = [figures = std::move(figures), before = std::move(before), after = std::move(after),
                again = task.againPass() == number, delivered = std::move(delivered)]() mutable {
        Summed out;
        out.result = sumUp(figures, before, after, again, delivered);
        out.delivered = std::move(delivered);
        return out;
    };
    Summed summed = co_await runOffMain(std::move(sum));
    task.delivered = std::move(summed.delivered);
    const PassResult result = carrying(std::move(summed.result), carried);
    task.setJobs({});
    // The pass's jobs hold a record of each of its files; the task's row shows what they came to, and
    // the status panel lists no job of a task. They go now rather than when the queue's history is
    // trimmed, which a list of 100,000 files would outlast by many tasks.
    if (UploadHost* ended = center.host(); ended && ended->transferQueue())
        for (const TransferQueue::Job& job : jobs)
            ended->transferQueue()->remove(job);
    journal(task, number, result);
    co_return result;
}

} // namespace Ferrow::UploadPass
