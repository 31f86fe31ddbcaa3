#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <mutex>

namespace FerrowTest {

// A D-Bus session bus of the test's own: a dbus-daemon that knows no services to start, so that
// nothing of the machine's desktop answers on it. Ends with the value.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start (the test has failed then).
    QString address() const { return m_address; }
    // A new connection to this bus under a name of its own; closed when the bus ends.
    QDBusConnection connect();

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// A service that records every call it gets, at its path or below, and answers each with `answer` (no
// answer: an empty reply). Registered on its own connection, so that the code under test calls it as
// another program.
class FakeService final : public QDBusVirtualObject {
public:
    struct Call {
        QString path;
        QString interface;
        QString member;
        QList<QVariant> arguments;
    };
    // The reply's arguments; an error reply when `error` is set.
    struct Answer {
        QList<QVariant> arguments;
        QString error;
    };

    FakeService(QDBusConnection connection, const QString& service, const QString& path);
    ~FakeService() override;

    std::function<Answer(const Call&)> answer;
    QList<Call> calls() const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    mutable std::mutex m_lock;
    QList<Call> m_calls;
};

} // namespace FerrowTest
