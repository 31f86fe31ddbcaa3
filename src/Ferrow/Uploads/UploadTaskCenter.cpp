/*
 * Owns the list of upload tasks, runs them and keeps them stored. schedule and startNow lead to
 * launch, which enters a token in m_runners and starts run; run awaits the runner, turns what it
 * throws into an end state and lets the follow-up hooks work. Cancelling a task that has a run
 * goes through its token, so the state changes when that run unwinds. Changes to the stored list
 * end in changed, which trims, saves and tells views, while moving figures take the slower path of
 * figuresChanged.
 */
#include "Ferrow/Uploads/UploadTaskCenter.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

// The words are those of State::name, for the same five cases that State::isRunning accepts; the
// two lists have to be changed together.
const QSet<QString>& UploadTaskCenter::runningStates()
{
    static const QSet<QString> names{u"waitingQuiet"_s, u"waitingConfig"_s, u"uploading"_s, u"settling"_s,
                                     u"verifying"_s};
    return names;
}

namespace {

// Built on first use and kept until the process ends, so the pointer a center takes in its
// constructor stays good for its whole life.
ContinuousClock& systemClock()
{
    static BootClock clock;
    return clock;
}

} // namespace

UploadTaskCenter::UploadTaskCenter(const WallClock& wall, QObject* parent)
    : QObject(parent), m_wall(wall), m_clock(&systemClock())
{}

UploadTaskCenter::~UploadTaskCenter()
{
    // The runs are drained before the tasks are deleted, since a runner works on a plain reference
    // to its task. The tasks have no parent (see take), so nobody else deletes them.
    drain();
    qDeleteAll(m_tasks);
}

UploadTask* UploadTaskCenter::task(const QUuid& id) const
{
    const auto at = std::ranges::find_if(m_tasks, [&](const UploadTask* t) { return t->id() == id; });
    return at == m_tasks.end() ? nullptr : *at;
}

// Counts whatever has not ended: scheduled and overdue tasks as well as running ones.
int UploadTaskCenter::pendingCount() const
{
    return static_cast<int>(
        std::ranges::count_if(m_tasks, [](const UploadTask* t) { return !t->state().isEnded(); }));
}

std::optional<QDateTime> UploadTaskCenter::nextFire() const
{
    std::optional<QDateTime> first;
    for (const UploadTask* t : m_tasks) {
        // An overdue task may still carry a fire date, but that time is past and must not be
        // offered as the next one.
        if (t->state().is != UploadTask::State::Case::scheduled || !t->fireDate())
            continue;
        if (!first || *t->fireDate() < *first)
            first = t->fireDate();
    }
    return first;
}

bool UploadTaskCenter::hasFinished() const
{
    return std::ranges::any_of(m_tasks, [](const UploadTask* t) { return t->state().isEnded(); });
}

UploadTask* UploadTaskCenter::schedule(UploadSpec spec, std::optional<double> after, bool replacing,
                                       std::optional<QUuid> waitingFor)
{
    const QDateTime now = m_wall.now();
    // No delay means start now, with no fire date. A delay of 1.5 gives now plus 1,500 ms; a
    // negative one is raised to 0 and still makes a scheduled task, due at once.
    std::optional<QDateTime> fire;
    if (after)
        fire = now.addMSecs(static_cast<qint64>(std::max(0.0, *after) * 1000));
    // A refusal does not stop the task from being made: it joins the list and fails further down,
    // so that the reason shows in a row. This and the journal fields read spec before it is moved
    // into the task.
    const std::optional<QString> refusal =
        m_host ? m_host->whyNotUpload(spec.items, spec.destination, waitingFor) : std::nullopt;

    const qint64 folders =
        std::ranges::count_if(spec.items, [](const LocalItem& i) { return i.isDirectory; });
    const JournalFields fields{
        {u"items"_s, JournalValue::integer(spec.items.size())},
        {u"folders"_s, JournalValue::integer(folders)},
        {u"dst"_s, JournalValue::location(spec.destination.argument())},
        {u"after_s"_s, JournalValue::seconds(after ? *after : 0)},
        {u"now"_s, JournalValue::boolean(!after)},
        {u"wait_quiet"_s, JournalValue::boolean(spec.options.waitUntilQuiet)},
        {u"quiet_s"_s, JournalValue::seconds(spec.options.quietSeconds)},
        {u"last_check"_s, JournalValue::boolean(spec.options.lastCheck)},
        {u"report"_s, JournalValue::boolean(spec.options.report)},
        {u"keeps"_s, JournalValue::boolean(spec.keepsExisting)},
        {u"refused"_s, JournalValue::boolean(refusal.has_value())},
    };

    auto* task = new UploadTask(std::move(spec),
                                fire ? UploadTask::State::scheduled() : UploadTask::State::waitingQuiet(),
                                m_wall, QUuid::createUuid(), now);
    // Set before take connects the signal, so these do not stir the views; the one listChanged
    // below announces the finished row.
    task->setFireDate(fire);
    task->setScheduledFor(fire);
    task->replacesAll = replacing;
    task->waitingFor = waitingFor;
    askPermission();
    take(task);
    m_tasks.prepend(task);
    emit listChanged();

    // Written before the refusal or the launch can change the state, so the journal shows the
    // scheduling ahead of the first change of state.
    JournalFields event{{u"id"_s, JournalValue::id(task->id())}};
    event.append(fields);
    Journal::info(JournalArea::upload, u"scheduled"_s, std::move(event));

    if (refusal) {
        task->setState(UploadTask::State::failed(*refusal));
        task->setFinishedAt(m_wall.now());
    } else {
        launch(*task, false);
    }
    changed();
    return task;
}

