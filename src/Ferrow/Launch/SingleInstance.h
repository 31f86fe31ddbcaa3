#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <chrono>
#include <memory>

namespace Ferrow {

// One Ferrow per user: two would restore and run the same jobs and rewrite the same files. The first
// start holds a lock file in the private runtime folder and listens on a local socket beside it; a
// later start finds the lock taken, asks the first to come to the front and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    enum class Claim {
        first,      // this process is the one Ferrow; it now listens for later starts
        handedOver, // another Ferrow runs and was asked to come to the front
        unreachable // another Ferrow holds the lock but did not answer
    };

    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Runs a local event loop while it talks to the other process, for at most `limit`.
    Claim claim(std::chrono::milliseconds limit = std::chrono::seconds(3));

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this one to show its window.
    void raiseRequested();

private:
    bool listen();
    bool askToRaise(std::chrono::milliseconds limit);

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace Ferrow
