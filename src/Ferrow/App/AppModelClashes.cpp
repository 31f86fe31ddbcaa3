// The root model's questions about files that are there already: copies that keep what is at their
// destination, the look for the files they left alone, and the answers, by the user's standing choice.

#include "Ferrow/App/AppModel.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <QPointer>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

void clashCheckFailed(const JobPlan& plan, const QString& cause, const QString& why)
{
    Journal::warning(JournalArea::transfer, u"clash_check_failed"_s,
                     {{u"id"_s, JournalValue::id(plan.id)},
                      {u"cause"_s, JournalValue::word(cause)},
                      {u"err"_s, JournalValue::message(why)}});
}

// Resumes once the job has ended or the model's work is cancelled, from the event loop, so that the
// look never runs inside the job's own change.
QCoro::Task<void> finishedOrCancelled(std::shared_ptr<TransferJob> job, CancelToken token)
{
    if (job->state().isFinished() || token.isCancelled())
        co_return;
    AsyncEvent over;
    QObject::connect(job.get(), &TransferJob::changed, &over, [&over, raw = job.get()] {
        if (raw->state().isFinished())
            over.setSoon();
    });
    CancelRegistration cancelled(token, &over, [&over] { over.setSoon(); });
    co_await over.wait();
}

} // namespace

void AppModel::copyKeepingWhatIsThere(const QList<JobPlan>& plans)
{
    if (m_settings->whenFileExists() == ClashPolicy::replace) {
        m_queue->add(plans, false);
        return;
    }
    QList<JobPlan> keeping;
    keeping.reserve(plans.size());
    for (const JobPlan& plan : plans)
        keeping.append(plan.keepingExisting());
    for (const TransferQueue::Job& job : m_queue->add(keeping, false))
        m_tasks.start(lookForClashes(job));
}

QCoro::Task<void> AppModel::lookForClashes(std::shared_ptr<TransferJob> job)
{
    const CancelToken token = m_tasks.token();
    co_await finishedOrCancelled(job, token);
    if (token.isCancelled())
        co_return;
    const TransferJob::State::Case ended = job->state().is;
    if (ended != TransferJob::State::Case::done && ended != TransferJob::State::Case::warning)
        co_return;
    const JobPlan plan = job->plan();
    if (plan.kind == JobPlan::Kind::delete_)
        co_return;
    // rclone counts a check for every file it found at the destination: a copy that sent files and
    // checked none kept nothing, and a dry run would find no clash.
    if (job->stats().checks == 0 && job->stats().transfers > 0)
        co_return;
    const std::optional<RcloneService> rclone = service();
    if (!rclone)
        co_return;

    std::optional<QString> list;
    if (plan.filesFrom) {
        try {
            list = FilesFromList::write(*plan.filesFrom, QUuid::createUuid());
        } catch (const FilesFromList::WriteError& error) {
            clashCheckFailed(plan, u"error"_s, error.sentence());
            co_return;
        }
    }
    QStringList names;
    std::optional<QPair<QString, QString>> failure;
    try {
        names = co_await TransferCommand::clashes(*rclone, plan, list, token);
    } catch (const RcloneError& error) {
        failure = qMakePair(error.word(), error.errorDescription());
    } catch (const std::exception& error) {
        failure = qMakePair(u"error"_s, QString::fromUtf8(error.what()));
    }
    if (list)
        QFile::remove(*list);
    if (token.isCancelled())
        co_return;
    if (failure) {
        clashCheckFailed(plan, failure->first, failure->second);
        co_return;
    }
    if (names.isEmpty())
        co_return;
    Journal::info(JournalArea::transfer, u"clash_found"_s,
                  {{u"id"_s, JournalValue::id(plan.id)},
                   {u"files"_s, JournalValue::integer(names.size())},
                   {u"policy"_s, JournalValue::word(word(m_settings->whenFileExists()))}});

    // Before rclone wrote under temporary names, a run cut off mid-file left a truncated file under its
    // real name, which the keeping run after it then kept as if it were the user's. Only the job's own
    // half files go again unasked: what its runs left under names they began and never landed (or an
    // ended upload to the same place left), while it is still that file, and after a crash, files
    // changed while the cut-off run ran that are smaller than their source. A file merely dated after
    // the start (a camera's clock ahead, a file saved while the job waited for the connection) is the
    // user's, and the user's choice holds.
    if (!rclone->settings().features.partialFiles) {
        QStringList half;
        std::optional<QPair<QString, QString>> lookFailed;
        try {
            HalfWritten::Own own;
            own.begun = job->ownHalfLeft();
            own.uploaded = m_queue->takeHalfUploads(plan, names);
            own.cutOff = m_queue->cutOffWindow(*job);
            half = co_await HalfWritten::ownOf(*rclone, plan, names, own, token);
        } catch (const RcloneError& error) {
            lookFailed = qMakePair(error.word(), error.errorDescription());
        } catch (const std::exception& error) {
            lookFailed = qMakePair(u"error"_s, QString::fromUtf8(error.what()));
        }
        if (token.isCancelled())
            co_return;
        if (lookFailed) {
            clashCheckFailed(plan, lookFailed->first, lookFailed->second);
            co_return;
        }
        if (!half.isEmpty()) {
            Journal::info(
                JournalArea::transfer, u"clash_half_written"_s,
                {{u"id"_s, JournalValue::id(plan.id)}, {u"files"_s, JournalValue::integer(half.size())}});
            replace(half, plan);
            for (const QString& name : half)
                names.removeAll(name);
        }
        if (names.isEmpty())
            co_return;
    }

    switch (m_settings->whenFileExists()) {
    case ClashPolicy::ask: {
        const bool smaller = co_await HalfWritten::anySmaller(*rclone, plan, names, token);
        if (token.isCancelled())
            co_return;
        m_clashes->add({QUuid::createUuid(), plan, job, names, std::nullopt, std::nullopt, smaller});
        break;
    }
    case ClashPolicy::replace:
        replace(names, plan);
        break;
    case ClashPolicy::keep:
        job->setKept(job->kept() + static_cast<int>(names.size()));
        break;
    }
}

void AppModel::replace(const QStringList& names, const JobPlan& plan)
{
    m_queue->add(plan.replacing(names), false);
    setShowTransfers(true);
}

void AppModel::answerClashes(bool replace, bool remember)
{
    if (remember)
        m_settings->setWhenFileExists(replace ? ClashPolicy::replace : ClashPolicy::keep);
    Journal::info(JournalArea::ui, u"clash_answer"_s,
                  {{u"answer"_s, JournalValue::word(replace ? u"replace"_s : u"keep"_s)},
                   {u"remember"_s, JournalValue::boolean(remember)},
                   {u"questions"_s, JournalValue::integer(m_clashes->questions().size())}});
    const QList<ClashDesk::Question> taken = m_clashes->takeAll();
    for (const ClashDesk::Question& question : taken) {
        if (!replace) {
            if (question.job)
                question.job->setKept(question.job->kept() + static_cast<int>(question.names.size()));
            continue;
        }
        if (question.spec) {
            // An upload task's kept files go again as a task of their own that waits for the first.
            m_uploads->schedule(*question.spec, std::nullopt, true, question.parent);
            setShowTransfers(true);
            continue;
        }
        m_queue->add(question.plan.replacing(question.names), false);
        setShowTransfers(true);
    }
}

} // namespace Ferrow
