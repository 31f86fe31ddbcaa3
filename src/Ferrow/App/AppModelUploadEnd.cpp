// The root model's part in the end of upload tasks: the store that keeps them, their restore at
// launch, and what it answers the checks, questions, reports and notices of their end.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/Uploads/UploadFinish.h"
#include "Ferrow/Uploads/UploadRestore.h"
#include "Ferrow/Uploads/UploadRunner.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

using namespace RcloneKit;

namespace Ferrow {

void AppModel::wireUploadEnd()
{
    m_uploadStore = m_options.uploadTasksFile
                        ? std::make_shared<UploadTaskStore>(*m_options.uploadTasksFile, *m_wallClock)
                        : std::make_shared<UploadTaskStore>();
    // Every save of the list goes to the store's own thread, so no change of a task waits for the
    // disk's syncs on the main thread; the model's end waits for them.
    m_uploads->save = UploadRestore::saver(m_uploadStore, true);
    m_uploads->saveSoon = UploadRestore::saver(m_uploadStore, true);
    m_uploadEnd = std::make_unique<UploadFinish>(*m_uploads, *this, *m_clock, *m_wallClock, reportsFolder());
    UploadRunner::Steps& steps = m_uploadRunner->steps;
    steps.askAboutKept = [end = m_uploadEnd.get()](UploadTask& task, CancelToken token) {
        return end->askAboutKept(task, std::move(token));
    };
    steps.verify = [end = m_uploadEnd.get()](UploadTask& task, CancelToken token) {
        return end->verify(task, std::move(token));
    };
    steps.finish = [end = m_uploadEnd.get()](UploadTask& task) { return end->finish(task); };
    // A finished task's folders get their own names back and its notes go, through the landing that
    // put them there.
    m_uploadEnd->giveNamesBack = [landing = m_landing.get()](UploadTask& task) {
        return landing->giveNamesBack(task);
    };
    m_uploadEnd->clearNotes = [this, landing = m_landing.get()](UploadTask& task) -> QCoro::Task<void> {
        co_await landing->clearNotes(task);
        settleLeftovers(leftoversFirstWait);
    };
    m_uploadEnd->settleNotesAfterFailure =
        [this, landing = m_landing.get()](UploadTask& task) -> QCoro::Task<void> {
        co_await landing->settleNotesAfterFailure(task);
        settleLeftovers(leftoversFirstWait);
    };
}

void AppModel::restoreUploads()
{
    const QList<UploadTask*> owed = UploadRestore::restore(*m_uploads, m_uploadStore->read(),
                                                           m_options.lastRunEndedUnclean, *m_wallClock);
    m_uploadEnd->retryAtLaunch(owed);
    // What an ended task's notes still say wrongly is put right now, and what the copies of a task
    // that runs no more left goes (a task a crash cut off twice never runs again by itself).
    settleLeftovers(std::chrono::milliseconds(0));
    // The window says that some tasks could not be read, and the status panel that its empty list
    // is no sign of none kept.
    if (m_uploadStore->unread()) {
        emit changed();
        emit m_uploads->listChanged();
    }
}

HalfWritten::LeftByName AppModel::takeHalfUploads(const JobPlan& plan, const QStringList& names)
{
    return m_queue->takeHalfUploads(plan, names);
}

void AppModel::noteChanged(const QList<RemoteLocation>& places)
{
    m_queue->noteChanged(places);
}

ClashPolicy AppModel::whenFileExists() const
{
    return m_settings->whenFileExists();
}

bool AppModel::notifyWhenFinished() const
{
    return m_settings->notifyWhenFinished();
}

void AppModel::tell(const SystemNotice& notice)
{
    postNotice(notice);
}

void AppModel::ask(const ClashDesk::Question& question)
{
    m_clashes->add(question);
}

std::shared_ptr<TransferJob> AppModel::sendAgain(const JobPlan& plan, const QStringList& names)
{
    // The list's run comes first; a name a list cannot carry goes in a run of its own beside it.
    const QList<TransferQueue::Job> jobs = m_queue->add(plan.replacing(names), false);
    return jobs.isEmpty() ? nullptr : jobs.first();
}

} // namespace Ferrow
