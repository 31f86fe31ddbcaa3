#include "Ferrow/Diagnostics/MainThreadWatchdog.h"

#include "RcloneKit/Journal/Journal.h"
#include "VeyLogKit/MainWork.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <pthread.h>
#include <time.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

StallWatch::Instant monotonicNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

MainThreadWatchdog::MainThreadWatchdog(Now now, VeyLogKit::MainWork* work)
    : m_now(now ? std::move(now) : Now(&monotonicNow)), m_work(work), m_watch(std::make_shared<Watch>())
{
    m_watch->now = m_now;
    m_watch->work = work;
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    {
        std::lock_guard lock(m_threadLock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_work)
        m_work->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void MainThreadWatchdog::start()
{
    std::lock_guard guard(m_threadLock);
    if (m_thread.joinable() || m_stopping)
        return;
    m_thread = std::thread([this] {
        // Named for whoever reads a stack dump or the process's threads.
        ::pthread_setname_np(::pthread_self(), "ferrow.watchdog");
        std::unique_lock lock(m_threadLock);
        for (;;) {
            if (m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping.load(); }))
                return;
            lock.unlock();
            waitOutRest();
            if (m_stopping)
                return;
            tick();
            lock.lock();
        }
    });
}

void MainThreadWatchdog::tick()
{
    const StallWatch::Instant now = m_now();
    const bool matters = seen().matters();
    StallWatch::Tick result;
    {
        std::lock_guard lock(m_watch->lock);
        result = m_watch->watch.tick(now, matters);
    }
    write(result.action);
    if (!result.post)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The answer proves the main thread alive by running there; it holds only the stall state, so a
    // watchdog gone meanwhile leaves it nothing to do.
    const std::weak_ptr<Watch> weak = m_watch;
    auto answer = [weak] {
        const std::shared_ptr<Watch> watch = weak.lock();
        if (!watch)
            return;
        const StallWatch::Instant at = watch->now();
        // Noted as it runs on the main thread: anything after it is new work.
        const std::optional<std::uint64_t> begun =
            watch->work ? std::optional<std::uint64_t>(watch->work->begun()) : std::nullopt;
        std::lock_guard lock(watch->lock);
        if (watch->watch.ping) {
            watch->watch.ping->answered = at;
            watch->begunAtAnswer = begun;
        }
    };
    if (m_work)
        m_work->post(std::move(answer));
    else
        QMetaObject::invokeMethod(application, std::move(answer), Qt::QueuedConnection);
}

std::optional<std::uint64_t> MainThreadWatchdog::restingSince() const
{
    if (!m_work || !m_work->watching())
        return std::nullopt;
    std::optional<std::uint64_t> begun;
    {
        std::lock_guard lock(m_watch->lock);
        if (m_watch->watch.ping && m_watch->watch.ping->answered)
            begun = m_watch->begunAtAnswer;
    }
    if (!begun || m_work->begun() != *begun)
        return std::nullopt;
    return begun;
}

bool MainThreadWatchdog::resting() const
{
    return restingSince().has_value();
}

void MainThreadWatchdog::waitOutRest()
{
    if (const std::optional<std::uint64_t> since = restingSince())
        m_work->waitForWork(*since, std::chrono::steady_clock::now() + kRest,
                            [this] { return m_stopping.load(); });
}

void MainThreadWatchdog::setActive(bool active)
{
    std::lock_guard lock(m_seenLock);
    m_seen.active = active;
}

void MainThreadWatchdog::setVisible(bool visible)
{
    std::lock_guard lock(m_seenLock);
    m_seen.visible = visible;
}

void MainThreadWatchdog::setBusy(bool busy)
{
    std::lock_guard lock(m_seenLock);
    m_seen.busy = busy;
}

StallWatch::Seen MainThreadWatchdog::seen() const
{
    std::lock_guard lock(m_seenLock);
    return m_seen;
}

void MainThreadWatchdog::forgetPing()
{
    std::lock_guard lock(m_watch->lock);
    m_watch->watch.ping.reset();
}

std::optional<StallWatch::Ping> MainThreadWatchdog::ping() const
{
    std::lock_guard lock(m_watch->lock);
    return m_watch->watch.ping;
}

void MainThreadWatchdog::write(const StallWatch::Action& action)
{
    if (action.kind == StallWatch::Action::Kind::nothing)
        return;
    const QString name =
        action.kind == StallWatch::Action::Kind::stalling ? u"main_stalling"_s : u"main_stalled"_s;
    if (action.mattered)
        Journal::warning(JournalArea::system, name, {{u"ms"_s, JournalValue::integer(action.ms)}});
    else
        Journal::info(
            JournalArea::system, name,
            {{u"ms"_s, JournalValue::integer(action.ms)}, {u"idle"_s, JournalValue::boolean(true)}});
}

} // namespace Ferrow
