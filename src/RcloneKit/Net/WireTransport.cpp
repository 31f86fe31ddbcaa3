/*
 * Gives requests a text form and errors fixed messages, and queues stream lines between producer
 * and reader. push stores a chunk and posts a wake; next empties the queue before it reports the
 * end or rethrows the failure. Once the queue has ended, push and fail change nothing.
 */
#include "RcloneKit/Net/WireTransport.h"

namespace RcloneKit {

QString WireRequest::description() const
{
    return method + QLatin1Char(' ') + url.path();
}

QDebug operator<<(QDebug debug, const WireRequest& request)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << request.description();
    return debug;
}

const char* WireError::what() const noexcept
{
    switch (m_kind) {
    case Kind::timedOut:
        return "The request took too long.";
    case Kind::cannotConnect:
        return "Could not connect.";
    case Kind::connectionLost:
        return "The connection was lost.";
    case Kind::insecureRedirect:
        return "The server sent the request elsewhere; it was not followed.";
    case Kind::failed:
        break;
    }
    return "The request failed.";
}

namespace {
// The reader resumes from the event loop, not inside the producer's call: a reader that stops and
// drops the stream must not destroy the producer under its own feet.
void wakeLater(AsyncEvent* event)
{
    QMetaObject::invokeMethod(
        event, [event] { event->set(); }, Qt::QueuedConnection);
}
} // namespace

WireChunks::WireChunks() : m_ready(std::make_unique<AsyncEvent>()) {}

WireChunks::~WireChunks() = default;

QCoro::Task<std::optional<QByteArray>> WireChunks::next()
{
    // A wake does not promise a chunk, hence the loop: two pushes post two wakes, and a reader
    // that took both chunks after the first is woken again with nothing queued.
    while (m_chunks.empty() && !m_ended) {
        m_ready->reset();
        co_await m_ready->wait();
    }
    if (!m_chunks.empty()) {
        QByteArray chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        co_return chunk;
    }
    if (m_error)
        std::rethrow_exception(m_error);
    co_return std::nullopt;
}

void WireChunks::push(QByteArray chunk)
{
    if (m_ended)
        return;
    m_chunks.push_back(std::move(chunk));
    wakeLater(m_ready.get());
}

void WireChunks::finish()
{
    m_ended = true;
    wakeLater(m_ready.get());
}

void WireChunks::fail(std::exception_ptr error)
{
    if (m_ended)
        return;
    // Stored before finish() sets the end flag, since next() looks for an error once the queue is
    // empty and ended.
    m_error = std::move(error);
    finish();
}

} // namespace RcloneKit