void UploadTaskCenter::startNow(UploadTask& task)
{
    using Case = UploadTask::State::Case;
    switch (task.state().is) {
    case Case::scheduled:
    case Case::waitingQuiet:
    case Case::settling:
    case Case::verifying:
        // Set before the wait is woken, because the run goes on inside that call and has to find
        // the flag. With no wait installed, the flag alone records the request.
        task.skipRequested = true;
        if (task.skipWait) {
            // A copy: the wait it wakes resumes inside the call and lets go of its own.
            const std::function<void()> skip = task.skipWait;
            skip();
        }
        break;
    case Case::overdue:
        // Only the fire date is cleared; scheduledFor still tells when the start was meant to be.
        // An overdue task gets a new run here, unlike the cases above, which nudge the one they
        // have.
        task.setFireDate(std::nullopt);
        task.setState(UploadTask::State::waitingQuiet());
        launch(task, false);
        changed();
        break;
    default:
        break;
    }
}

void UploadTaskCenter::cancel(UploadTask& task)
{
    // With a run in place only its token is cancelled. run then sets the state and the finish time
    // once the runner has unwound, so the task may still read as running when this returns.
    if (const auto at = m_runners.constFind(task.id()); at != m_runners.constEnd()) {
        at->token.cancel();
        return;
    }
    if (task.state().isEnded())
        return;
    task.setState(UploadTask::State::cancelled());
    task.setFinishedAt(m_wall.now());
    changed();
}

void UploadTaskCenter::remove(UploadTask& task)
{
    if (!task.state().isEnded())
        return;
    drop({&task});
    changed();
}

// The ended tasks are gathered first because drop takes them out of m_tasks, which must not happen
// while that list is being walked.
void UploadTaskCenter::clearFinished()
{
    QList<UploadTask*> gone;
    for (UploadTask* t : m_tasks)
        if (t->state().isEnded())
            gone.append(t);
    drop(gone);
    changed();
}

// Samples join the list without being launched or saved.
void UploadTaskCenter::addSamples(const QList<UploadTask*>& tasks)
{
    for (UploadTask* t : tasks) {
        take(t);
        m_tasks.append(t);
    }
    emit listChanged();
}

void UploadTaskCenter::launch(UploadTask& task, bool resuming)
{
    if (!runner)
        return;
    // A task has one entry in m_runners. An earlier run is told to stop, and the new entry
    // replaces its own; the serial lets the old run see that the entry is no longer its to erase.
    if (const auto at = m_runners.constFind(task.id()); at != m_runners.constEnd())
        at->token.cancel();
    const CancelToken token = m_owner.token().child();
    const quint64 serial = ++m_serial;
    // Entered before the start: a QCoro task begins to run as soon as it is called and may reach
    // its end at once, when it must find its entry to remove it.
    m_runners.insert(task.id(), Run{token, serial});
    m_owner.start(run(&task, resuming, token, serial));
}

