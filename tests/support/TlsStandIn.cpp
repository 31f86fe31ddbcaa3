/*
 * Provides local TLS endpoints for download tests: certificates made with the openssl program, an
 * HTTPS server with prepared answers, and a CONNECT proxy that leads to a fixed local port. The
 * authority comes first, as the server takes its certificate and key from it; the proxy then takes
 * the server's port. Server and proxy work by Qt signals, so the thread they live in must run its
 * event loop for anything to be answered. Each connection keeps its state in shared pointers held
 * by its signal handlers.
 */
#include "support/TlsStandIn.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace FerrowTest {

namespace {

// File names in `arguments` are relative to `folder`. A program that cannot be started counts as a
// failure too, as `waitForFinished` then returns false.
bool openssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(u"openssl"_s, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Extensions for the signed server certificate, in the form openssl reads through "-extfile".
// Clients check the host name against subjectAltName, so a test can use only the names listed
// here.
const QString kNames = u"subjectAltName=DNS:localhost,DNS:downloads.rclone.org,IP:127.0.0.1\n"
                       "basicConstraints=CA:false\nextendedKeyUsage=serverAuth\n"_s;

} // namespace

TestAuthority::TestAuthority()
{
    const QString d = m_dir.path();
    {
        // The inner scope closes the file, and so flushes it, before openssl reads it.
        QFile ext(d + u"/leaf.ext"_s);
        if (ext.open(QIODevice::WriteOnly))
            ext.write(kNames.toUtf8());
    }
    // Shared by the three key-making calls: a new P-256 key, stored unencrypted by "-nodes" so
    // that it can be loaded without a passphrase.
    const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s};
    // The order matters: the authority is made first, then the server's key and request, and the
    // third call signs that request with the authority's key. The last call makes the stranger,
    // which signs itself. The chain stops at the first failure.
    const bool made =
        openssl(d, QStringList{u"req"_s, u"-x509"_s} + ec +
                       QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s,
                                   u"-subj"_s, u"/CN=Ferrow Test Authority"_s, u"-addext"_s,
                                   u"basicConstraints=critical,CA:true"_s, u"-addext"_s,
                                   u"keyUsage=critical,keyCertSign,cRLSign"_s}) &&
        openssl(d, QStringList{u"req"_s} + ec +
                       QStringList{u"-keyout"_s, u"leaf.key"_s, u"-out"_s, u"leaf.csr"_s, u"-subj"_s,
                                   u"/CN=localhost"_s}) &&
        openssl(d, {u"x509"_s, u"-req"_s, u"-in"_s, u"leaf.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                    u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"leaf.pem"_s, u"-days"_s, u"2"_s,
                    u"-extfile"_s, u"leaf.ext"_s}) &&
        openssl(d, QStringList{u"req"_s, u"-x509"_s} + ec +
                       QStringList{u"-keyout"_s, u"stranger.key"_s, u"-out"_s, u"stranger.pem"_s, u"-days"_s,
                                   u"2"_s, u"-subj"_s, u"/CN=localhost"_s, u"-addext"_s,
                                   u"subjectAltName=DNS:localhost,DNS:downloads.rclone.org,IP:127.0.0.1"_s});
    // The certificates and keys stay null, which `isValid` reports as false.
    if (!made)
        return;
    m_ca = QSslCertificate(read(d + u"/ca.pem"_s));
    m_leaf = QSslCertificate(read(d + u"/leaf.pem"_s));
    m_key = QSslKey(read(d + u"/leaf.key"_s), QSsl::Ec);
    m_stranger = QSslCertificate(read(d + u"/stranger.pem"_s));
    m_strangerKey = QSslKey(read(d + u"/stranger.key"_s), QSsl::Ec);
}

QString TestAuthority::caFile() const
{
    return m_dir.path() + u"/ca.pem"_s;
}

TlsStandIn::TlsStandIn(const TestAuthority& authority, bool trusted)
    : m_server(std::make_unique<QSslServer>())
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Certificate and key must come from the same pair, or the TLS handshake fails.
    configuration.setLocalCertificate(trusted ? authority.leaf() : authority.stranger());
    configuration.setPrivateKey(trusted ? authority.key() : authority.strangerKey());
    // The server asks clients for no certificate; whether the client accepts the server's is up to
    // the client.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server->setSslConfiguration(configuration);
    // QSslServer queues a connection only once its handshake is done, and this signal follows the
    // queueing. `newConnection` could fire earlier, when there is nothing to take yet.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system choose a free one, which `port()` then reports.
    m_server->listen(QHostAddress::LocalHost, 0);
}

