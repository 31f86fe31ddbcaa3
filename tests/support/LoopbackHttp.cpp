#include "support/LoopbackHttp.h"

#include <stdexcept>
#include <sys/socket.h>

namespace FerrowTest {

namespace {
QByteArray statusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    for (const auto& [k, v] : headers)
        out += k + ": " + v + "\r\n";
    return out;
}
} // namespace

void HttpResponder::reply(int status, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (!isOpen())
        return;
    QByteArray out = head(status, headers);
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    m_socket->write(out);
    m_socket->flush();
}

void HttpResponder::startChunked(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (!isOpen())
        return;
    m_socket->write(head(status, headers) + "Transfer-Encoding: chunked\r\n\r\n");
    m_socket->flush();
}

void HttpResponder::chunk(const QByteArray& bytes)
{
    if (!isOpen() || bytes.isEmpty())
        return;
    m_socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    m_socket->flush();
}

void HttpResponder::endChunks()
{
    raw("0\r\n\r\n");
}

void HttpResponder::raw(const QByteArray& bytes)
{
    if (!isOpen())
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

void HttpResponder::reset()
{
    if (!m_socket)
        return;
    // A zero linger turns the close into a reset (RST) rather than an orderly end of stream.
    const linger hard{1, 0};
    ::setsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    m_socket->abort();
}

void HttpResponder::close()
{
    if (m_socket)
        m_socket->disconnectFromHost();
}

LoopbackHttp::LoopbackHttp(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttp::accept);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the loopback HTTP fake could not listen");
}

LoopbackHttp::~LoopbackHttp()
{
    for (auto* responder : std::as_const(m_responders))
        delete responder;
    qDeleteAll(m_ended);
}

QUrl LoopbackHttp::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QList<HttpResponder*> LoopbackHttp::openResponders() const
{
    QList<HttpResponder*> out;
    for (auto* r : m_responders)
        if (r->isOpen())
            out.append(r);
    return out;
}

void LoopbackHttp::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_responders.insert(socket, new HttpResponder(socket));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            if (HttpResponder* responder = m_responders.take(socket)) {
                Q_EMIT connectionEnded(responder);
                m_ended.append(responder);
            }
            socket->deleteLater();
        });
    }
}

void LoopbackHttp::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        HttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        Q_EMIT requestArrived();
        if (m_handler)
            m_handler(request, *m_responders.value(socket));
        else
            m_responders.value(socket)->reply(404, {});
        if (!m_responders.contains(socket))
            return;
    }
}

} // namespace FerrowTest
