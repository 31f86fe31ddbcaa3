#pragma once

#include <QObject>
#include <coroutine>
#include <vector>

namespace RcloneKit {

// A flag that coroutines can wait on: `co_await event.wait()` goes on at once when the flag is set,
// else when `set()` is called. Waiters resume inside `set()`, so a manual clock's advance or a
// channel's push has its effect before it returns. It lives on one thread; `set()` from another
// thread must go through that thread's loop (it is a QObject for that).
class AsyncEvent final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AsyncEvent)

public:
    class Awaiter {
    public:
        explicit Awaiter(AsyncEvent* event) : m_event(event) {}
        // Moved only before it suspends (co_await may move it into place); never once registered.
        Awaiter(Awaiter&& other) noexcept : m_event(other.m_event) { other.m_event = nullptr; }
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();
        bool await_ready() const noexcept { return !m_event || m_event->m_set; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}

    private:
        friend class AsyncEvent;
        AsyncEvent* m_event;
        std::coroutine_handle<> m_handle;
    };

    explicit AsyncEvent(QObject* parent = nullptr) : QObject(parent) {}
    ~AsyncEvent() override;

    bool isSet() const { return m_set; }
    void set();
    // Sets the flag from the event loop rather than now: for a signal handler whose sender a
    // resumed waiter might destroy.
    void setSoon();
    void reset() { m_set = false; }
    Awaiter wait() { return Awaiter(this); }

private:
    bool m_set = false;
    std::vector<Awaiter*> m_waiters;
};

} // namespace RcloneKit
