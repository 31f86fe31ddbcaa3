#include "RcloneKit/Async/AsyncEvent.h"

#include <QMetaObject>
#include <QSet>
#include <algorithm>
#include <mutex>

namespace RcloneKit {

namespace {

// The events with a set already on its way through their loop. A channel fed thousands of lines in
// one read then posts one event instead of one per line; setSoon may come from any thread.
std::mutex pendingMutex;

QSet<const AsyncEvent*>& pendingSets()
{
    static QSet<const AsyncEvent*> pending;
    return pending;
}

} // namespace

AsyncEvent::Awaiter::~Awaiter()
{
    // A coroutine destroyed while it waits must not be resumed later.
    if (m_event && m_handle)
        std::erase(m_event->m_waiters, this);
}

void AsyncEvent::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    m_event->m_waiters.push_back(this);
}

AsyncEvent::~AsyncEvent()
{
    {
        std::lock_guard lock(pendingMutex);
        pendingSets().remove(this);
    }
    for (Awaiter* w : m_waiters)
        w->m_event = nullptr;
}

void AsyncEvent::set()
{
    if (m_set)
        return;
    m_set = true;
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (Awaiter* w : waiters) {
        w->m_event = nullptr;
        w->m_handle.resume();
    }
}

void AsyncEvent::setSoon()
{
    {
        std::lock_guard lock(pendingMutex);
        if (pendingSets().contains(this))
            return;
        pendingSets().insert(this);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(pendingMutex);
                pendingSets().remove(this);
            }
            set();
        },
        Qt::QueuedConnection);
}

} // namespace RcloneKit
