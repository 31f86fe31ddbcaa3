/*
 * Runs one rclone job from the queue to its end: `begin` turns a queued job into a running one,
 * and `run` launches rclone, reads its events leg by leg, then holds the job for another try or
 * settles its final state. Output lines go through `read`, which passes statistics to `seeStats`
 * and other lines to `note`; these fill the ledger, the problem list and the flags for limits,
 * lost connections and missing room that the end of `run` decides by. A timer coroutine and disk
 * reads go on beside it, ended through child tokens of `m_alive`. `begin` must come before `run`,
 * which returns at once unless the state is running. Because `stop` can finish the job during a
 * wait, the state is looked at again before a conclusion is drawn.
 */
#include "RcloneKit/Transfer/TransferJob.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/DriveLimit.h"
#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/TimeLimit.h"
#include "RcloneKit/Core/UnknownOptions.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalNames.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/JobCheck.h"
#include "RcloneKit/Transfer/LimitWait.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/MemoryReturn.h"

#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <cmath>
#include <csignal>
#include <sys/stat.h>

namespace RcloneKit {

using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

// Jobs keep the address of this clock, so it has to outlive them; a function-local static is built
// at first use and stays until the process exits.
const SystemWallClock& systemWall()
{
    static const SystemWallClock clock;
    return clock;
}

ContinuousClock& bootClock()
{
    static BootClock clock;
    return clock;
}

// Disk reads block on the file system, a dead network mount for minutes: they get a pool of their
// own so they never hold up the shared workers.
QThreadPool& diskPool()
{
    // The pool is allocated and not deleted: QThreadPool's destructor waits for running work, so
    // destroying it at exit could hang on a read that is stuck on a dead mount.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        // Two stuck reads fill the pool and later ones queue behind them. The callers do not hang
        // with them, since `readDiskOffMain` stops waiting after `diskPatience`.
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

// A line of unknown level is no error here; `read` raises old-style fatal lines to critical before
// `note` asks this.
bool errorLevel(LogLevel level)
{
    return level == LogLevel::error || level == LogLevel::critical || level == LogLevel::alert ||
           level == LogLevel::emergency;
}

// Turns bytes per second into whole megabits per second: 2,500,000 becomes 20. A negative speed
// counts as 0.
qint64 roundedMbps(double bytesPerSecond)
{
    return std::llround(std::max(bytesPerSecond, 0.0) * 8 / 1'000'000);
}

JournalField field(const char* key, JournalValue value)
{
    return {QString::fromLatin1(key), std::move(value)};
}

} // namespace

// Queued and running share one word, "unfinished". The switch has no default, so a compiler with
// switch warnings on points out a case that was added and not handled.
QString TransferJob::State::word() const
{
    switch (is) {
    case Case::done:
        return u"done"_s;
    case Case::stopped:
        return u"stopped"_s;
    case Case::warning:
        return u"warning"_s;
    case Case::failed:
        return u"failed"_s;
    case Case::queued:
    case Case::running:
        break;
    }
    return u"unfinished"_s;
}

TransferJob::TransferJob(JobPlan plan, QObject* parent) : TransferJob(std::move(plan), Clocks{}, parent) {}

// A clock left null falls back on the shared one. Clocks passed in are kept by pointer and must
// outlive the job. `m_watch` is built from `m_clock`, so `m_clock` has to stay declared before it:
// members are initialised in declaration order, whatever order is written here.
TransferJob::TransferJob(JobPlan plan, Clocks clocks, QObject* parent)
    : QObject(parent), m_plan(std::move(plan)), m_wall(clocks.wall ? clocks.wall : &systemWall()),
      m_clock(clocks.continuous ? clocks.continuous : &bootClock()), m_watch(m_clock->now())
{}

std::shared_ptr<TransferJob> TransferJob::sample(JobPlan plan, const Sample& values)
{
    return sample(std::move(plan), values, Clocks{});
}

// Builds a job that shows the given values without running anything. The start is counted back
// from now, so 90 seconds with a finished state makes `elapsed` give 90. The fields are assigned
// directly, not through `setState`, which is why `m_finished` is set by hand for a finished state.
std::shared_ptr<TransferJob> TransferJob::sample(JobPlan plan, const Sample& values, Clocks clocks)
{
    auto job = std::make_shared<TransferJob>(std::move(plan), clocks);
    TransferJob& j = *job;
    const QDateTime now = j.wallNow();
    j.m_startedAt = now.addSecs(-values.seconds);
    if (values.state.isFinished())
        j.m_finishedAt = now;
    j.m_state = values.state;
    if (values.state.isFinished())
        j.m_finished.set();
    j.m_stats = values.stats;
    j.m_problems = values.problems;
    j.m_stalledMinutes = values.stalledMinutes;
    j.m_planned = values.planned;
    j.m_copiedFiles = values.copied;
    j.m_holdUntil = values.holdUntil;
    if (values.holdUntil)
        j.m_holdReason = values.hold;
    j.m_networkDown = values.networkDown;
    j.m_crashResumes = values.crashResumes;
    j.m_ledger = values.ledger;
    return job;
}

// Cancelling `m_alive` comes first so that sleeps on its child tokens end, then the counting and
// the process are told to stop. The containers are given away last, because the members are left
// moved-from.
TransferJob::~TransferJob()
{
    m_alive.cancel();
    if (m_counting)
        m_counting->cancel();
    if (m_process)
        m_process->stop();
    dropFilesOffMain();
}

void TransferJob::dropFilesOffMain()
{
    // A job of 100,000 files holds several records of each; taking them apart where the job goes (the
    // end of its task's pass, a trim of the queue's history) would hold the main thread for tens of
    // milliseconds. A small job's few records go with it.
    const qsizetype records =
        m_ledger.files().size() + m_copiedFiles.size() + (m_planned ? m_planned->size() : 0);
    // A file counts once in each list that holds it: 1,000 files planned, seen moving and copied
    // make 3,000 records.
    if (records < manyFiles)
        return;
    // Holds the moved-out containers just until they are destroyed. It is initialised by position,
    // so a new field needs its member at the same place in the list below. After the move even
    // `m_plan` is spent, so this belongs at the very end of the job's life.
    struct Files {
        JobPlan plan;
        QStringList copied;
        FileLedger ledger;
        QStringList carried;
        std::optional<HalfWritten::FactsByName> beforeRun;
        HalfWritten::FactsByName halfLeftAs;
        QSet<QString> writtenThisRun;
        QHash<QString, QDateTime> writtenUntil;
        std::optional<QList<PlannedFile>> planned;
        std::shared_ptr<const TransferFiles::PlannedIndex> plannedIndex;
        QList<LeftOut> leftOut;
        QSet<QString> leftOutNames;
        QStringList namedObjects;
        QStringList missing;
        QList<LogLine> setAside;
    };
    MemoryReturn::dropOffMain(Files{
        std::move(m_plan), std::move(m_copiedFiles), std::move(m_ledger), std::move(m_carried),
        std::move(m_beforeRun), std::move(m_halfLeftAs), std::move(m_writtenThisRun),
        std::move(m_writtenUntil), std::move(m_planned), std::move(m_plannedIndex), std::move(m_leftOut),
        std::move(m_leftOutNames), std::move(m_namedObjects), std::move(m_missing), std::move(m_setAside)});
    MemoryReturn::onceSettled();
}

QDateTime TransferJob::wallNow() const
{
    return m_wall->now();
}

TransferJob::Instant TransferJob::now() const
{
    return m_clock->now();
}

qint64 TransferJob::processId() const
{
    return m_process ? m_process->processIdentifier() : 0;
}

QString TransferJob::kindWord() const
{
    return word(m_plan.kind);
}

// `m_finished` is set after the new state is stored, so a woken waiter reads the final state, and
// just on the first step into a finished state; replacing one finished state by another wakes
// nobody again.
void TransferJob::setState(State state)
{
    const bool finishing = state.isFinished() && !m_state.isFinished();
    update(m_state, std::move(state));
    if (finishing)
        m_finished.set();
}

// The end time and the cleared stall are stored before the state, so whoever reacts to the state
// finds both in place.
void TransferJob::finish(State state)
{
    update(m_finishedAt, std::optional<QDateTime>(wallNow()));
    update(m_stalledMinutes, std::optional<qint64>());
    setState(std::move(state));
}

void TransferJob::setKept(int kept)
{
    update(m_kept, kept);
}

void TransferJob::setBelongsToUpload(bool belongs)
{
    update(m_belongsToUpload, belongs);
}

void TransferJob::setCrashResumes(int resumes)
{
    update(m_crashResumes, resumes);
}

void TransferJob::setNetworkDown(bool down)
{
    update(m_networkDown, down);
}

// --- Lifecycle

void TransferJob::begin()
{
    // A job stopped while it waited, or begun already, is no longer queued, and a late call
    // changes nothing.
    if (m_state.is != State::Case::queued)
        return;
    // The first start time is kept when a held job begins again, so `elapsed` includes the waits
    // between its runs.
    if (!m_startedAt)
        update(m_startedAt, std::optional<QDateTime>(wallNow()));
    update(m_holdUntil, std::optional<Instant>());
    update(m_holdReason, std::optional<Hold>());
    m_triedNow = false;
    setState(State::running());
}

// `service` is taken by value because the coroutine uses it across many waits and replaces it when
// a following leg needs another one.
QCoro::Task<void> TransferJob::run(RcloneService service)
{
    if (m_state.is != State::Case::running)
        co_return;
    // A list that is present but empty fails here without launching rclone. An absent list is a
    // different case and goes on.
    if (m_plan.filesFrom && m_plan.filesFrom->isEmpty()) {
        finish(State::failed(u"Nothing was chosen."_s));
        journalEnd(-1, false, nullptr);
        co_return;
    }
    if (m_stopAsked) {
        // Stopped while it waited to try again: nothing more is sent, and what its cut run left goes.
        QPointer<TransferJob> self(this);
        co_await removeOwnHalfFiles(service);
        // The job can be destroyed during each of these waits, so `self` is tested before a member
        // is touched again.
        if (self)
            co_await settleUnseen(service);
        if (self)
            co_await removePartialFiles(service);
        if (self && m_state.is == State::Case::running)
            conclude(-1, true);
        co_return;
    }

    // These fields belong to a single run and must start afresh: a limit or loss flag left from
    // the run before would get this one held for something it did not meet. The problems, the
    // statistics and the ledger stay, since they describe the whole job across its holds.
    m_watch = ProgressWatch(now());
    m_sawDailyLimit = false;
    m_sawConnectionLoss = false;
    m_stuckAfterLoss = false;
    m_lossSeenAt.reset();
    m_writtenThisRun.clear();
    update(m_noRoom, std::optional<DiskRoom::Shortfall>());
    m_problemsBefore = m_problems.size();
    m_lastRoomLook.reset();
    m_endedBySignal = false;
    m_signal = 0;
    // A run after a hold, or one whose setup may not probe, runs as one leg at its planned number.
    if (live && !m_course.held && (m_legCount > 0 || !live->open)) {
        m_course.held = speed ? std::optional<int>(speed->filesAtOnce) : std::nullopt;
        m_legWhy = u"hold"_s;
    }

    // The entry is begun here but written after the disk read, so that a download's free space can
    // be part of it.
    JournalFields start = m_plan.fields();
    start.append(field("running", JournalValue::integer(1)));
    if (speed) {
        start.append(field("files_at_once", JournalValue::integer(speed->filesAtOnce)));
        start.append(field("chunk_mib", JournalValue::integer(speed->chunkMiB.value_or(0))));
        start.append(field("speed_source", JournalValue::word(word(speed->source))));
        const QString liveWord = live ? (live->open ? u"open"_s : u"settled"_s) : liveOff.value_or(u"off"_s);
        start.append(field("live", JournalValue::word(liveWord)));
    }

    // Stays empty for other kinds and when the disk gave no answer in time; the job then goes on
    // without the check for room below.
    std::optional<DiskRoom::Disk> disk;
    if (m_plan.kind == Kind::download) {
        QCoro::Task<std::optional<DiskRoom::Disk>> reading = readDiskOffMain(m_plan.destination);
        disk = co_await std::move(reading);
        if (disk) {
            update(m_diskVolume, std::optional<QString>(disk->volume));
            start.append(field("disk_free", JournalValue::bytes(disk->free)));
        }
    }
    Journal::info(JournalArea::transfer, u"start"_s, start);
    if (speed)
        logSpeedAtStart();

    if (disk) {
        const qint64 ahead = hooks.roomAhead ? hooks.roomAhead(*disk) : 0;
        // How much is still to come is not known before rclone reports, so the need is 0 and this
        // fails just a disk that is short already. `roomLook` asks again during the run with the
        // bytes that remain.
        if (const auto shortfall = DiskRoom::shortfall(0, ahead, *disk)) {
            noteNoRoom(*shortfall, false);
            finish(State::failed(stoppedNoRoom(*shortfall)));
            journalEnd(-1, false, nullptr);
            co_return;
        }
    }

    // The listing goes on beside the transfer. It holds its own share of the event, so it can
    // still set it after the job is gone.
    if (m_plan.kind == Kind::upload) {
        m_planReady = std::make_shared<AsyncEvent>();
        m_planning.emplace(listPlanned(m_planReady));
    }

    // The tick starts with the call, before it is awaited. Each way out of `run` below this point
    // has to cancel the token and then await the task, so that the tick does not go on using a job
    // whose run is over.
    const CancelToken tickToken = m_alive.child();
    QCoro::Task<void> ticking = stallTick(tickToken);

    // Turns a launch error into a failed state with a readable sentence. `finish` comes before
    // `journalEnd` because the entry takes its word, level and reason from `m_state`.
    auto launchFailed = [this](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const FilesFromList::WriteError& e) {
            finish(State::failed(e.sentence()));
        } catch (const RcloneError& e) {
            finish(State::failed(e.errorDescription()));
        } catch (const std::exception& e) {
            finish(State::failed(RcloneError::sentence(QString::fromUtf8(e.what()))));
        }
        journalEnd(-1, false, error);
    };

