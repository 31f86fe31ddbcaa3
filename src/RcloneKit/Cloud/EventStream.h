#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Cloud/ServerEvents.h"
#include "RcloneKit/Net/WireTransport.h"

#include <QObject>
#include <deque>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The events of one open database stream, in the order the database sent them. The bytes are
// buffered as they arrive, however slowly the events are read, and parsed as they are asked for.
// Dropping the stream closes its connection. Lives on the thread of its transport.
class EventStream {
public:
    explicit EventStream(std::unique_ptr<WireChunks> bytes);
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream();

    // The next event; none once the database closed the stream (a block it left unfinished is
    // dropped); throws the transport's error when the connection failed, after every event before
    // it. A cancelled read ends the stream and closes its connection at once, so a stream that has
    // fallen silent (no byte, no end) is left by cancelling.
    QCoro::Task<std::optional<ServerEvent>> next(CancelToken cancel = {});

private:
    std::unique_ptr<WireChunks> m_bytes;
    ServerEventParser m_parser;
    std::deque<ServerEvent> m_ready;
    bool m_cancelled = false;
    // Where a cancellation from another thread is handled; it goes with the stream.
    std::unique_ptr<QObject> m_context;
};

} // namespace RcloneKit
