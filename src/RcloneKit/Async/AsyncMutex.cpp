#include "RcloneKit/Async/AsyncMutex.h"

#include "RcloneKit/Async/AsyncEvent.h"

#include <algorithm>

namespace RcloneKit {

struct AsyncMutex::Waiter {
    explicit Waiter(AsyncMutex* owner) : mutex(owner) {}
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    AsyncMutex* mutex;
    AsyncEvent wake;
    bool granted = false;
    bool taken = false;

    // A waiting coroutine destroyed before its turn leaves the line; one destroyed after the lock was
    // handed to it passes the lock on, so the mutex is never held by nobody.
    ~Waiter()
    {
        if (taken)
            return;
        if (granted)
            mutex->unlock();
        else
            std::erase(mutex->m_waiters, this);
    }
};

AsyncMutex::Lock& AsyncMutex::Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        if (m_mutex)
            m_mutex->unlock();
        m_mutex = other.m_mutex;
        other.m_mutex = nullptr;
    }
    return *this;
}

AsyncMutex::Lock::~Lock()
{
    if (m_mutex)
        m_mutex->unlock();
}

QCoro::Task<AsyncMutex::Lock> AsyncMutex::lock(CancelToken token)
{
    token.check();
    if (!m_locked && m_waiters.empty()) {
        m_locked = true;
        co_return Lock(this);
    }
    Waiter waiter(this);
    m_waiters.push_back(&waiter);
    CancelRegistration onCancel(token, &waiter.wake, [&waiter] { waiter.wake.setSoon(); });
    while (!waiter.granted && !token.isCancelled()) {
        waiter.wake.reset();
        co_await waiter.wake.wait();
    }
    // Handed over and cancelled at once: the lock is held now, so it is taken rather than lost.
    if (!waiter.granted)
        throw CancellationError();
    waiter.taken = true;
    co_return Lock(this);
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    Waiter* next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;
    next->wake.setSoon();
}

} // namespace RcloneKit
