#pragma once

#include "RcloneKit/Async/AsyncEvent.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// A single-consumer queue on one thread: producers never wait; `next()` gives the items in order,
// then nothing once the channel is closed and drained. Unbounded, nothing is dropped; made with a
// limit it keeps only the newest items (a progress feed whose reader only needs the latest). A waiting
// consumer is resumed from the event loop, never inside `push`, so a producer's signal handler is
// never re-entered by the consumer (which may, say, destroy the producer).
template <typename T> class Channel {
public:
    Channel() : m_ready(std::make_unique<AsyncEvent>()) {}
    // Keeps at most `newest` items (at least one), dropping the oldest.
    explicit Channel(std::size_t newest)
        : m_limit(std::max<std::size_t>(newest, 1)), m_ready(std::make_unique<AsyncEvent>())
    {}

    void push(T value)
    {
        if (m_closed)
            return;
        m_items.push_back(std::move(value));
        if (m_limit && m_items.size() > m_limit) {
            m_items.pop_front();
            ++m_dropped;
        }
        m_ready->setSoon();
    }

    // The items a limited channel dropped for newer ones.
    std::size_t dropped() const { return m_dropped; }

    void close()
    {
        m_closed = true;
        m_ready->setSoon();
    }

    bool isClosed() const { return m_closed; }
    std::size_t pending() const { return m_items.size(); }

    // Takes the next item without waiting, when there is one.
    std::optional<T> tryNext()
    {
        if (m_items.empty())
            return std::nullopt;
        T value = std::move(m_items.front());
        m_items.pop_front();
        return value;
    }

    QCoro::Task<std::optional<T>> next()
    {
        while (m_items.empty() && !m_closed) {
            m_ready->reset();
            co_await m_ready->wait();
        }
        co_return tryNext();
    }

private:
    std::deque<T> m_items;
    std::size_t m_limit = 0;
    std::size_t m_dropped = 0;
    bool m_closed = false;
    std::unique_ptr<AsyncEvent> m_ready;
};

} // namespace RcloneKit
