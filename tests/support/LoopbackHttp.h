#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

namespace FerrowTest {

// One request as the fake saw it. Header names are lower-cased.
struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QByteArray path() const
    {
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
};

// What a handler does with one connection's request: a plain reply, or a stream it feeds over time
// (chunks, stalls, a reset). The responder stays valid while its connection is open.
class HttpResponder {
public:
    explicit HttpResponder(QTcpSocket* socket) : m_socket(socket) {}

    void reply(int status, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers = {{"Content-Type", "application/json"}});
    // Starts a chunked reply (for event streams); feed it with `chunk`, end it with `endChunks`.
    void startChunked(int status, const QList<QPair<QByteArray, QByteArray>>& headers = {
                                      {"Content-Type", "text/event-stream"}});
    void chunk(const QByteArray& bytes);
    void endChunks();
    // Bytes exactly as given: for broken or odd replies.
    void raw(const QByteArray& bytes);
    // Ends the connection with a TCP reset, as a dropped network would.
    void reset();
    void close();
    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

private:
    QPointer<QTcpSocket> m_socket;
};

// A loopback HTTP/1.1 server on 127.0.0.1 at a free port, standing in for an outside service whose
// base address the code under test takes. A handler that does not answer leaves the request stalled.
class LoopbackHttp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoopbackHttp)

public:
    using Handler = std::function<void(const HttpRequest&, HttpResponder&)>;

    explicit LoopbackHttp(QObject* parent = nullptr);
    ~LoopbackHttp() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const { return m_server.serverPort(); }
    QUrl baseUrl() const;

    const QList<HttpRequest>& requests() const { return m_requests; }
    // The responders of open connections, oldest first, for handlers that feed a stream later.
    QList<HttpResponder*> openResponders() const;

Q_SIGNALS:
    void requestArrived();
    // The connection of this responder ended (either side closed it); writing through it does nothing
    // from now on.
    void connectionEnded(FerrowTest::HttpResponder* responder);

private:
    void accept();
    void readFrom(QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QTcpSocket*, HttpResponder*> m_responders;
    // Responders whose connection ended: a handler may still hold one (a timer that trickles a body),
    // and writing through it then does nothing, so they live as long as the server.
    QList<HttpResponder*> m_ended;
};

} // namespace FerrowTest
