#include "VeyLogKit/Watchdog.h"

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/LogField.h"
#include "VeyLogKit/MainWork.h"
#include "VeyLogKit/Recorder.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace VeyLogKit {

namespace {

std::int64_t milliseconds(double seconds)
{
    return static_cast<std::int64_t>(seconds * 1000);
}

} // namespace

Watchdog::Watchdog(Recorder& recorder, Ping ping, Settings settings, Clock clock, MainWork* work)
    : m_recorder(recorder), m_ping(std::move(ping)), m_clock(std::move(clock)),
      m_threshold(milliseconds(settings.threshold)), m_intervalMs(milliseconds(settings.interval)),
      m_sleepGap(milliseconds(settings.sleepGap.value_or(settings.interval + 2))),
      m_grace(milliseconds(settings.grace)), m_restMs(milliseconds(settings.rest)), m_work(work)
{
    if (!m_clock)
        m_clock = [&recorder] { return recorder.elapsed(); };
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_waitLock);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_work)
        m_work->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "halvane.veylog.watchdog");
        CrashCapture::guardThread();
        for (;;) {
            {
                std::unique_lock lock(m_waitLock);
                if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs),
                                    [this] { return !m_running; }))
                    return;
            }
            waitOutRest();
            if (!m_running)
                return;
            check();
        }
    });
}

bool Watchdog::resting() const
{
    return restingSince().has_value();
}

std::optional<std::uint64_t> Watchdog::restingSince() const
{
    if (!m_work || !m_work->watching())
        return std::nullopt;
    std::optional<std::uint64_t> begun;
    {
        std::lock_guard lock(m_shared->lock);
        if (!m_shared->state.out)
            begun = m_shared->state.begun;
    }
    if (!begun || m_work->begun() != *begun)
        return std::nullopt;
    return begun;
}

void Watchdog::waitOutRest()
{
    const std::optional<std::uint64_t> since = restingSince();
    if (!since)
        return;
    m_work->waitForWork(*since, std::chrono::steady_clock::now() + std::chrono::milliseconds(m_restMs),
                        [this] { return !m_running; });
    // The wait is the watchdog's own, not a gap in which the process did not run.
    m_lastTick.reset();
}

void Watchdog::endHang(std::int64_t ms)
{
    const std::int64_t since = *m_hang;
    m_hang.reset();
    m_recorder.watchdogRecovered(since, ms);
}

void Watchdog::check()
{
    const std::int64_t now = m_clock();
    // A long gap means the process did not run (suspend): the hang ends at the check before the gap.
    if (m_lastTick && now - *m_lastTick > m_sleepGap) {
        const std::int64_t before = *m_lastTick;
        m_lastTick = now;
        {
            std::lock_guard lock(m_shared->lock);
            m_shared->state.out = false;
        }
        m_slow.reset();
        if (m_hang)
            endHang(before - *m_hang);
        return;
    }
    m_lastTick = now;

    const Phase phase = m_recorder.phase();
    if (phase != Phase::launching && phase != Phase::front) {
        {
            std::lock_guard lock(m_shared->lock);
            m_shared->state.out = false;
        }
        if (m_hang)
            endHang(now - *m_hang);
        return;
    }
    if (!m_graceEnd)
        m_graceEnd = now + m_grace;

    PingState ping;
    {
        std::lock_guard lock(m_shared->lock);
        ping = m_shared->state;
    }
    if (ping.out) {
        if (now - ping.sentAt < m_threshold)
            return;
        if (!m_hang) {
            if (m_graceEnd && ping.sentAt < *m_graceEnd && now < *m_graceEnd + m_threshold) {
                m_slow = ping.sentAt;
                return;
            }
            m_slow.reset();
            m_hang = ping.sentAt;
        } else {
            m_slow.reset();
        }
        m_recorder.watchdogHanging(ping.sentAt, now);
        return;
    }
    if (m_hang)
        endHang(ping.answered - *m_hang);
    if (m_slow) {
        const LogField fields[] = {
            LogField::integer("ms", std::max<std::int64_t>(0, ping.answered - *m_slow))};
        m_recorder.step("veylog.slow_start", fields);
        m_slow.reset();
    }
    m_recorder.watchdogAlive();
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->state.out = true;
        m_shared->state.sentAt = now;
    }
    // The answer notes the main thread's work as it runs there: anything after it is new work.
    m_ping([shared = m_shared, clock = m_clock, work = m_work] {
        const std::int64_t answered = clock();
        const std::optional<std::uint64_t> begun =
            work ? std::optional<std::uint64_t>(work->begun()) : std::nullopt;
        std::lock_guard lock(shared->lock);
        shared->state.answered = answered;
        shared->state.begun = begun;
        shared->state.out = false;
    });
}

} // namespace VeyLogKit
