#include "support/PrivateBus.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace FerrowTest {

PrivateBus::PrivateBus()
{
    // The bus listens on an abstract socket: a socket address holds at most 107 bytes of path, which a
    // deep temporary folder passes.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "no bus configuration";
        return;
    }
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:abstract=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(QStringLiteral("ferrow-test-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
            .toUtf8());
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) {
        ADD_FAILURE() << "dbus-daemon did not start (package dbus)";
        return;
    }
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        ADD_FAILURE() << "dbus-daemon gave no address";
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateBus::connect()
{
    const QString name = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

FakeService::FakeService(QDBusConnection connection, const QString& service, const QString& path)
    : m_connection(std::move(connection)), m_service(service), m_path(path)
{
    EXPECT_TRUE(m_connection.registerVirtualObject(m_path, this, QDBusConnection::SubPath))
        << path.toStdString();
    EXPECT_TRUE(m_connection.registerService(m_service)) << service.toStdString();
}

FakeService::~FakeService()
{
    m_connection.unregisterService(m_service);
    m_connection.unregisterObject(m_path);
}

QList<FakeService::Call> FakeService::calls() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

QString FakeService::introspect(const QString&) const
{
    return QString();
}

bool FakeService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const Call call{message.path(), message.interface(), message.member(), message.arguments()};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.append(call);
    }
    const Answer reply = answer ? answer(call) : Answer();
    if (!reply.error.isEmpty())
        connection.send(message.createErrorReply(reply.error, QStringLiteral("refused by the fake")));
    else
        connection.send(message.createReply(reply.arguments));
    return true;
}

} // namespace FerrowTest
