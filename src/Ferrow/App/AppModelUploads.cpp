// The root model's upload tasks: the center and its runner, made with the model, and what the model
// answers them as their host.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/Uploads/TaskLanding.h"
#include "Ferrow/Uploads/UploadFinish.h"
#include "Ferrow/Uploads/UploadPass.h"
#include "Ferrow/Uploads/UploadRunner.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Transfer/JobPlanner.h"

#include <QPointer>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow {

namespace {

QCoro::Task<void> pauseOn(std::shared_ptr<ContinuousClock> clock, std::chrono::milliseconds wait)
{
    co_await clock->sleepFor(wait);
}

// An ended task still owes the remote what its end could not do there while the remote did not
// answer: a note that says the folder is uploading, or the partial files its stopped copies left.
bool owesTheRemote(const UploadTask* task)
{
    return task && task->state().isEnded() && (!task->notesLeft.isEmpty() || !task->passPlans.isEmpty());
}

} // namespace

void AppModel::wireUploads()
{
    m_uploads = std::make_unique<UploadTaskCenter>(*m_wallClock);
    m_uploads->setClock(*m_clock);
    m_uploads->setHost(this);
    m_uploadRunner = UploadRunner::install(*m_uploads, *m_clock);

    TaskLanding::Needs needs;
    needs.service = [this] { return service(); };
    needs.type = [this](const RemoteLocation& location) { return m_uploads->type(location); };
    needs.noteChanged = [this](const QList<RemoteLocation>& places) { m_queue->noteChanged(places); };
    needs.noteHeldElsewhere = [this](const UploadTask& task, const RemoteLocation& place) {
        return std::ranges::any_of(m_uploads->tasks(), [&](const UploadTask* other) {
            return other->id() != task.id() && !other->state().isEnded() && other->notes.contains(place);
        });
    };
    needs.reportsFolder = reportsFolder();
    needs.tasks = [this] { return m_uploads->tasks(); };
    needs.save = [this] { m_uploads->changed(); };
    needs.pause = [clock = m_clock](std::chrono::milliseconds wait) { return pauseOn(clock, wait); };
    m_landing = std::make_unique<TaskLanding>(std::move(needs));
    m_uploadRunner->steps.land = [this](UploadTask& task, bool resuming, CancelToken token) {
        return m_landing->land(task, resuming, std::move(token));
    };
    m_uploads->afterStop = [this, landing = m_landing.get(), center = m_uploads.get()](
                               UploadTask& given, CancelToken token) -> QCoro::Task<void> {
        const QPointer<UploadTask> task(&given);
        co_await landing->settleNotesAfterStop(given, token);
        // A cancelled task runs no more: what its stopped copies may have left goes now, and what the
        // remote does not take now goes in a later round. After the quit the task's next run takes it
        // away.
        if (task && !task->stoppedByQuit)
            co_await UploadPass::clearCutOff(*center, *task, token);
        settleLeftovers(leftoversFirstWait);
    };
    m_uploads->afterFailure = [this, landing = m_landing.get()](UploadTask& task,
                                                                CancelToken token) -> QCoro::Task<void> {
        co_await landing->settleNotesAfterFailure(task, std::move(token));
        settleLeftovers(leftoversFirstWait);
    };
    wireUploadEnd();
}

void AppModel::endUploads()
{
    // What the passes sent up to now is kept; a run cancelled by the model's own end is no user's
    // cancel: nothing of it is saved, and the awake hold is left to the model's end.
    m_uploads->keepFigures();
    m_uploads->save = [](const QList<UploadTask*>&) {};
    m_uploads->saveSoon = {};
    m_uploadStore->flush();
    m_uploads->setHost(nullptr);
    m_uploadEnd->drain();
    m_uploads->drain();
}

void AppModel::settleLeftovers(std::chrono::milliseconds wait)
{
    if (m_settlingLeftovers || !std::ranges::any_of(m_uploads->tasks(), owesTheRemote))
        return;
    m_settlingLeftovers = true;
    m_tasks.start(settleLeftoversRound(wait));
}

QCoro::Task<void> AppModel::settleLeftoversRound(std::chrono::milliseconds wait)
{
    const CancelToken token = m_tasks.token();
    // Every step is a task named before it is awaited: g++ 12 keeps the copy of the token made for an
    // awaited call on the stack of the turn that made it, and the next turn, resumed from another
    // stack, read it there.
    for (;;) {
        QCoro::Task<bool> sleeping = m_clock->sleepFor(wait, token);
        const bool reached = co_await std::move(sleeping);
        if (!reached || token.isCancelled())
            co_return;
        QList<QPointer<UploadTask>> owing;
        for (UploadTask* task : m_uploads->tasks())
            if (owesTheRemote(task))
                owing.append(task);
        for (const QPointer<UploadTask>& task : owing) {
            if (task && !task->notesLeft.isEmpty()) {
                QCoro::Task<void> settling = m_landing->settleLeftNotes(*task, token);
                co_await std::move(settling);
            }
            if (token.isCancelled())
                co_return;
            if (task && !task->passPlans.isEmpty() && task->state().isEnded()) {
                QCoro::Task<void> clearing = UploadPass::clearCutOff(*m_uploads, *task, token);
                co_await std::move(clearing);
            }
            if (token.isCancelled())
                co_return;
        }
        if (!std::ranges::any_of(m_uploads->tasks(), owesTheRemote))
            break;
        // A round that failed at once (the launch's comes without a wait) is never followed by another
        // straight away.
        wait = std::clamp(2 * wait, std::chrono::milliseconds(leftoversFirstWait), leftoversLongestWait);
    }
    m_settlingLeftovers = false;
}

int AppModel::pendingUploads() const
{
    return m_uploads->pendingCount();
}

int AppModel::uploadsGoingOnAfterQuit() const
{
    return m_uploads->goingOnAfterQuit();
}

QList<RemoteLocation> AppModel::uploadTaskPlaces(bool waiting, const std::optional<QUuid>& except) const
{
    QList<RemoteLocation> places;
    for (const UploadTask* task : m_uploads->tasks()) {
        if (task->id() == except || !(task->state().isRunning() || (waiting && task->isWaitingToStart())))
            continue;
        const UploadSpec& spec = task->spec();
        places.append(JobPlanner::landings(spec.items, spec.destination));
        if (task->landings())
            for (const Landing& landing : *task->landings())
                places.append(landing.place(spec.destination));
    }
    return places;
}

} // namespace Ferrow
