#pragma once

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/CancelToken.h"

#include <QByteArray>
#include <QDebug>
#include <QMap>
#include <QString>
#include <QUrl>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// One HTTP request of the cloud features. Its text form never shows the host, the query, a header
// or the body: tokens travel in query strings and headers.
struct WireRequest {
    QString method;
    QUrl url;
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;

    // The method and the path alone, e.g. "PUT /some/node.json".
    QString description() const;
    bool operator==(const WireRequest&) const = default;
};

// Debug output shows the text form only.
QDebug operator<<(QDebug debug, const WireRequest& request);

// The whole answer to a sent request. Any HTTP status is a normal answer for the caller to judge.
struct WireReply {
    int status = 0; // 0 when the answer was not an HTTP answer
    QByteArray body;
    bool operator==(const WireReply&) const = default;
};

// A failure below HTTP: no connection, a time-out, a lost connection, a refused redirect. It carries
// no URL and no platform error text, which would hold the request's address and so its token.
class WireError final : public std::exception {
public:
    enum class Kind { timedOut, cannotConnect, connectionLost, insecureRedirect, failed };

    WireError(Kind kind, int code = 0) : m_kind(kind), m_code(code) {}

    Kind kind() const { return m_kind; }
    // The platform's numeric error code (QNetworkReply::NetworkError), 0 when there is none.
    int code() const { return m_code; }
    const char* what() const noexcept override;

private:
    Kind m_kind;
    int m_code;
};

// The body of an event stream as lines: each chunk ends with its line feed, except a last partial
// line at a normal end. Chunks are buffered without limit, so a slow reader never stalls the
// connection. Dropping the object stops the reading and closes the connection.
class WireChunks {
public:
    WireChunks();
    WireChunks(const WireChunks&) = delete;
    WireChunks& operator=(const WireChunks&) = delete;
    ~WireChunks();

    // The next chunk in byte order; nothing once the body ended normally; throws what ended it
    // otherwise, after every complete line that came before.
    QCoro::Task<std::optional<QByteArray>> next();

    // Producer side, for the transport and for fakes of it.
    void push(QByteArray chunk);
    void finish();
    void fail(std::exception_ptr error);
    bool isEnded() const { return m_ended; }
    // What feeds the chunks; it is destroyed (and so stops) with them.
    void setSource(std::unique_ptr<QObject> source) { m_source = std::move(source); }

private:
    std::deque<QByteArray> m_chunks;
    bool m_ended = false;
    std::exception_ptr m_error;
    std::unique_ptr<AsyncEvent> m_ready;
    std::unique_ptr<QObject> m_source; // last: destroyed first, while the rest still stands
};

// An opened event stream. The status is known before any body byte is read.
struct WireStream {
    int status = 0; // 0 when the answer was not an HTTP answer
    std::unique_ptr<WireChunks> bytes;
};

// How the cloud features speak HTTP; callers hold this interface so tests can give them a fake.
// Only failures below HTTP are thrown (WireError, or CancellationError when `cancel` fires).
class WireTransport {
public:
    virtual ~WireTransport() = default;
    virtual QCoro::Task<WireReply> send(WireRequest request, CancelToken cancel = {}) = 0;
    virtual QCoro::Task<WireStream> open(WireRequest request, CancelToken cancel = {}) = 0;
};

} // namespace RcloneKit