    // A crash may have killed the cut-off run outright, leaving its partial files behind.
    if (m_crashResumes > 0 && m_legCount == 0)
        co_await removePartialFiles(service);
    QCoro::Task<QStringList> looking = halfWrittenToResend(service);
    const QStringList resend = co_await std::move(looking);
    QPointer<TransferJob> self(this);
    QCoro::Task<void> lookingBefore = lookBeforeRun(service);
    co_await std::move(lookingBefore);
    // A job that went while it looked ended its look from its destructor.
    if (!self) {
        tickToken.cancel();
        co_await std::move(ticking);
        co_return;
    }

    // The exception is carried out of the handler because C++ does not allow `co_await` inside a
    // catch block, and ending the tick needs one.
    std::exception_ptr thrown;
    try {
        if (m_plan.filesFrom)
            m_listFile = FilesFromList::write(*m_plan.filesFrom, QUuid::createUuid());
        // Names to send again get a run of their own first. `startResend` is followed by the
        // ordinary leg from within the loop below, once the resend has ended well.
        if (!resend.isEmpty()) {
            QCoro::Task<void> launching = startResend(service, resend);
            co_await std::move(launching);
        } else {
            QCoro::Task<void> launching = startLeg(service);
            co_await std::move(launching);
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        launchFailed(thrown);
        m_sampler.reset();
        m_legLimited = false;
        tickToken.cancel();
        co_await std::move(ticking);
        clean();
        co_return;
    }

    // -1 means that no exit status was seen. It stays so when the stream ends without an exit
    // event or rclone dies by a signal.
    int status = -1;
    bool stopped = false;
    // Each pass takes one event. An empty event marks the end of the leg's stream: then the loop
    // either breaks with the status it has or launches a following leg and reads on from the new
    // process.
    while (m_process) {
        auto next = m_process->events().next();
        const std::optional<ProcessEvent> event = co_await std::move(next);
        if (event) {
            if (const auto* err = event->asStderr()) {
                // A line marked as read brings its parsed form along and is not parsed twice. If
                // it is marked but brings nothing, there was nothing of use in it and it is
                // skipped.
                if (!err->wasRead)
                    read(err->line);
                else if (err->read)
                    read(err->line, *static_cast<const LogLine*>(err->read.get()));
                continue;
            }
            const QString* text = nullptr;
            if (const auto* out = event->asStdout())
                text = &out->line;
            else if (const auto* exited = event->asExited()) {
                m_endedBySignal = exited->end.bySignal();
                m_signal = exited->end.signal;
                // Once set, this stays set for later legs and runs, unlike `m_endedBySignal`,
                // which each exit overwrites.
                m_killedOnce = m_killedOnce || (m_endedBySignal && m_signal == SIGKILL);
                // A signal death is never read as an exit status.
                status = m_endedBySignal ? -1 : exited->end.status;
                continue;
            }
            if (text)
                read(*text);
            continue;
        }

        // The leg's stream ended. Lines a time limit caused are dropped when the leg ended by it and
        // read as any other line when it did not.
        const bool limitReached = m_legLimited && TimeLimit::reached(status, m_sawLimitText);
        const QList<LogLine> aside = std::exchange(m_setAside, {});
        if (!limitReached) {
            // The mark is taken off while the lines are replayed; with it on, `note` would put the
            // same lines aside again instead of counting them. It is put back afterwards for
            // `endLeg` and what follows.
            const bool wasLimited = std::exchange(m_legLimited, false);
            for (const LogLine& line : aside)
                note(line);
            m_legLimited = wasLimited;
        }
        // Being stuck after a loss also stops the process but is no stop by the user, so it is
        // left for the hold further down, unless a stop was asked for as well. A stop for lack of
        // room does count as stopped here; `conclude` looks at `m_noRoom` first and still ends it
        // as failed.
        stopped = m_process->wasStopped() && (!m_stuckAfterLoss || m_stopAsked);
        const bool resent = std::exchange(m_resending, false);
        if (!limitReached && !resent)
            break;
        // A stop can be asked for just as a leg ends by itself. The process then does not say it
        // was stopped, yet no further leg may start.
        if (stopped || m_stopAsked) {
            stopped = true;
            break;
        }
        std::optional<RcloneService> following;
        if (resent) {
            // A resend that did not end well ends the run with its own status: the keeping run after
            // it would keep what it could not replace.
            if (m_state.is != State::Case::running || m_sawDailyLimit || m_noRoom || !endedWell(status))
                break;
            // The keeping run is a fresh rclone: a connection failure the resend got over is behind it.
            m_lossSeenAt.reset();
            // The next rclone counts from zero, so what was reached so far becomes the offset:
            // with 300 bytes sent by the resend, a first report of 50 shows as 350. The raw
            // high-water mark goes back to 0 with it, or the hook would hear of no bytes until the
            // new run passed the old count.
            m_legOffset = m_stats;
            m_countedBytes = 0;
            m_lastReport = TransferStats();
            following = service;
        } else {
            if (m_state.is != State::Case::running || m_sawDailyLimit || m_lossSeenAt || m_noRoom)
                break;
            following = endLeg(service);
        }
        if (!following)
            break;
        service = *following;
        // A fresh watch keeps the quiet time between two legs from counting as a stall.
        m_watch = ProgressWatch(now());
        update(m_stalledMinutes, std::optional<qint64>());
        // Without this, a leg that ends with no exit event would pass for ended with the status of
        // the leg before, which may be 0.
        status = -1;
        try {
            QCoro::Task<void> launching = startLeg(service);
            co_await std::move(launching);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (thrown) {
            launchFailed(thrown);
            m_sampler.reset();
            m_legLimited = false;
            tickToken.cancel();
            co_await std::move(ticking);
            clean();
            co_return;
        }
    }

    closeLegs();
    // A file written under a name after the connection went is not the run's: the server was away.
    m_runEndedAt = m_lossSeenAt ? m_lossSeenWall : wallNow();
    // What is left in the set was seen moving and did not land. Each name gets the end of this run
    // as the latest time at which the run can have written it.
    for (const QString& name : std::exchange(m_writtenThisRun, {}))
        m_writtenUntil.insert(name, *m_runEndedAt);
    tickToken.cancel();
    co_await std::move(ticking);

    if (stopped) {
        if (m_state.is == State::Case::running) {
            co_await removeOwnHalfFiles(service);
            co_await settleUnseen(service);
            co_await removePartialFiles(service);
            conclude(status, true);
        }
    } else if (m_plan.kind != Kind::delete_) {
        const bool running = m_state.is == State::Case::running;
        // The daily limit is looked at before the connection. A granted hold leaves `run` without
        // a conclusion: the job waits in the queue, and a later `begin` and `run` carry on. A
        // refused one ends it as failed.
        if (m_plan.kind == Kind::upload && m_sawDailyLimit && running && !endedWell(status)) {
            if (!holdForDailyLimit(now())) {
                finish(State::failed(LimitWait::gaveUp()));
                journalEnd(status, false, nullptr);
            }
            clean();
            co_return;
        }
        // A sign-in failure or a full disk is not cured by waiting for the network, so those go on
        // to `conclude`. So does the answer `neverReached`, which neither holds nor ends the job
        // here.
        if (m_sawConnectionLoss && !m_noRoom && !m_signInCause && running && !endedWell(status)) {
            const LossAnswer answer = holdForConnection(now());
            if (answer == LossAnswer::lostConnection) {
                finish(State::failed(NetWait::gaveUp()));
                journalEnd(status, false, nullptr);
            }
            if (answer != LossAnswer::neverReached) {
                clean();
                co_return;
            }
        }
        if (m_state.is == State::Case::running && endedWell(status) && m_listFile) {
            const CancelToken token = m_alive.child();
            // While this is set, `stop` cancels the count and concludes the job itself, and
            // `lookForStall` leaves the process alone. That is why the state is tested again once
            // the answer is in.
            m_counting = token;
            std::optional<QSet<QString>> answer;
            // A count that fails does not fail the transfer. The answer stays empty,
            // `m_notChecked` is set, and `conclude` makes a warning of it.
            try {
                QCoro::Task<QSet<QString>> counting =
                    TransferCommand::found(service, m_plan, *m_listFile, token);
                answer = co_await std::move(counting);
            } catch (...) {
            }
            m_counting.reset();
            if (m_state.is == State::Case::running) {
                // With a, b and c chosen and a and c found, b is missing and `m_found` is 2.
                // Without an answer the list stays empty, so no file is called missing on a guess.
                QStringList missing;
                if (answer && m_plan.filesFrom)
                    for (const QString& name : *m_plan.filesFrom)
                        if (!answer->contains(name))
                            missing.append(name);
                update(m_missing, missing);
                update(m_found, answer ? std::optional<qint64>(answer->size()) : std::nullopt);
                update(m_notChecked, !answer.has_value());
            }
        }
    }
    if (m_state.is == State::Case::running) {
        // A run that ended well left nothing truncated: a name it began and never reported (one an
        // earlier run had finished, found whole) is in place.
        if (!endedWell(status) || m_noRoom) {
            co_await removeOwnHalfFiles(service);
            co_await settleUnseen(service);
        }
        co_await removePartialFiles(service);
        // `stop` may have finished the job during the waits above; a second conclusion would
        // overwrite its state and write another end entry.
        if (m_state.is == State::Case::running)
            conclude(status, false);
    }
    if (m_state.is == State::Case::done)
        writeAtEnd();
    // The list files go last, because the count above still needs `m_listFile`.
    clean();
}

void TransferJob::read(const QString& text)
{
    read(text, TransferCommand::readLine(text));
}

void TransferJob::read(const QString& text, std::optional<LogLine> line)
{
    if (!line)
        return;
    // rclone before 1.68 writes its fatal error (a remote it cannot reach, a configuration it cannot
    // read) as a plain dated line without a level, where newer ones write a critical JSON line. The
    // summary "… with N errors: last error was: …" only repeats a line read already.
    static const QRegularExpression fatal(u"^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (?![A-Z]+ *:)"_s);
    static const QRegularExpression summary(u" with \\d+ errors?: last error was: "_s);
    // The pattern takes a dated line whose text does not start with a level word: "Failed to
    // create" after the time matches, "ERROR : " does not. Raised to critical, the line counts as
    // a problem in `note` and can give the job its reason.
    if (line->level == LogLevel::unknown && fatal.match(text.trimmed()).hasMatch() &&
        !summary.match(line->message).hasMatch())
        line->level = LogLevel::critical;
    if (!line->stats) {
        note(*line);
        return;
    }
    // These are the figures of the current rclone process alone. The sampler, the watch and the
    // byte counts below work on them, while `seeStats` folds in the earlier legs for what is
    // shown.
    const TransferStats& raw = *line->stats;
    m_lastReport = raw;
    if (m_sampler)
        m_sampler->see(raw, hooks.othersRunning && hooks.othersRunning());
    seeStats(raw);
    const Instant at = now();
    m_watch.see(raw, at);
    if (!m_lastProgressLog || at - *m_lastProgressLog >= progressEvery) {
        m_lastProgressLog = at;
        JournalFields progress{field("id", JournalValue::id(m_plan.id))};
        progress.append(raw.fields());
        progress.append(field("mbps", JournalValue::integer(roundedMbps(raw.speed))));
        progress.append(field("files_at_once", JournalValue::integer(speed ? speed->filesAtOnce : 0)));
        Journal::debug(JournalArea::transfer, u"progress"_s, progress);
    }
    lookForStall(at);
    if (m_plan.kind == Kind::download)
        lookForRoom(at);
    // Tells the hook just the growth over the highest count so far: 100 and then 250 reports 150,
    // and a fall to 200 reports nothing until 250 is passed. New bytes also show that the server
    // takes data again, so the note that it said stop is dropped.
    if (raw.bytes > m_countedBytes) {
        const qint64 more = raw.bytes - m_countedBytes;
        m_countedBytes = raw.bytes;
        if (hooks.onBytes)
            hooks.onBytes(more);
        update(m_googleSaidStop, false);
    }
    if (m_lossSeenAt) {
        // The first report after a loss sets the baseline, a lower one moves it down, and growth
        // over it proves the connection works again. A baseline of 500, then 480, then 490 clears
        // the loss. `m_sawConnectionLoss` stays set for the end of the run.
        if (!m_bytesSinceLoss || raw.bytes < *m_bytesSinceLoss)
            m_bytesSinceLoss = raw.bytes;
        else if (raw.bytes > *m_bytesSinceLoss)
            m_lossSeenAt.reset();
    }
}

void TransferJob::clean()
{
    // Calling this twice does no harm, as each path is forgotten once its file is removed. It
    // belongs after the end of the process, which reads these lists.
    if (m_listFile) {
        QFile::remove(*m_listFile);
        m_listFile.reset();
    }
    if (m_resendList) {
        QFile::remove(*m_resendList);
        m_resendList.reset();
    }
    m_resending = false;
    m_process.reset();
}

void TransferJob::stop()
{
    // What happens depends on where the job is: a queued job ends here or is handed over for
    // tidying, a counting one is concluded at once, and one with a live process is just told to
    // stop.
    if (m_state.isFinished())
        return;
    const bool queued = m_state.is == State::Case::queued;
    Journal::info(JournalArea::transfer, u"stop_requested"_s,
                  {field("id", JournalValue::id(m_plan.id)), field("kind", JournalValue::word(kindWord())),
                   field("queued", JournalValue::boolean(queued))});
    if (queued) {
        // A run of it ended, held for the connection or the daily limit: what that run left goes now,
        // as after any stop.
        const bool ran = m_legCount > 0 && m_plan.kind != Kind::delete_;
        update(m_holdUntil, std::optional<Instant>());
        update(m_holdReason, std::optional<Hold>());
        if (ran && hooks.onStopWhileHeld) {
            // The flag is set before the hook so that a run it starts takes the stop branch at the
            // top of `run`. If the hook returns true, the job is left to that run and is not
            // finished here; if it returns false, the flag is taken back and the job ends below.
            m_stopAsked = true;
            if (hooks.onStopWhileHeld())
                return;
            m_stopAsked = false;
        }
        update(m_finishedAt, std::optional<QDateTime>(wallNow()));
        setState(State::stopped());
        return;
    }
    m_stopAsked = true;
    if (m_lookingBefore)
        m_lookingBefore->cancel();
    if (m_counting) {
        // The transfer itself is over at this point, so there is no process end to wait for. `run`
        // finds the state finished when its count returns and just cleans up.
        m_counting->cancel();
        conclude(-1, true);
        return;
    }
    if (m_process) {
        // The state stays running until `run` has read the stream to its end, removed what the cut
        // run left and concluded.
        m_process->stop();
        return;
    }
    update(m_finishedAt, std::optional<QDateTime>(wallNow()));
    setState(State::stopped());
}

void TransferJob::tryNow(Instant at)
{
    // Moves the end of the hold to `at` and starts nothing itself: the job stays queued until
    // `begin`. `m_triedNow` is set for a connection hold but not for the daily limit.
    if (!waitsToTryAgain())
        return;
    if (m_holdReason == Hold::connection) {
        Journal::info(JournalArea::transfer, u"net_try_now"_s,
                      {field("id", JournalValue::id(m_plan.id)),
                       field("tries", JournalValue::integer(m_lossTries)),
                       field("net_up", JournalValue::boolean(!m_networkDown))});
        m_triedNow = true;
    } else {
        Journal::info(
            JournalArea::transfer, u"limit_try_now"_s,
            {field("id", JournalValue::id(m_plan.id)), field("tries", JournalValue::integer(m_limitTries))});
    }
    update(m_holdUntil, std::optional<Instant>(at));
}

void TransferJob::cutOffAgain()
{
    update(m_finishedAt, std::optional<QDateTime>(wallNow()));
    setState(State::failed(u"Cut off twice when Ferrow closed unexpectedly. Start it again."_s));
    Journal::warning(
        JournalArea::transfer, u"cut_off_twice"_s,
        {field("id", JournalValue::id(m_plan.id)), field("kind", JournalValue::word(kindWord()))});
}

void TransferJob::carry(const QStringList& names, const QDateTime& since)
{
    // Names from earlier runs are merged without duplicates. The earliest `since` wins, so a
    // second call with a later time keeps the first one; an empty list changes neither time.
    for (const QString& name : names)
        if (!m_carried.contains(name))
            m_carried.append(name);
    if (!names.isEmpty() && (!m_carriedSince || since < *m_carriedSince))
        m_carriedSince = since;
    if (!names.isEmpty())
        m_carriedUntil = wallNow();
}

QStringList TransferJob::ownHalfNames() const
{
    QStringList names;
    // A name is half written if it was begun and has no landing time. Carried names are added just
    // when the ledger has no record of them; where it has one, the record decides, so a carried
    // file that has landed since is left out.
    for (const FileRecord& record : m_ledger.files())
        if (!record.landedAt)
            names.append(record.name);
    for (const QString& name : m_carried) {
        const FileRecord* record = m_ledger.find(name);
        if (!record)
            names.append(name);
    }
    return names;
}

HalfWritten::LeftByName TransferJob::leftBehind() const
{
    HalfWritten::LeftByName left;
    // Without a start time there is nothing to tell the job's own files from older ones by, so
    // nothing is claimed.
    const std::optional<QDateTime> since = halfSince();
    if (!since)
        return left;
    for (const QString& name : m_halfLeft.names)
        left.insert(name, halfRecord(name, *since));
    return left;
}

void TransferJob::takenAway(const QStringList& names)
{
    // Works on a copy and hands it to `update` whole, so names and `sure` change together. With no
    // names left there is nothing to be sure of.
    HalfLeft left = m_halfLeft;
    for (const QString& name : names) {
        left.names.removeAll(name);
        m_halfLeftAs.remove(name);
    }
    if (left.names.isEmpty())
        left.sure = false;
    update(m_halfLeft, left);
}

std::optional<QDateTime> TransferJob::halfSince() const
{
    // The earlier of the two times, or whichever exists: a file carried over from an earlier run
    // may have been begun before this job started.
    if (m_carriedSince && (!m_startedAt || *m_carriedSince < *m_startedAt))
        return m_carriedSince;
    return m_startedAt;
}

QCoro::Task<void> TransferJob::waitUntilFinished()
{
    if (m_state.isFinished())
        co_return;
    co_await m_finished.wait();
}

bool TransferJob::endedWell(int status) const
{
    if (status == 0)
        return true;
    // Status 6 passes as a good end just when files were left out and there was no problem. A
    // single entry in `m_problems` makes the same status a failure.
    return status == 6 && m_problems.isEmpty() && !m_leftOut.isEmpty();
}

void TransferJob::conclude(int status, bool stopped)
{
    // The order is the rule: missing room comes before a stop, because the room check stops the
    // process itself, and a stop comes before the status, which says little about a process that
    // was told to end.
    State state;
    std::optional<QString> journalled;
    if (m_noRoom) {
        state = State::failed(stoppedNoRoom(*m_noRoom));
    } else if (stopped) {
        state = State::stopped();
    } else if (endedWell(status)) {
        // The screen names the files; the journal keeps their count and kind.
        QStringList sentences;
        QStringList unnamed;
        // Keeps two texts side by side, one with file names for the screen and one without for the
        // journal. If no separate plain text is given, the shown one serves for both.
        const auto say = [&](const QString& shown, const std::optional<QString>& plain = std::nullopt) {
            sentences << shown;
            unnamed << plain.value_or(shown);
        };
        const qint64 missing = JobCheck::missingFiles(m_plan, m_stats, m_found);
        const bool missedChosen = missing > 0 && m_plan.kind != Kind::delete_;
        if (missedChosen)
            say(JobCheck::missedSentence(*m_plan.filesFrom, missing, m_missing),
                JobCheck::missedSentence(*m_plan.filesFrom, missing, {}));
        else if (missing > 0)
            say(Format::count(missing, u"file"_s) + u" could not be found."_s);
        if (m_notChecked)
            say(u"The files could not be counted afterwards."_s);
        if (!m_leftOut.isEmpty())
            say(LeftOut::sentence(m_leftOut), LeftOut::counted(m_leftOut));
        if (JobCheck::extraDeletes(m_plan, m_stats) > 0)
            say(u"More files were deleted than were chosen. Look in the remote's trash."_s);
        // Chosen files that were never sent are no near-success: the job failed at that part.
        if (missedChosen)
            state = State::failed(sentences.join(u' '));
        else
            state = sentences.isEmpty() ? State::done() : State::warning(sentences.join(u' '));
        if (!unnamed.isEmpty())
            journalled = unnamed.join(u' ');
    } else {
        // The most telling reason comes first: the latest problem, then the latest notice, then a
        // death by signal. The exit status is explained just when there is nothing better.
        QString text;
        if (!m_problems.isEmpty())
            text = m_problems.constLast();
        else if (m_lastNotice)
            text = *m_lastNotice;
        else if (m_endedBySignal)
            // rclone's statuses say nothing of a death by signal: "status -1" would mean nothing.
            text = u"rclone was ended from outside before it finished (signal %1)."_s.arg(m_signal);
        else
            text = ExitCodes::explain(status);
        state = State::failed(RcloneError::sentence(text));
        if (m_signInCause && hooks.onSignInFailure)
            hooks.onSignInFailure(*m_signInCause);
    }
    finish(std::move(state));
    journalEnd(status, stopped, nullptr, journalled);
}

void TransferJob::noteObject(const LogLine& line)
{
    // Kept for `namesTold`, which gives `journalEnd` the names to take out of a reason. Duplicates
    // are skipped and the list stops growing at `problemsKept`.
    if (line.object && m_namedObjects.size() < problemsKept && !m_namedObjects.contains(*line.object))
        m_namedObjects.append(*line.object);
}

QStringList TransferJob::namesTold() const
{
    QStringList names = m_missing + m_namedObjects;
    for (const LeftOut& item : m_leftOut)
        names.append(item.name);
    return names;
}

// --- Derived values

qint64 TransferJob::alreadyThere() const
{
    // Without a count, the files checked less those replaced or sent by earlier runs: 8 checks, 2
    // replaced and 1 earlier give 5. With a count, 10 found less 6 sent, 1 earlier and 1 left out
    // give 2. The parts come from different moments, so a negative result is shown as 0.
    qint64 n = 0;
    if (!m_found)
        n = m_stats.checks - m_replaced - m_earlierTransfers;
    else
        n = *m_found - m_stats.transfers - m_earlierTransfers - m_leftOut.size();
    return std::max<qint64>(0, n);
}

std::optional<double> TransferJob::elapsed() const
{
    // Empty before the first `begin`. Until the job has an end time the value grows with the wall
    // clock; afterwards it stands still.
    if (!m_startedAt)
        return std::nullopt;
    const QDateTime end = m_finishedAt.value_or(wallNow());
    return static_cast<double>(m_startedAt->msecsTo(end)) / 1000.0;
}

const TransferFiles::PlannedIndex& TransferJob::plannedIndex() const
{
    return *sharedPlannedIndex();
}

std::shared_ptr<const TransferFiles::PlannedIndex> TransferJob::sharedPlannedIndex() const
{
    // Built at the first request and then kept. If asked before the listing is in, it is made from
    // an empty plan, and `listPlanned` replaces it later. Take the shared pointer to hold on to an
    // index; the reference from `plannedIndex` lasts no longer than that replacement.
    if (!m_plannedIndex)
        m_plannedIndex =
            std::make_shared<const TransferFiles::PlannedIndex>(TransferFiles::PlannedIndex::of(m_planned));
    return m_plannedIndex;
}

TransferFiles TransferJob::files() const
{
    return TransferFiles::sort(m_planned, plannedIndex(), m_copiedFiles, m_stats.transferring,
                               m_state.isFinished(), m_ledger);
}

// --- Reading rclone's output

TransferStats TransferJob::folded(const TransferStats& line, const TransferStats& after)
{
    // Adds what earlier legs did to the current leg's report. Files they sent turn up again as
    // checks, so those are taken off: 3 files and 300 bytes before, with 2 files, 50 bytes and 5
    // checks now, make 5 files, 350 bytes and 2 checks.
    if (after.transfers <= 0 && after.bytes <= 0 && after.elapsedTime <= 0)
        return line;
    TransferStats out = line;
    out.bytes += after.bytes;
    out.totalBytes += after.bytes;
    out.transfers += after.transfers;
    out.totalTransfers += after.transfers;
    out.checks = std::max<qint64>(0, out.checks - after.transfers);
    out.totalChecks = std::max<qint64>(0, out.totalChecks - after.transfers);
    out.elapsedTime += after.elapsedTime;
    return out;
}

void TransferJob::seeStats(const TransferStats& raw)
{
    const qint64 before = m_stats.bytes;
    update(m_stats, folded(raw, m_legOffset));
    // Counts the reports in a row that brought no new bytes; one that did sets it back to 0.
    update(m_quietLines, m_stats.bytes > before ? 0 : m_quietLines + 1);
    // Bytes that were sent but neither landed nor are still moving were thrown away by a retry:
    // 900 sent, 500 landed and 300 on the way leave 100. They are taken off the total below, and
    // `m_mostToSend` does not shrink when a later total is smaller.
    qint64 onTheWay = 0;
    for (const CurrentTransfer& file : raw.transferring)
        onTheWay += file.bytes;
    // A landing read before the line that still shows the file moving must not count it twice.
    update(m_thrownAway, std::max<qint64>(0, m_stats.bytes - m_landedSinceCarry - onTheWay));
    update(m_mostToSend, std::max(m_mostToSend, m_stats.totalBytes - m_thrownAway));
    for (const CurrentTransfer& file : raw.transferring)
        m_writtenThisRun.insert(file.name);
    // Read before `see`, which adds records. A larger number afterwards means a file was met for
    // the first time, and that is when the hook is called.
    const qsizetype known = m_ledger.files().size();
    const QList<LedgerEvent> events = m_ledger.see(raw.transferring, wallNow());
    if (m_ledger.files().size() > known && hooks.onInFlight)
        hooks.onInFlight();
    if (!events.isEmpty())
        emit changed();
    for (const LedgerEvent& event : events) {
        // The names were all put in the set above, so a file the ledger now takes as landed has to
        // come out again, or it would pass for half written at the end of the run.
        if (const auto* landed = std::get_if<LedgerEvent::Landed>(&event.event))
            m_writtenThisRun.remove(landed->record.name);
        journal(event);
    }
}

std::optional<qint64> TransferJob::plannedSize(const QString& name)
{
    if (!m_planned)
        return std::nullopt;
    // A name planned twice takes its later size, as in the index.
    const TransferFiles::PlannedIndex& index = plannedIndex();
    // The index stores positions counted from 1, so 0 means the name is not planned. A planned
    // size of 0 is also given as unknown.
    const qsizetype at = index.at.value(name, 0);
    if (at <= 0 || index.size[size_t(at - 1)] <= 0)
        return std::nullopt;
    return index.size[size_t(at - 1)];
}

void TransferJob::note(const LogLine& line)
{
    const QString& message = line.message;
    // The tests stand in order, and each may end the reading of a line: debug retries, copied
    // files, effects of a time limit, files left out, and at last the causes of real errors. Moved
    // further down, a check would see lines that an earlier one should have kept from the problem
    // list.
    if (line.level == LogLevel::debug) {
        const std::optional<RetryNote> retry = LogParser::retryNote(line);
        if (!retry)
            return;
        if (const auto event = m_ledger.retry(*retry, line.object, wallNow())) {
            emit changed();
            journal(*event);
        }
        return;
    }
    if (line.isCopiedFile()) {
        // rclone before 1.63 gives no size on the line: the ledger falls back on the bytes it saw,
        // and a file it never saw moving on the planned size.
        std::optional<qint64> size = line.size;
        if (!size) {
            const FileRecord* known = m_ledger.find(*line.object);
            if (!known || (!known->size && known->highest <= 0))
                size = plannedSize(*line.object);
        }
        noteLanded(*line.object, size);
        // A file sent again over the half its own cut-off run left is none of the user's replaced.
        if (message.startsWith(u"Copied (replaced existing)"_s) && !m_resending)
            m_replaced += 1;
        emit changed();
    }
    if (message.isEmpty())
        return;
    if (m_legLimited) {
        // The lines a leg's time limit causes: the limit itself (noted for the leg's end, since 1.60.1
        // exits 7 after it) and the failures it brings about, never problems of the job.
        if (TimeLimit::isLimitText(message)) {
            m_sawLimitText = true;
            return;
        }
        if (message.startsWith(u"Fatal error received - not attempting retries"_s))
            return;
        if (message.startsWith(u"Failed to update directory timestamp or metadata"_s) ||
            message.contains(u"context deadline exceeded"_s)) {
            // Whether the limit caused this line is known just when the leg ends. `run` then drops
            // it or passes it through here again.
            m_setAside.append(line);
            return;
        }
    }
    const bool atError = errorLevel(line.level);
    if (atError && m_sampler && live && live->tuner)
        if (const std::optional<LiveTune::Signal> signal = live->tuner->signal(message))
            m_sampler->note(*signal);
    if (const std::optional<LeftOut> item = LogParser::leftOut(line)) {
        // A run over a folder of links names thousands: the set answers "seen before?" at once.
        if (!m_leftOutNames.contains(item->name) && isInSource(*item)) {
            m_leftOutNames.insert(item->name);
            m_leftOut.append(*item);
            emit changed();
        }
        return;
    }
    std::optional<RcloneCause> cause = RcloneCause::of(message);
    if (cause && cause->is<RcloneCause::ChecksumMismatch>()) {
        // The message does not say which remote is meant, so it is taken from the plan: the source
        // of a download, otherwise the destination.
        const QString& side = m_plan.kind == Kind::download ? m_plan.source : m_plan.destination;
        cause = RcloneCause::checksumMismatch(RemoteLocation::remoteName(side));
    }
    std::optional<DriveLimit> limit;
    if (m_plan.kind == Kind::upload)
        limit = DriveLimits::of(message);
    // Counts just at error level and for an upload, since this flag lets the end of `run` hold the
    // job instead of failing it.
    if (m_plan.kind == Kind::upload && atError && limit == DriveLimit::daily)
        m_sawDailyLimit = true;
    if (atError && cause && cause->is<RcloneCause::Offline>()) {
        m_sawConnectionLoss = true;
        if (m_sampler)
            m_sampler->noteWait();
        // Later errors of the same outage do not move the time, so the wait in `lookForStall` is
        // measured from the first one. The baseline is emptied so that the next report sets a new
        // one.
        if (!m_lossSeenAt) {
            m_lossSeenAt = now();
            m_lossSeenWall = wallNow();
            m_bytesSinceLoss.reset();
        }
    }
    std::optional<QString> diskText;
    if (m_plan.kind == Kind::download && message.toLower().contains(u"no space left on device"_s))
        diskText = u"The disk filled up. Free up space, then start it again."_s;
    // The first match gives the sentence: host key, unknown option, known cause, drive limit, full
    // disk. If none matches, rclone's own message stays.
    QString sentence = message;
    const std::optional<QString> unknownFlag = UnknownOptions::flagIn(message);
    if (const std::optional<QString> hostKey = HostKeyRefusal::sentence(message))
        sentence = *hostKey;
    else if (unknownFlag) {
        const std::optional<FlagSet> set =
            UnknownOptions::holder(m_legSettings, TransferCommand::flagSet(m_plan.kind), *unknownFlag);
        sentence =
            set ? UnknownOptions::runSentence(*unknownFlag, *set) : UnknownOptions::sentence(*unknownFlag);
    } else if (cause)
        sentence = cause->sentence();
    else if (limit)
        sentence = DriveLimits::sentence(*limit);
    else if (diskText)
        sentence = *diskText;

    // Below error level just a notice leaves a trace: the latest is kept, and `conclude` falls
    // back on it when the job fails without a problem.
    if (!atError) {
        if (line.level == LogLevel::notice) {
            update(m_lastNotice, std::optional<QString>(sentence));
            noteObject(line);
        }
        return;
    }
    if (LogParser::isRetryNote(message))
        return;
    if (cause) {
        // Stays set once seen, even if other errors follow. It keeps the job from being held for
        // the connection and makes `conclude` call the sign-in hook.
        if (cause->isSignIn())
            m_signInCause = cause;
        m_lastCause = cause;
    }
    if (QuotaSignals::isLimitMessage(message)) {
        if (m_plan.kind == Kind::upload)
            update(m_googleSaidStop, true);
        Journal::warning(JournalArea::transfer, u"limit"_s,
                         {field("id", JournalValue::id(m_plan.id)),
                          field("kind", JournalValue::word(kindWord())),
                          field("bytes", JournalValue::bytes(m_stats.bytes))});
        if (hooks.onLimitMessage)
            hooks.onLimitMessage();
    }
    // Problems are told apart by their sentence, so a hundred files that fail for one cause give
    // one entry. Because of that, the size of the list counts kinds of problem and not files.
    if (!m_problems.contains(sentence)) {
        if (m_problems.size() < problemsJournaled) {
            JournalFields fields{field("id", JournalValue::id(m_plan.id)),
                                 field("level", JournalValue::word(word(line.level))),
                                 field("msg", unnamedMessage(message, line.object ? QStringList{*line.object}
                                                                                  : QStringList()))};
            if (cause)
                fields.append(field("cause", JournalValue::word(cause->word())));
            if (line.object)
                fields.append(field("object", JournalValue::location(*line.object)));
            Journal::warning(JournalArea::transfer, u"problem"_s, fields);
        }
        noteObject(line);
        m_problems.append(sentence);
        // The oldest go first when the list is full, since `conclude` takes its reason from the
        // last one.
        if (m_problems.size() > problemsKept)
            m_problems.remove(0, m_problems.size() - problemsKept);
        emit changed();
    }
}

bool TransferJob::isInSource(const LeftOut& item) const
{
    // Some messages do not tell which side the item is on, so the local side is looked at. For a
    // download that is the destination: a name present there is taken to be the destination's. For
    // an upload it is the source, where just something that is neither a plain file nor a folder
    // counts.
    if (!item.eitherSide || m_plan.kind == Kind::delete_)
        return true;
    const QString folder = m_plan.kind == Kind::download ? m_plan.destination : m_plan.source;
    struct stat info {};
    // `lstat` does not follow links, so a link is seen as a link, even a broken one. With `stat`,
    // a link to a plain file would look like a plain file and be dropped from the list.
    const bool there = ::lstat(QFile::encodeName(folder + u'/' + item.name).constData(), &info) == 0;
    if (m_plan.kind == Kind::download)
        return !there;
    return there && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Called for each statistics line and by the tick, so it also works while rclone says nothing at
// all.
void TransferJob::lookForStall(Instant at)
{
    const bool running = m_state.is == State::Case::running && m_plan.kind != Kind::delete_;
    if (running && !m_stuckAfterLoss && !m_stopAsked && !m_counting && m_lossSeenAt && m_process &&
        at - *m_lossSeenAt >= seconds(stuckAfter)) {
        // Set before the process is stopped: `run` reads it to tell this stop from the user's, and
        // it keeps the stop from being sent a second time.
        m_stuckAfterLoss = true;
        const auto after = std::chrono::duration_cast<std::chrono::seconds>(at - *m_lossSeenAt).count();
        Journal::warning(JournalArea::transfer, u"net_stuck"_s,
                         {field("id", JournalValue::id(m_plan.id)),
                          field("after_s", JournalValue::integer(after)),
                          field("bytes", JournalValue::bytes(m_stats.bytes))});
        m_process->stop();
    }
    std::optional<qint64> minutes;
    if (running)
        minutes = m_watch.stalledMinutes(at, ProgressWatch::limit);
    if (minutes == m_stalledMinutes)
        return;
    // The two values differ and the stored one is empty, so `minutes` has a value here. The
    // journal gets one line when a stall begins and one when it is over; a step from 3 to 4
    // minutes just updates the number.
    if (!m_stalledMinutes) {
        JournalFields fields{field("id", JournalValue::id(m_plan.id)),
                             field("minutes", JournalValue::integer(*minutes)),
                             field("google_said_stop", JournalValue::boolean(m_googleSaidStop))};
        fields.append(m_stats.fields());
        Journal::warning(JournalArea::transfer, u"stall"_s, fields);
    } else if (!minutes) {
        Journal::info(JournalArea::transfer, u"resumed"_s, {field("id", JournalValue::id(m_plan.id))});
    }
    update(m_stalledMinutes, minutes);
}

QString TransferJob::stallWords(qint64 minutes, const std::optional<QString>& remote, bool googleSaidStop)
{
    // A stop told by Google outweighs the remote's name. Otherwise 5 minutes with a remote called
    // box reads "No progress for 5 min: box may be offline".
    QString text = u"No progress for "_s + QString::number(minutes);
    if (googleSaidStop)
        return text + u" min: Google said stop, maybe its daily upload limit"_s;
    return text + u" min: "_s + (remote ? *remote + u" may be offline"_s : u"the other end may be offline"_s);
}

void TransferJob::lookForRoom(Instant at)
{
    if (m_noRoom || m_lookingForRoom || (m_lastRoomLook && at - *m_lastRoomLook < roomLookEvery))
        return;
    // Set before the look starts. One look at a time is the rule, because `emplace` replaces the
    // task of the look before.
    m_lookingForRoom = true;
    m_lastRoomLook = at;
    m_looking.emplace(roomLook(m_plan.destination));
}

QCoro::Task<void> TransferJob::roomLook(QString path)
{
    QPointer<TransferJob> self(this);
    QCoro::Task<std::optional<DiskRoom::Disk>> reading = readDiskOffMain(path);
    const std::optional<DiskRoom::Disk> disk = co_await std::move(reading);
    // If the job is gone, not even `m_lookingForRoom` may be touched. If it is there, much can
    // have changed during the read, so the state, the count and the process are tested again.
    if (!self)
        co_return;
    m_lookingForRoom = false;
    if (!disk || m_state.is != State::Case::running || m_noRoom || m_counting || !m_process)
        co_return;
    update(m_diskVolume, std::optional<QString>(disk->volume));
    const qint64 need = std::max<qint64>(0, m_stats.totalBytes - m_stats.bytes);
    const qint64 ahead = hooks.roomAhead ? hooks.roomAhead(*disk) : 0;
    if (const auto shortfall = DiskRoom::shortfall(need, ahead, *disk)) {
        // Stored before the process is stopped, so that `run` and `conclude` find the reason and
        // end the job as failed, not as stopped. With 10 GB in all and 4 GB sent, the need was 6
        // GB.
        update(m_noRoom, shortfall);
        noteNoRoom(*shortfall, true);
        m_process->stop();
    }
}

QCoro::Task<std::optional<DiskRoom::Disk>> TransferJob::readDiskOffMain(QString path)
{
    if (!hooks.readDisk)
        co_return std::nullopt;
    using Answer = std::optional<DiskRoom::Disk>;
    // Shared with the worker, so a read that comes back after the wait was given up still writes
    // into a living promise.
    auto promise = std::make_shared<QPromise<Answer>>();
    QFuture<Answer> future = promise->future();
    promise->start();
    diskPool().start([promise, read = hooks.readDisk, path]() {
        Answer answer;
        // The worker always has to finish the promise, so an exception from the hook becomes an
        // empty answer.
        try {
            answer = read(path);
        } catch (...) {
        }
        promise->addResult(answer);
        promise->finish();
    });
    AsyncEvent ready;
    QFutureWatcher<Answer> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &ready, [&ready] { ready.set(); });
    watcher.setFuture(future);
    // A disk that does not answer in time (a dead network mount) counts as no facts; its late
    // answer is dropped with the promise.
    const CancelToken patience = m_alive.child();
    // The lambda captures nothing and gets what it needs as parameters: those are kept in the
    // coroutine's frame, while captures live in the lambda object.
    auto timeout = [](ContinuousClock& clock, CancelToken token, AsyncEvent& done) -> QCoro::Task<void> {
        QCoro::Task<bool> sleeping = clock.sleepFor(diskPatience, token);
        // Awaited into a value: g++ 12 does not free a task awaited inside an if's condition.
        const bool ranOut = co_await std::move(sleeping);
        if (ranOut)
            done.set();
    };
    QCoro::Task<void> waiting = timeout(*m_clock, patience, ready);
    co_await ready.wait();
    // Either the answer or the timeout has set `ready`. The sleep is ended and awaited before
    // returning, because it holds a reference to `ready`, which is a local here.
    patience.cancel();
    co_await std::move(waiting);
    if (future.isFinished() && future.resultCount() > 0)
        co_return future.result();
    co_return std::nullopt;
}

QCoro::Task<void> TransferJob::stallTick(CancelToken token)
{
    while (!token.isCancelled()) {
        QCoro::Task<bool> sleeping = m_clock->sleepFor(tick, token);
        co_await std::move(sleeping);
        // The sleep also returns when it is cancelled, so the token is tested again before the job
        // is looked at.
        if (token.isCancelled())
            break;
        lookForStall(now());
    }
}

QCoro::Task<void> TransferJob::listPlanned(std::shared_ptr<AsyncEvent> ready)
{
    // The plan is copied and the job watched through a guarded pointer, because the job may go
    // while its files are listed.
    QPointer<TransferJob> self(this);
    const JobPlan plan = m_plan;
    QCoro::Task<std::optional<QList<PlannedFile>>> listing = PlannedFiles::ofOffMain(plan);
    std::optional<QList<PlannedFile>> files = co_await std::move(listing);
    // Indexing the names of a plan of 100,000 files would hold the window for a tenth of a second:
    // the index is made off the main thread too, before anything looks a name up.
    auto indexing = [files] { return TransferFiles::PlannedIndex::of(files); };
    TransferFiles::PlannedIndex index = co_await runOffMain(std::move(indexing));
    if (self) {
        // The index is put in place before the list, so whoever reacts to the new list finds the
        // index that belongs to it.
        m_plannedIndex = std::make_shared<const TransferFiles::PlannedIndex>(std::move(index));
        update(m_planned, std::move(files));
    }
    // Set even if the job is gone or the listing gave nothing, so that nobody waits for it without
    // end.
    ready->set();
}

QString TransferJob::stoppedNoRoom(const DiskRoom::Shortfall& shortfall)
{
    return Tip::downloadStoppedNoRoom(shortfall);
}

// --- Journal events

void TransferJob::journalEnd(int status, bool stopped, const std::exception_ptr& thrown,
                             const std::optional<QString>& reason)
{
    // Reads the state, so it must be called after `finish`. Done and stopped are logged as info,
    // failed as error, and the rest, such as a warning, keeps this level. In the fields below, -1
    // stands for a count that is not known.
    JournalLevel level = JournalLevel::warning;
    switch (m_state.is) {
    case State::Case::done:
    case State::Case::stopped:
        level = JournalLevel::info;
        break;
    case State::Case::failed:
        level = JournalLevel::error;
        break;
    default:
        break;
    }
    const QDateTime at = wallNow();
    const qint64 ms = m_startedAt ? m_startedAt->msecsTo(m_finishedAt.value_or(at)) : 0;
    JournalFields fields{
        field("id", JournalValue::id(m_plan.id)),           field("kind", JournalValue::word(kindWord())),
        field("state", JournalValue::word(m_state.word())), field("exit", JournalValue::integer(status)),
        field("stopped", JournalValue::boolean(stopped)),   field("ms", JournalValue::integer(ms))};
    fields.append(m_stats.fields());
    fields << field("landed", JournalValue::bytes(m_ledger.landedBytes()))
           << field("landed_files", JournalValue::integer(m_ledger.landedCount()))
           << field("again", JournalValue::integer(m_ledger.sentAgainCount()))
           << field("resends", JournalValue::integer(m_ledger.resends()))
           << field("lost", JournalValue::bytes(m_ledger.lostBytes()))
           << field("requests", JournalValue::integer(m_ledger.requestRetriesInAll()))
           << field("capped", JournalValue::boolean(m_fileLines >= fileEventsJournaled ||
                                                    m_resendLines >= fileEventsJournaled))
           << field("problems", JournalValue::integer(m_problems.size()))
           << field("left_out", JournalValue::integer(m_leftOut.size()))
           << field("replaced", JournalValue::integer(m_replaced))
           << field("kept", JournalValue::integer(m_kept))
           << field("found", JournalValue::integer(m_found.value_or(-1)))
           << field("not_checked", JournalValue::boolean(m_notChecked))
           << field("planned", JournalValue::integer(m_planned ? m_planned->size() : -1));
    // A sign-in cause is written for each end state, the last other cause just for a failure: a
    // job that ended well got over it.
    std::optional<RcloneCause> cause = m_signInCause;
    if (!cause && m_state.is == State::Case::failed)
        cause = m_lastCause;
    if (cause)
        fields << field("cause", JournalValue::word(cause->word()));
    if (thrown) {
        QString thrownWord = u"error"_s;
        try {
            std::rethrow_exception(thrown);
        } catch (const RcloneError& e) {
            thrownWord = e.word();
        } catch (...) {
        }
        fields << field("thrown", JournalValue::word(thrownWord));
    }
    // A reason passed in is free of file names already. Without one, the state's text is used,
    // with `namesTold` listing the names it may contain.
    if (m_state.is == State::Case::warning || m_state.is == State::Case::failed)
        fields << field("reason",
                        reason ? JournalValue::message(*reason) : unnamedMessage(m_state.text, namesTold()));
    Journal::log(level, JournalArea::transfer, u"end"_s, fields);
}

void TransferJob::logSpeedAtStart()
{
    const SpeedPlan& plan = *speed;
    if (m_legCount == 0) {
        logSpeed(plan, plan.notes.was, plan.notes.chunkWas, plan.startWhy(), 1, std::nullopt);
        return;
    }
    // For a job that has run before, the numbers of its last run are the ones compared with, or
    // none if they are not known. After 3 legs this one is logged as the fourth.
    const std::optional<int> was = m_ranWith ? std::optional<int>(m_ranWith->filesAtOnce) : std::nullopt;
    const std::optional<int> chunkWas = m_ranWith ? m_ranWith->chunkMiB : std::nullopt;
    logSpeed(plan, was, chunkWas, SpeedWhy::resumed, m_legCount + 1, std::nullopt);
}

void TransferJob::noteNoRoom(const DiskRoom::Shortfall& shortfall, bool running)
{
    Journal::warning(JournalArea::transfer, u"no_room"_s,
                     {field("id", JournalValue::id(m_plan.id)),
                      field("running", JournalValue::boolean(running)),
                      field("need", JournalValue::bytes(shortfall.need)),
                      field("ahead", JournalValue::bytes(shortfall.ahead)),
                      field("free", JournalValue::bytes(shortfall.disk.free)),
                      field("keep", JournalValue::bytes(shortfall.disk.keep())),
                      field("sent", JournalValue::bytes(m_stats.bytes))});
}

void TransferJob::journal(const LedgerEvent& event)
{
    QString name;
    JournalLevel level = JournalLevel::info;
    JournalFields fields{field("id", JournalValue::id(m_plan.id))};
    // Landed files and resends are counted apart, so thousands of landed files cannot use up the
    // room for the rarer resend entries.
    int* counter = &m_fileLines;
    if (const auto* resend = std::get_if<LedgerEvent::Resend>(&event.event)) {
        name = u"resend"_s;
        level = JournalLevel::warning;
        counter = &m_resendLines;
        fields << field("file", JournalValue::location(resend->name))
               << field("try", JournalValue::integer(resend->attempt))
               << field("lost", JournalValue::bytes(resend->lost))
               << field("why", resend->reason ? unnamedMessage(*resend->reason, {resend->name})
                                              : JournalValue::word(u"progress_fell_back"_s));
    } else {
        const FileRecord& record = std::get<LedgerEvent::Landed>(event.event).record;
        name = u"file"_s;
        fields << field("file", JournalValue::location(record.name))
               << field("size", JournalValue::bytes(record.size.value_or(-1)))
               << field("tries", JournalValue::integer(record.tries));
        if (const auto secs = record.seconds())
            fields << field("secs", JournalValue::integer(*secs));
        const auto ms = record.milliseconds();
        if (ms)
            fields << field("ms", JournalValue::integer(*ms));
        // Left out for files that took less than a second. Bytes times 8, over 1,000 and over the
        // milliseconds, is megabits per second: 50,000,000 bytes in 4,000 ms give 100.
        if (ms && *ms >= 1000 && record.size && *record.size > 0)
            fields << field("mbps", JournalValue::number(static_cast<double>(*record.size) * 8 / 1000 /
                                                         static_cast<double>(*ms)));
        if (record.lostBytes > 0)
            fields << field("lost", JournalValue::bytes(record.lostBytes));
    }
    // Past the cap an event goes through `sendOnly` instead, and `journalEnd` marks the job as
    // capped.
    if (*counter < fileEventsJournaled) {
        *counter += 1;
        Journal::log(level, JournalArea::transfer, name, fields);
    } else {
        Journal::sendOnly(level, JournalArea::transfer, name, fields);
    }
}

void TransferJob::noteLanded(const QString& name, std::optional<qint64> size)
{
    m_copiedFiles.append(name);
    // The file is whole now. Left in the set, it would be recorded as unfinished at the end of the
    // run.
    m_writtenThisRun.remove(name);
    const LedgerEvent landing = m_ledger.landed(name, size, wallNow());
    // Takes the size from the ledger's record, since the one passed in may be empty. `seeStats`
    // subtracts this sum to find the bytes that were thrown away.
    m_landedSinceCarry += std::get<LedgerEvent::Landed>(landing.event).record.size.value_or(0);
    journal(landing);
}

} // namespace RcloneKit
