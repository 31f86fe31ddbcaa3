#include "Ferrow/Launch/SingleInstance.h"

#include "Ferrow/Settings/SettingsLock.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

namespace Ferrow {

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");

// Whether the lock's process still runs the program that took it. Qt asks this only of a lock that
// names this host; one that names another (a renamed machine, a container, a home folder shared
// between machines) is asked here all the same, so that a lock no living Ferrow holds never keeps
// Ferrow from starting.
bool holderLives(qint64 pid, const QString& program)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return false;
    const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // A process id used again by another program.
    return running.isEmpty() || program.isEmpty() || QFileInfo(running).fileName() == program;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), m_folder(folder), m_bus(std::move(bus)),
      m_lock(QDir(folder).filePath(QStringLiteral("ferrow.lock")))
{
    // Never stale by age: only a lock whose process is gone may be taken over.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    releaseBusName();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString SingleInstance::dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Ferrow"));
}

std::optional<QDBusConnection> SingleInstance::sessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("ferrow.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("ferrow.socket"));
}

QString SingleInstance::shortSocket()
{
    if (m_folderFd < 0)
        m_folderFd = ::open(QFile::encodeName(m_folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0)
        return socketPath();
    return QStringLiteral("/proc/self/fd/%1/ferrow.socket").arg(m_folderFd);
}

QString SingleInstance::reachableSocket()
{
    // A socket address holds at most 107 bytes of path, which a data folder in a long home folder (or
    // a deep XDG_DATA_HOME) passes. The kernel follows /proc's name of an open descriptor on the folder
    // like the folder itself, so the socket still lies beside the lock, where every start looks.
    constexpr qsizetype room = sizeof(sockaddr_un{}.sun_path) - 1;
    return QFile::encodeName(socketPath()).size() <= room ? socketPath() : shortSocket();
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds limit)
{
    switch (claimBusName()) {
    case Bus::taken:
        return askOverBus(limit) ? Claim::handedOver : Claim::unreachable;
    case Bus::ours:
    case Bus::none:
        break;
    }
    if (takeLock()) {
        listen();
        if (m_busName)
            m_bus->registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
        return Claim::first;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        // No lock can be made in the folder at all: the bus name, where there is one, is the guard
        // left; without it one Ferrow runs unguarded rather than none.
        if (m_busName)
            m_bus->registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
        return Claim::first;
    }
    // Another Ferrow of this user, in another session or without a bus, holds the lock.
    releaseBusName();
    return askToRaise(limit) ? Claim::handedOver : Claim::unreachable;
}

SingleInstance::Bus SingleInstance::claimBusName()
{
    if (!m_bus || !m_bus->isConnected() || !m_bus->interface())
        return Bus::none;
    const auto reply = m_bus->interface()->registerService(
        kBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Bus::none;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_busName = true;
        return Bus::ours;
    }
    return Bus::taken;
}

void SingleInstance::releaseBusName()
{
    if (!m_busName)
        return;
    m_bus->unregisterObject(kObjectPath);
    m_bus->interface()->unregisterService(kBusName);
    m_busName = false;
}

bool SingleInstance::askOverBus(std::chrono::milliseconds limit)
{
    // Waited for in a loop of its own rather than blocking, so the holder may even be this process.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kBusName, kObjectPath, kBusName, QStringLiteral("raise"));
    QDBusPendingCallWatcher watcher(m_bus->asyncCall(call, int(limit.count())));
    QEventLoop loop;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!watcher.isFinished())
        loop.exec();
    return watcher.isFinished() && !watcher.isError();
}

void SingleInstance::raise()
{
    emit raiseRequested();
}

bool SingleInstance::takeLock()
{
    if (!RcloneKit::PrivateFolder::makePrivate(m_folder))
        return false;
    // QLockFile takes a folder, a socket or a FIFO there for a lock held for good (or waits on it),
    // reads a link to a device or a huge file whole, and takes a lock that names a living program of
    // our name for that program's, held or not. Only a lock a living Ferrow holds stays.
    SettingsLock::clearLock(lockPath(), {"ferrow.lock", "ferrow.lock.rmlock"});
    if (m_lock.tryLock(0)) {
        m_locked = true;
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    // Qt takes over a dead holder's lock only when it names this host; a dead holder is dead
    // whatever host it names.
    if (m_lock.getLockInfo(&pid, &host, &application) && !holderLives(pid, application) &&
        m_lock.removeStaleLockFile() && m_lock.tryLock(0)) {
        m_locked = true;
        return true;
    }
    return false;
}

bool SingleInstance::listen()
{
    // The lock is ours, so a socket file left here belongs to a Ferrow that is gone.
    QLocalServer::removeServer(reachableSocket());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Qt binds a longer temporary name first and renames it: a folder just short enough for the socket
    // itself may still need the short name.
    if (!m_server->listen(reachableSocket()) && !m_server->listen(shortSocket()))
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
        socket.connectToServer(reachableSocket());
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
