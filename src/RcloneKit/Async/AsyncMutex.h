#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <deque>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// A lock for coroutines that serialise their operations across waits: callers get it in the order
// they asked for it, and a caller cancelled while waiting leaves the line without holding up the
// others. The lock is handed over through the event loop, so a long line never nests one holder's
// work inside the previous holder's release. Lives on one thread and outlives its users.
class AsyncMutex {
public:
    // Holds the mutex until it goes.
    class Lock {
    public:
        Lock() = default;
        Lock(Lock&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Lock& operator=(Lock&& other) noexcept;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

    private:
        friend class AsyncMutex;
        explicit Lock(AsyncMutex* mutex) : m_mutex(mutex) {}
        AsyncMutex* m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Throws CancellationError when `token` is cancelled before the lock is this caller's.
    QCoro::Task<Lock> lock(CancelToken token = {});
    bool isLocked() const { return m_locked; }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    struct Waiter;
    void unlock();

    bool m_locked = false;
    std::deque<Waiter*> m_waiters;
};

} // namespace RcloneKit
