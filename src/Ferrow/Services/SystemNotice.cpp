#include "Ferrow/Services/SystemNotice.h"

#include "Ferrow/Services/AppId.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
    // A server that announces "body-markup" reads the body as markup: a file name with "<" or "&"
    // would then show as something else, or the notice not at all. Asked afresh for each notice, since
    // the desktop may change its server; the notice goes once the answer is in.
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [answer, title, body, bus] {
        answer->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *answer;
        // Without an answer there is no server to show the notice.
        if (capabilities.isError())
            return;
        const bool markup = capabilities.value().contains(QStringLiteral("body-markup"));
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // Shown at once, replacing nothing, with the server's own time on screen.
        call << QStringLiteral("Ferrow") << 0u << QString() << title << (markup ? body.toHtmlEscaped() : body)
             << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), AppId::name()}} << -1;
        bus.send(call);
    });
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
