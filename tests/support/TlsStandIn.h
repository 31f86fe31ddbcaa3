#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

class QSslServer;
class QTcpServer;

namespace FerrowTest {

// A certificate authority of the test's own, made with openssl for each run, and a server certificate
// it signed for "localhost", 127.0.0.1 and the download site's name. Nothing of it outlives the test.
class TestAuthority {
public:
    TestAuthority();
    bool isValid() const { return !m_ca.isNull() && !m_leaf.isNull() && !m_key.isNull(); }
    const QSslCertificate& ca() const { return m_ca; }
    const QSslCertificate& leaf() const { return m_leaf; }
    const QSslKey& key() const { return m_key; }
    // The authority as a PEM file, for programs that read one (SSL_CERT_FILE).
    QString caFile() const;
    // A certificate for the same names that no trusted authority signed.
    const QSslCertificate& stranger() const { return m_stranger; }
    const QSslKey& strangerKey() const { return m_strangerKey; }

private:
    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_leaf;
    QSslKey m_key;
    QSslCertificate m_stranger;
    QSslKey m_strangerKey;
};

// An HTTPS server on 127.0.0.1 that answers each path as the test says, one request per connection.
class TlsStandIn final : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Without a length the body ends when the connection closes.
        bool announceLength = true;
        // A length to announce instead of the body's own.
        qint64 announcedLength = -1;
        // When set, this many bytes of the body are sent, then nothing more while the connection stays.
        qint64 stallAfter = -1;
    };

    // `trusted`: the certificate the test authority signed; otherwise the stranger's.
    explicit TlsStandIn(const TestAuthority& authority, bool trusted = true);
    ~TlsStandIn() override;

    quint16 port() const;
    QUrl url(const QString& path, const QString& host = QStringLiteral("localhost")) const;
    void answer(const QString& path, Answer answer);
    // Requests that reached the server, by path.
    int requests(const QString& path) const { return m_requests.value(path); }
    int requests() const;

private:
    void serve(QObject* socket);
    std::unique_ptr<QSslServer> m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_requests;
};

// An HTTP proxy that tunnels every CONNECT to the stand-in, whatever host it names: a real program
// asked to reach the download site reaches the stand-in instead.
class ConnectProxy final : public QObject {
public:
    explicit ConnectProxy(quint16 target);
    ~ConnectProxy() override;
    quint16 port() const;
    QString url() const;
    QList<QByteArray> connects() const { return m_connects; }

private:
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_target;
    QList<QByteArray> m_connects;
};

} // namespace FerrowTest