QCoro::Task<void> UploadTaskCenter::run(UploadTask* given, bool resuming, CancelToken token, quint64 serial)
{
    // The task may be deleted while the run is suspended, so it is held weakly and looked at again
    // after the awaits. The id is copied for letGo, which must work without the task.
    const QPointer<UploadTask> task(given);
    const QUuid id = given->id();
    // A run ends on the first error it meets; only the runner's own finish ends a task finished.
    std::optional<UploadTask::State> end;
    // co_await is not allowed inside a catch block, so the handlers only note the end and the work
    // follows below. UploadFailure stands before std::exception, its base, or its sentence would
    // be taken from what().
    try {
        // A copy: a coroutine lambda's captures live in the function object, which must outlive the run.
        const Runner body = runner;
        co_await body(*given, resuming, token);
    } catch (const CancellationError&) {
        end = UploadTask::State::cancelled();
    } catch (const UploadFailure& failure) {
        end = UploadTask::State::failed(failure.sentence());
    } catch (const RcloneError& error) {
        // An rclone run stopped under the run's own token is the same cancel, seen from rclone.
        end = error.is<RcloneError::Cancelled>() && token.isCancelled()
                  ? UploadTask::State::cancelled()
                  : UploadTask::State::failed(error.errorDescription());
    } catch (const std::exception& error) {
        end = UploadTask::State::failed(QString::fromUtf8(error.what()));
    }
    // If run 4 was replaced by run 5 of the same task, run 4 finds serial 5 here and leaves the
    // entry alone.
    const auto letGo = [this, id, serial] {
        if (const auto at = m_runners.constFind(id); at != m_runners.constEnd() && at->serial == serial)
            m_runners.erase(at);
    };
    if (!task) {
        letGo();
        co_return;
    }
    // Stopped by the quit, the task stays as it stood, for the next launch to bring back.
    const bool stopped = end && end->is == UploadTask::State::Case::cancelled && !task->state().isEnded();
    // Only the end is dropped. stopped stays true, so the jobs are still let go of and the stop
    // hook still runs.
    if (stopped && task->stoppedByQuit)
        end.reset();
    // Worked out before the state is set below, after which the task reads as ended and this would
    // be false.
    const bool failed = end && end->is == UploadTask::State::Case::failed && !task->state().isEnded();
    if (end && !task->state().isEnded()) {
        // The ended jobs stay in the queue, which shows them; the task lets go of them.
        task->setJobs({});
        task->setState(*end);
        task->setFinishedAt(m_wall.now());
    }
    if (failed && m_host && afterFailure) {
        const auto putRight = afterFailure;
        try {
            // The hook gets the center's token, not the run's, so a cancel of this task does not
            // cut it short. Whatever it throws is swallowed: the end already set stands.
            co_await putRight(*task, m_owner.token());
        } catch (...) {
        }
        if (!task) {
            letGo();
            co_return;
        }
    }
    if (stopped) {
        task->setJobs({});
        // The stop is saved and shown before the hook, which may take its time.
        changed();
        // Not while the model itself ends: that is nobody's cancel, and nothing of it is kept.
        if (m_host && afterStop) {
            const auto putRight = afterStop;
            try {
                co_await putRight(*task, m_owner.token());
            } catch (...) {
            }
        }
    }
    // The entry stays until the hooks are through, so isStoppingForQuit remains true while they
    // still work for a task the quit stopped.
    letGo();
    if (!task)
        co_return;
    answerEarlier(*task);
    changed();
}

// The later task must have finished without problems, have the same destination and hold each path
// of the earlier one. One that sent A, B and C answers a failed A and B; one that sent A alone
// does not. A cancelled task is not answered, as it left no problem.
bool UploadTaskCenter::answers(const UploadTask& later, const UploadTask& earlier)
{
    using Case = UploadTask::State::Case;
    if (&later == &earlier || later.state().is != Case::finished || later.hasProblems() ||
        earlier.createdAt() > later.createdAt() || earlier.spec().destination != later.spec().destination)
        return false;
    const Case was = earlier.state().is;
    if (was != Case::failed && was != Case::interrupted && !(was == Case::finished && earlier.hasProblems()))
        return false;
    return std::ranges::all_of(earlier.spec().items, [&later](const LocalItem& item) {
        return std::ranges::any_of(later.spec().items,
                                   [&item](const LocalItem& sent) { return sent.path == item.path; });
    });
}

// The first answer is kept. Called after any run, it changes nothing unless later finished without
// problems, which answers tests.
void UploadTaskCenter::answerEarlier(const UploadTask& later)
{
    for (UploadTask* t : m_tasks)
        if (!t->answeredBy() && answers(later, *t))
            t->setAnsweredBy(later.id());
}

void UploadTaskCenter::stopForQuit()
{
    // Tokens are collected as copies, because a cancel can resume a run at once, and that run may
    // erase its entry and trim the list.
    QList<CancelToken> stopping;
    for (UploadTask* t : m_tasks) {
        const auto at = m_runners.constFind(t->id());
        if (at == m_runners.constEnd() || !t->state().isRunning())
            continue;
        t->stoppedByQuit = true;
        stopping.append(at->token);
    }
    if (stopping.isEmpty())
        return;
    // Kept before anything stops, so that the mark is there however the process ends.
    changed();
    for (const CancelToken& token : stopping)
        token.cancel();
}

