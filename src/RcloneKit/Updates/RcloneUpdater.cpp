#include "RcloneKit/Updates/RcloneUpdater.h"

#include "RcloneKit/Core/RcloneLocator.h"

#include <algorithm>

namespace RcloneKit {

namespace {

qint64 msecs(ContinuousClock::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

RcloneUpdater::RcloneUpdater(RcloneStore store, UpdateClock clock, UpdateMemory& memory, UpdaterHost host,
                             RcloneArch arch, std::optional<ReleaseSource> source, UpdateSchedule schedule,
                             Steps steps, OnChange onChange)
    : m_store(std::move(store)), m_clock(clock), m_memory(memory), m_host(std::move(host)), m_arch(arch),
      m_source(std::move(source)), m_schedule(schedule), m_steps(std::move(steps)),
      m_onChange(std::move(onChange))
{}

RcloneUpdater::~RcloneUpdater()
{
    m_tasks.drain();
}

void RcloneUpdater::start(bool immediately)
{
    if (m_loop)
        return;
    try {
        m_store.recover();
    } catch (const UpdateFailure&) {
        // A half-done install that cannot be put right now is tried again at the next start; the pass
        // reports a folder it cannot write.
    }
    const QDateTime now = m_clock.now();
    const QDateTime first = immediately ? now : now.addMSecs(msecs(m_schedule.launchDelay));
    m_loop = m_tasks.token().child();
    m_tasks.start(loop(first, *m_loop));
}

void RcloneUpdater::stop()
{
    if (!m_loop)
        return;
    m_loop->cancel();
    m_loop.reset();
}

QCoro::Task<void> RcloneUpdater::checkNow()
{
    co_await run(Reason::manual, m_tasks.token());
}

QCoro::Task<void> RcloneUpdater::checkIfEnabled()
{
    // Awaited into a value of its own: with the co_await in the if's condition and another in its branch,
    // g++ 12 mishandles the frame (never freed, or resumed after it was left).
    const bool enabled = co_await m_host.isEnabled();
    if (enabled)
        co_await run(Reason::automatic, m_tasks.token());
}

QCoro::Task<void> RcloneUpdater::setState(UpdateState state)
{
    m_state = std::move(state);
    if (m_onChange)
        co_await m_onChange(m_state);
}

void RcloneUpdater::noteProgress(std::optional<double> fraction)
{
    if (m_state.kind() != UpdateState::Kind::downloading || !fraction)
        return;
    const std::optional<double> shown = m_state.fraction();
    if (shown ? *fraction <= *shown : *fraction <= -1)
        return;
    m_tasks.start(setState(UpdateState::downloading(m_state.version(), fraction)));
}

QCoro::Task<void> RcloneUpdater::loop(QDateTime first, CancelToken token)
{
    if (m_steps.heal) {
        try {
            co_await m_steps.heal(*this);
        } catch (...) {
            // The own copy stays as it is; the next pass replaces it if it can.
        }
    }
    const bool reachedFirst = co_await waitUntil(first, token);
    if (!reachedFirst)
        co_return;
    for (bool firstTurn = true;; firstTurn = false) {
        const QDateTime now = m_clock.now();
        // The first turn after launch checks whatever the record says.
        const bool enabled = co_await m_host.isEnabled();
        if (enabled && (firstTurn || isDue()))
            co_await run(Reason::automatic, token);
        const bool reached = co_await waitUntil(nextWake(now), token);
        if (!reached)
            co_return;
    }
}

QCoro::Task<void> RcloneUpdater::run(Reason reason, CancelToken token)
{
    // Passes never overlap, and a request made during one is not queued.
    if (m_running)
        co_return;
    m_running = true;
    m_target.reset();
    bool quietEnd = false;
    std::optional<UpdateFailure> failure;
    try {
        if (m_steps.pass)
            co_await m_steps.pass(*this, reason, token);
    } catch (const CancellationError&) {
        quietEnd = true;
    } catch (const SwitchedOff&) {
        quietEnd = true;
    } catch (...) {
        failure = UpdateFailure::from(std::current_exception());
    }
    try {
        if (quietEnd) {
            m_store.wipeStaging();
            co_await setState(UpdateState::current());
        } else if (failure) {
            co_await fail(*failure);
        }
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
}

QCoro::Task<void> RcloneUpdater::fail(UpdateFailure failure)
{
    m_store.wipeStaging();
    const QDateTime now = m_clock.now();
    UpdateRecord record = recordAt(now);
    switch (failure.retry()) {
    case UpdateFailure::Retry::soon:
        m_retryAt = now.addMSecs(msecs(m_schedule.retryAfterTrouble));
        break;
    case UpdateFailure::Retry::later:
        // The check counts as done: the daily rhythm takes over from an earlier retry time, which would
        // otherwise stay in the past and make every poll a new attempt.
        m_retryAt.reset();
        record.lastCheck = now;
        break;
    case UpdateFailure::Retry::blocked:
        m_retryAt.reset();
        record.lastCheck = now;
        // A skip of a blocked version keeps the time of the first block.
        if (failure.kind() != UpdateFailure::Case::skippedVersion && m_target) {
            record.blockedVersion = *m_target;
            record.blockedAt = now;
        }
        break;
    }
    m_memory.save(record);
    co_await setState(UpdateState::failed(std::move(failure), now));
}

UpdateRecord RcloneUpdater::recordAt(const QDateTime& now) const
{
    // A check or block dated after now was recorded before the clock was set back. It is moved to now
    // once, in the record itself, so the next check comes a day from now rather than years away, and
    // the day counts from this moment instead of moving along with the clock.
    const UpdateRecord record = m_memory.load();
    const UpdateRecord clamped = record.clampedTo(now);
    if (clamped != record)
        m_memory.save(clamped);
    return clamped;
}

std::optional<QDateTime> RcloneUpdater::dueAt(const QDateTime& now) const
{
    if (m_retryAt)
        return m_retryAt;
    const UpdateRecord record = recordAt(now);
    if (!record.lastCheck)
        return std::nullopt;
    return record.lastCheck->addMSecs(msecs(m_schedule.every));
}

bool RcloneUpdater::isDue() const
{
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> due = dueAt(now);
    return !due || now >= *due;
}

QDateTime RcloneUpdater::nextWake(const QDateTime& now) const
{
    const QDateTime candidate = now.addMSecs(msecs(m_schedule.poll));
    const std::optional<QDateTime> due = dueAt(now);
    if (due && *due > now)
        return std::min(candidate, *due);
    return candidate;
}

QCoro::Task<bool> RcloneUpdater::waitUntil(QDateTime date, CancelToken token) const
{
    for (;;) {
        const QDateTime now = m_clock.now();
        if (now >= date)
            co_return !token.isCancelled();
        const auto left = std::max<ContinuousClock::Duration>(std::chrono::milliseconds(now.msecsTo(date)),
                                                              std::chrono::milliseconds(1));
        QCoro::Task<bool> sleeping = m_clock.sleepFor(left, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept)
            co_return false;
    }
}

std::optional<RcloneInstall> RcloneUpdater::best(const QList<RcloneInstall>& installs)
{
    std::optional<RcloneInstall> best;
    for (const RcloneInstall& install : installs) {
        if (!best || RcloneLocator::compare(install.version, best->version) == std::strong_ordering::greater)
            best = install;
    }
    return best;
}

} // namespace RcloneKit
