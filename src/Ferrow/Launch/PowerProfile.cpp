/*
 * Asks for one D-Bus property with blocking calls, name by name, until a daemon gives a usable
 * reply.
 */
#include "Ferrow/Launch/PowerProfile.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace Ferrow::PowerProfile {

bool lowPower(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    struct Name {
        const char* service;
        const char* path;
    };
    static constexpr Name names[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    for (const Name& name : names) {
        const QString service = QString::fromLatin1(name.service);
        QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(name.path),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        // Get takes an interface and a property; here the interface is spelled like the service.
        call << service << QStringLiteral("ActiveProfile");
        call.setAutoStartService(false);
        // The limit holds per name, so two silent ones can block the caller for about a second.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        QVariant value = reply.arguments().constFirst();
        // Get wraps its result in a QDBusVariant, whose toString() would be empty.
        while (value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        // The first usable reply decides: "balanced" returns false without trying the next name.
        return value.toString() == QLatin1String("power-saver");
    }
    return false;
}

} // namespace Ferrow::PowerProfile