// Takes the same tasks as stopForQuit would: those with a run and a running state. One still
// waiting for its time is not counted.
int UploadTaskCenter::goingOnAfterQuit() const
{
    return static_cast<int>(std::ranges::count_if(m_tasks, [this](const UploadTask* t) {
        return m_runners.contains(t->id()) && t->state().isRunning();
    }));
}

bool UploadTaskCenter::isStoppingForQuit() const
{
    return std::ranges::any_of(
        m_tasks, [this](const UploadTask* t) { return t->stoppedByQuit && m_runners.contains(t->id()); });
}

void UploadTaskCenter::changed()
{
    if (m_tasks.size() > keptTasks) {
        QList<UploadTask*> ended;
        for (UploadTask* t : m_tasks)
            if (t->state().isEnded())
                ended.append(t);
        const qsizetype over = m_tasks.size() - keptTasks;
        // New tasks go to the front, so the ended ones nearest the back are dropped. With 10 ended
        // and 3 over, the last 3 go; with 2 ended and 3 over, both go and the list stays one too
        // long, as an unfinished task is never dropped.
        drop(ended.mid(std::max<qsizetype>(0, ended.size() - over)));
    }
    // Before the save and after the trim, so that ended tasks which stay give up their per-file
    // lists.
    for (UploadTask* t : m_tasks)
        if (t->state().isEnded())
            t->letGoOfFiles();
    save(m_tasks);
    saved();
    if (m_host)
        m_host->refreshPower();
    emit listChanged();
}

void UploadTaskCenter::saved()
{
    // The count tells a pending keepFiguresAt that its figures have been stored meanwhile.
    ++m_saves;
    m_lastSave = m_clock->now();
    m_figuresDue = false;
}

// Holds saves of figures at least figuresEvery apart. If that were 10 seconds and the last save 3
// seconds ago, a wait of 7 more begins, and calls until then return at once because m_figuresDue
// is set. Before any save, or after a long gap, it saves right away.
void UploadTaskCenter::figuresChanged()
{
    if (m_figuresDue)
        return;
    if (!m_lastSave || m_clock->now() - *m_lastSave >= figuresEvery) {
        m_figuresDue = true;
        keepFigures();
        return;
    }
    // Every landing of a pass of many small files moves the figures: each is kept by the next save.
    m_figuresDue = true;
    m_owner.start(keepFiguresAt(*m_lastSave + figuresEvery, m_saves));
}

// Neither trims the list nor tells views; the flag has to be set beforehand or nothing is saved.
void UploadTaskCenter::keepFigures()
{
    if (!m_figuresDue)
        return;
    (saveSoon ? saveSoon : save)(m_tasks);
    saved();
}

QCoro::Task<void> UploadTaskCenter::keepFiguresAt(ContinuousClock::Instant due, quint64 serial)
{
    const bool reached = co_await m_clock->sleepUntil(due, m_owner.token());
    // A save since this wait began took the figures along.
    if (reached && serial == m_saves)
        keepFigures();
}

std::optional<QString> UploadTaskCenter::type(const RemoteLocation& location) const
{
    if (!m_host)
        return std::nullopt;
    const QList<Remote>& remotes = m_host->remotes();
    const auto at = std::ranges::find_if(remotes, [&](const Remote& r) { return r.name == location.remote; });
    if (at == remotes.end())
        return std::nullopt;
    if (at->type.compare(u"alias"_s, Qt::CaseInsensitive) != 0)
        return at->type;
    // An alias says nothing of the storage behind it, so its type comes from the host's facts;
    // until those are there the answer is none, not "alias".
    const auto facts = m_host->facts().constFind(at->name);
    if (facts == m_host->facts().constEnd())
        return std::nullopt;
    return facts->dataType;
}

void UploadTaskCenter::drain()
{
    m_owner.drain();
}

void UploadTaskCenter::take(UploadTask* task)
{
    // Any parent is taken away so that the center alone decides when the task is deleted. The
    // connection passes the task's changes on to views but saves nothing.
    task->setParent(nullptr);
    connect(task, &UploadTask::changed, this, &UploadTaskCenter::listChanged);
}

// Does not save: remove and clearFinished call changed afterwards, and changed itself saves after
// trimming. Once out of m_tasks a task is beyond the destructor's reach, so its deletion is
// arranged here.
void UploadTaskCenter::drop(const QList<UploadTask*>& gone)
{
    if (gone.isEmpty())
        return;
    for (UploadTask* t : gone) {
        m_tasks.removeAll(t);
        // Views may still hold it until they are told.
        t->deleteLater();
    }
    emit listChanged();
}

} // namespace Ferrow
