#include "Ferrow/Launch/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

namespace Ferrow {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_lock(QDir(folder).filePath(QStringLiteral("ferrow.lock")))
{
    // Never stale by age: only a lock whose process is gone may be taken over.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("ferrow.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("ferrow.socket"));
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds limit)
{
    if (m_lock.tryLock(0)) {
        listen();
        return Claim::first;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock at all: better one Ferrow without the guard than none.
        return Claim::first;
    }
    return askToRaise(limit) ? Claim::handedOver : Claim::unreachable;
}

bool SingleInstance::listen()
{
    // The lock is ours, so a socket file left here belongs to a Ferrow that is gone.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // A short fixed word is all a peer may say; anything longer ends the talk.
                if (peer->bytesAvailable() > kRaise.size() * 4) {
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine())
                    return;
                const QByteArray line = peer->readLine();
                peer->write(QByteArrayLiteral("ok\n"));
                peer->disconnectFromServer();
                if (line == kRaise)
                    emit raiseRequested();
            });
        }
    });
    return true;
}

bool SingleInstance::askToRaise(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    // The first Ferrow may hold the lock a moment before it listens, so connecting is tried again.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        QEventLoop loop;
        bool answered = false;
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(kRaise); });
        connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
            if (socket.canReadLine()) {
                answered = socket.readLine() == QByteArrayLiteral("ok\n");
                loop.quit();
            }
        });
        connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        socket.connectToServer(socketPath());
        giveUp.start(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 1000)));
        if (socket.state() != QLocalSocket::UnconnectedState)
            loop.exec();
        if (answered)
            return true;
        socket.abort();
        if (deadline.hasExpired())
            break;
        QEventLoop pause;
        QTimer::singleShot(std::min<qint64>(100, std::max<qint64>(1, deadline.remainingTime())), &pause,
                           &QEventLoop::quit);
        pause.exec();
    }
    return false;
}

} // namespace Ferrow
