#include "Ferrow/Launch/PowerProfile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <future>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// A power profile daemon that answers "ActiveProfile" with a set profile.
class FakeDaemon final : public QDBusVirtualObject {
public:
    FakeDaemon(QString interface, QString profile)
        : m_interface(std::move(interface)), m_profile(std::move(profile))
    {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != u"org.freedesktop.DBus.Properties" || message.member() != u"Get" ||
            message.arguments().value(0).toString() != m_interface ||
            message.arguments().value(1).toString() != u"ActiveProfile")
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_profile))));
        return true;
    }

private:
    QString m_interface;
    QString m_profile;
};

// A bus of the test's own, which no other program uses.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    Q_DISABLE_COPY_MOVE(PrivateBus)

    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// Asks from another thread, so that the fake daemon on this one can answer.
bool askLowPower(const QDBusConnection& bus)
{
    std::future<bool> answer = std::async(std::launch::async, [&] { return PowerProfile::lowPower(bus); });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return answer.get();
}

} // namespace

TEST(PowerProfile, ReadsThePowerSaverProfileUnderEitherName)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const struct {
        const char* what;
        QString service; // empty: no daemon
        QString profile;
        bool low;
    } cases[] = {
        {"no daemon", {}, {}, false},
        {"current name, power saver", u"org.freedesktop.UPower.PowerProfiles"_s, u"power-saver"_s, true},
        {"current name, balanced", u"org.freedesktop.UPower.PowerProfiles"_s, u"balanced"_s, false},
        {"former name, power saver", u"net.hadess.PowerProfiles"_s, u"power-saver"_s, true},
        {"former name, performance", u"net.hadess.PowerProfiles"_s, u"performance"_s, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        const QString suffix = QString::number(++round);
        QDBusConnection daemon = QDBusConnection::connectToBus(bus.address(), u"daemon"_s + suffix);
        QDBusConnection reader = QDBusConnection::connectToBus(bus.address(), u"reader"_s + suffix);
        ASSERT_TRUE(daemon.isConnected() && reader.isConnected());
        FakeDaemon fake(c.service, c.profile);
        if (!c.service.isEmpty()) {
            const QString path = u'/' + QString(c.service).replace(u'.', u'/');
            ASSERT_TRUE(daemon.registerVirtualObject(path, &fake));
            ASSERT_TRUE(daemon.registerService(c.service));
        }
        EXPECT_EQ(askLowPower(reader), c.low) << c.what;
        QDBusConnection::disconnectFromBus(u"daemon"_s + suffix);
        QDBusConnection::disconnectFromBus(u"reader"_s + suffix);
    }
    EXPECT_FALSE(PowerProfile::lowPower(QDBusConnection(u"never connected"_s)));
}
