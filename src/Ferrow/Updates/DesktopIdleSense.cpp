/*
 * Asks the desktop over the session bus how long the session has gone without input, and Qt
 * whether the application is active. Two services are tried in turn and the first usable answer
 * wins. Without one the result is none, which differs from zero seconds.
 */
#include "Ferrow/Updates/DesktopIdleSense.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// A quick question: the loop asks once a second at most, and a desktop that does not answer soon is
// taken as one that does not tell.
constexpr int kAnswerMs = 250;

std::optional<qulonglong> ask(const QString& service, const QString& path, const QString& interface,
                              const QString& method)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    // Blocks the calling thread; with both services silent, secondsSinceInput() can wait about 500
    // ms.
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(service, path, interface, method), QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    bool ok = false;
    // An answer that is no number becomes none, not 0, which would read as input just now.
    const qulonglong value = reply.arguments().first().toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

bool DesktopIdleSense::isActiveApplication() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

std::optional<double> DesktopIdleSense::secondsSinceInput() const
{
    // This answer counts milliseconds: 4500 becomes 4.5 seconds.
    if (const auto ms = ask(u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s,
                            u"org.gnome.Mutter.IdleMonitor"_s, u"GetIdletime"_s))
        return double(*ms) / 1000.0;
    if (const auto seconds = ask(u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
                                 u"org.freedesktop.ScreenSaver"_s, u"GetSessionIdleTime"_s))
        return double(*seconds);
    return std::nullopt;
}

} // namespace Ferrow
