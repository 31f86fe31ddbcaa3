#include "RcloneKit/Cloud/EventStream.h"

namespace RcloneKit {

EventStream::EventStream(std::unique_ptr<WireChunks> bytes)
    : m_bytes(std::move(bytes)), m_context(std::make_unique<QObject>())
{}

EventStream::~EventStream() = default;

QCoro::Task<std::optional<ServerEvent>> EventStream::next(CancelToken cancel)
{
    while (m_ready.empty()) {
        if (m_cancelled || !m_bytes)
            throw CancellationError();
        cancel.check();
        std::optional<QByteArray> chunk;
        {
            // Ends the wait for bytes that may never come; the chunks then end with the cancellation.
            CancelRegistration onCancel(cancel, m_context.get(), [this] {
                m_cancelled = true;
                if (m_bytes)
                    m_bytes->fail(std::make_exception_ptr(CancellationError()));
            });
            auto reading = m_bytes->next();
            try {
                chunk = co_await std::move(reading);
            } catch (const CancellationError&) {
                // The cancellation the callback put in; anything else the connection threw goes on.
                if (!m_cancelled)
                    throw;
            }
        }
        if (m_cancelled || cancel.isCancelled()) {
            m_cancelled = true;
            // Dropping the bytes ends the reading and closes the connection now.
            m_bytes.reset();
            throw CancellationError();
        }
        if (!chunk)
            co_return std::nullopt;
        for (ServerEvent& event : m_parser.feed(*chunk))
            m_ready.push_back(std::move(event));
    }
    ServerEvent event = std::move(m_ready.front());
    m_ready.pop_front();
    co_return event;
}

} // namespace RcloneKit
