#pragma once

#include "Ferrow/Services/AppId.h"

#include <QDBusConnection>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

namespace Ferrow {

// One Ferrow per user: two would restore and run the same jobs and rewrite the same files. Every start
// of the user agrees on the same two guards, whatever its session: the name "org.ferrow.Ferrow" on the
// session bus where a bus is reached, and in any case a lock file in the user's private data folder
// ("~/.local/share/Ferrow"), with a local socket beside it. A later start that finds either taken
// asks the first to come to the front and ends. A lock whose process is gone is taken over, whatever
// host name it records.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ferrow.Ferrow")
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    enum class Claim {
        first,      // this process is the one Ferrow; it now listens for later starts
        handedOver, // another Ferrow runs and was asked to come to the front
        unreachable // another Ferrow holds a guard but did not answer
    };

    static inline const QString kBusName = AppId::name();
    static inline const QString kObjectPath = QStringLiteral("/org/ferrow/Ferrow");

    // `folder` holds the lock and the socket; `bus` is the session bus, none where none is reached.
    SingleInstance(const QString& folder, std::optional<QDBusConnection> bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "Ferrow" in the user's data folder, the one place every start of the user finds.
    static QString dataFolder();
    // The session bus when one answers.
    static std::optional<QDBusConnection> sessionBus();

    // Runs a local event loop while it talks to the other process, for at most `limit`.
    Claim claim(std::chrono::milliseconds limit = std::chrono::seconds(3));

    QString lockPath() const;
    QString socketPath() const;
    // Whether this process holds the bus name and the lock.
    bool holdsBusName() const { return m_busName; }
    bool holdsLock() const { return m_locked; }

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void raise();

signals:
    // A later start asked this one to show its window.
    void raiseRequested();

private:
    enum class Bus { none, ours, taken };
    Bus claimBusName();
    bool askOverBus(std::chrono::milliseconds limit);
    void releaseBusName();
    bool takeLock();
    bool listen();
    bool askToRaise(std::chrono::milliseconds limit);
    // The socket's name as it is bound and reached: socketPath(), or a short name of it through /proc
    // when the folder lies too deep for a socket address.
    QString reachableSocket();
    QString shortSocket();

    QString m_folder;
    std::optional<QDBusConnection> m_bus;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_busName = false;
    bool m_locked = false;
    // An open descriptor on the folder, for the short name.
    int m_folderFd = -1;
};

} // namespace Ferrow