TlsStandIn::~TlsStandIn() = default;

quint16 TlsStandIn::port() const
{
    return m_server->serverPort();
}

QUrl TlsStandIn::url(const QString& path, const QString& host) const
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    url.setPort(port());
    url.setPath(path);
    return url;
}

void TlsStandIn::answer(const QString& path, Answer answer)
{
    // A second answer for the same path replaces the first, and the next request gets it.
    m_answers.insert(path, std::move(answer));
}

int TlsStandIn::requests() const
{
    int total = 0;
    for (const int count : m_requests)
        total += count;
    return total;
}

void TlsStandIn::serve(QObject* object)
{
    auto* socket = static_cast<QTcpSocket*>(object);
    // The socket passes from the server to this object and is deleted after it disconnects, or
    // with this object at the latest.
    socket->setParent(this);
    auto received = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, received, answered] {
        // One request per connection: anything sent after it is not read.
        if (*answered) {
            socket->readAll();
            return;
        }
        received->append(socket->readAll());
        // A request head may arrive in several pieces, so they are collected until the empty line
        // that ends it. A request body is not waited for.
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /file.zip HTTP/1.1" splits into three parts, and the second is the path. It is used
        // as sent, so a query string belongs to the key.
        const QList<QByteArray> requestLine = received->left(received->indexOf("\r\n")).split(' ');
        received->clear();
        *answered = true;
        const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString();
        // Counted before the lookup, so requests for paths without an answer, which get a 404, are
        // included.
        m_requests[path] += 1;
        Answer answer = m_answers.value(path, Answer{.status = 404, .body = "not here"});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Stand-in\r\n";
        for (const auto& [name, value] : answer.headers)
            head += name + ": " + value + "\r\n";
        // With a body of 10 bytes and an `announcedLength` of 20, the client is promised 20 but
        // the connection closes after 10, as in a download cut short. An `announcedLength` of -1
        // gives the true 10.
        if (answer.announceLength)
            head += "Content-Length: " +
                    QByteArray::number(answer.announcedLength >= 0 ? answer.announcedLength
                                                                   : answer.body.size()) +
                    "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // A value of 0 sends the head alone, and 4 sends the first four bytes of the body.
        // Returning without a disconnect keeps the client waiting.
        if (answer.stallAfter >= 0) {
            socket->write(answer.body.left(answer.stallAfter));
            return;
        }
        socket->write(answer.body);
        // Qt sends the bytes still waiting to be written before it closes the connection.
        socket->disconnectFromHost();
    });
}

ConnectProxy::ConnectProxy(quint16 target) : m_server(std::make_unique<QTcpServer>()), m_target(target)
{
    QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            client->setParent(this);
            // As a child of `client`, the upstream socket is deleted together with it, so the
            // handlers below never outlive either end.
            auto* upstream = new QTcpSocket(client);
            auto head = std::make_shared<QByteArray>();
            auto open = std::make_shared<bool>(false);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            QObject::connect(upstream, &QIODevice::readyRead, client,
                             [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(client, &QIODevice::readyRead, client, [this, client, upstream, head, open] {
                // Once the CONNECT head has been read, bytes pass through unchanged; the proxy
                // does not look into the TLS traffic.
                if (*open) {
                    upstream->write(client->readAll());
                    return;
                }
                head->append(client->readAll());
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Keeps the request line, such as "CONNECT downloads.rclone.org:443 HTTP/1.1", so
                // a test can see which host was asked for although `m_target` is what gets
                // connected.
                m_connects.append(head->left(head->indexOf("\r\n")));
                // Bytes that arrived together with the head already belong to the tunnel and would
                // be lost if they were not forwarded.
                const QByteArray rest = head->mid(end + 4);
                *open = true;
                // Connected before `connectToHost` so the signal is not missed. The client gets
                // its 200 only when the upstream connection stands.
                QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    if (!rest.isEmpty())
                        upstream->write(rest);
                });
                upstream->connectToHost(QHostAddress::LocalHost, m_target);
            });
        }
    });
    m_server->listen(QHostAddress::LocalHost, 0);
}

ConnectProxy::~ConnectProxy() = default;

quint16 ConnectProxy::port() const
{
    return m_server->serverPort();
}

QString ConnectProxy::url() const
{
    return u"http://127.0.0.1:%1"_s.arg(port());
}

} // namespace FerrowTest
