/*
 * Time moves only through calls: sleeping coroutines are listed in m_sleepers, and advancing wakes
 * the due ones inside the call, earliest deadline first. The wall time follows from its last set
 * value.
 */
#include "RcloneKit/Async/ManualClock.h"

#include "RcloneKit/Async/AsyncEvent.h"

#include <algorithm>

namespace RcloneKit {

ManualClock::ManualClock(QDateTime wallStart)
{
    setWall(wallStart.toUTC());
}

void ManualClock::setWall(const QDateTime& wall)
{
    m_wallClock.m_wall = wall;
    m_wallSet = wall;
    m_wallSetAt = m_now;
}

void ManualClock::moveTo(Instant instant)
{
    m_now = instant;
    // Counted from the last set value, so fractions add up: two moves of 0.6 ms give 1 ms, not 0.
    m_wallClock.m_wall = m_wallSet.addMSecs(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_wallSetAt).count());
}

ManualClock::~ManualClock()
{
    // Whoever still sleeps is released as cancelled rather than left hanging forever.
    auto left = std::move(m_sleepers);
    for (auto& s : left)
        s.woke->set();
}

QCoro::Task<bool> ManualClock::sleepUntil(Instant deadline, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    if (deadline <= m_now)
        co_return true;
    AsyncEvent woke;
    bool reached = false;
    m_sleepers.push_back({deadline, &woke, &reached});
    CancelRegistration onCancel(token, &woke, [this, &woke] {
        // The entry points into this coroutine's frame, so it must go before the coroutine resumes
        // and ends.
        std::erase_if(m_sleepers, [&](const Sleeper& s) { return s.woke == &woke; });
        woke.set();
    });
    co_await woke.wait();
    co_return reached;
}

void ManualClock::advance(Duration by)
{
    const Instant target = m_now + by;
    for (;;) {
        auto due =
            std::min_element(m_sleepers.begin(), m_sleepers.end(),
                             [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
        if (due == m_sleepers.end() || due->deadline > target)
            break;
        // Time stands at each deadline while its sleeper runs, as it would on a real clock.
        const Sleeper s = *due;
        // Removed before waking, since the sleeper resumes inside set() and may sleep again; the
        // next round finds it. Advancing 10 s over repeated 4 s sleeps wakes at 4 and 8.
        m_sleepers.erase(due);
        if (s.deadline > m_now)
            moveTo(s.deadline);
        *s.reached = true;
        s.woke->set();
    }
    moveTo(target);
}

} // namespace RcloneKit
