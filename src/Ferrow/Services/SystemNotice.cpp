#include "Ferrow/Services/SystemNotice.h"

#include "Ferrow/Services/AppId.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace Ferrow {

SystemNotice SystemNotice::dailyLimit(const QString& name, const RcloneKit::HoldState& hold,
                                      const QDateTime& now, const QTimeZone& zone)
{
    return {Kind::problem, QStringLiteral("Google's daily upload limit"),
            name + QStringLiteral(": ") + RcloneKit::LimitWords::sentence(hold, now, zone) +
                QLatin1Char('.')};
}

} // namespace Ferrow

namespace Ferrow::Notifier {

void post(const QString& title, const QString& body, QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Shown at once, replacing nothing, with the server's own time on screen.
    call << QStringLiteral("Ferrow") << 0u << QString() << title << body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), AppId::name()}} << -1;
    bus.send(call);
}

void askPermission(QDBusConnection bus)
{
    if (!bus.isConnected())
        return;
    bus.send(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
}

std::function<void(const SystemNotice&)> poster(bool real)
{
    if (!real)
        return [](const SystemNotice&) {};
    return poster(true, QDBusConnection::sessionBus());
}

std::function<void(const SystemNotice&)> poster(bool real, QDBusConnection bus)
{
    if (!real)
        return [](const SystemNotice&) {};
    return [bus](const SystemNotice& notice) { post(notice.title, notice.body, bus); };
}

} // namespace Ferrow::Notifier
