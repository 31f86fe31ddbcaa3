#include "RcloneKit/Async/AsyncEvent.h"

#include <QMetaObject>
#include <algorithm>

namespace RcloneKit {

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
    QMetaObject::invokeMethod(this, &AsyncEvent::set, Qt::QueuedConnection);
}

} // namespace RcloneKit
