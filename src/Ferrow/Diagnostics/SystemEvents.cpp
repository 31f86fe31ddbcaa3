#include "Ferrow/Diagnostics/SystemEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

const QString kLogind = u"org.freedesktop.login1"_s;
const QString kLogindPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;
const QString kSession = u"org.freedesktop.login1.Session"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

struct Name {
    const char16_t* service;
    const char16_t* path;
};

constexpr Name kScreenSavers[] = {
    {u"org.freedesktop.ScreenSaver", u"/org/freedesktop/ScreenSaver"},
    {u"org.gnome.ScreenSaver", u"/org/gnome/ScreenSaver"},
};

// power-profiles-daemon under its current name, then its former one; the interface is the service's.
constexpr Name kProfiles[] = {
    {u"org.freedesktop.UPower.PowerProfiles", u"/org/freedesktop/UPower/PowerProfiles"},
    {u"net.hadess.PowerProfiles", u"/net/hadess/PowerProfiles"},
};

QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool isProfileInterface(const QString& interface)
{
    for (const Name& name : kProfiles)
        if (interface == QString::fromUtf16(name.service))
            return true;
    return false;
}

} // namespace

BusSystemEvents::BusSystemEvents(QDBusConnection system, QDBusConnection session, qint64 pid, QObject* parent)
    : QObject(parent), m_system(std::move(system)), m_session(std::move(session)), m_pid(pid)
{}

BusSystemEvents::~BusSystemEvents() = default;

void BusSystemEvents::start(Report report)
{
    if (m_started)
        return;
    m_started = true;
    m_report = std::move(report);
    if (m_system.isConnected()) {
        m_system.connect(kLogind, kLogindPath, kManager, u"PrepareForSleep"_s, this,
                         SLOT(prepareForSleep(bool)));
        m_system.connect(kLogind, kLogindPath, kManager, u"PrepareForShutdown"_s, this,
                         SLOT(prepareForShutdown(bool)));
        QDBusMessage find =
            QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, u"GetSessionByPID"_s);
        find << quint32(m_pid);
        find.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(find), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QDBusObjectPath> reply = *call;
            if (!reply.isError())
                followSession(reply.value().path());
            call->deleteLater();
        });

        for (const Name& name : kProfiles) {
            const QString service = QString::fromUtf16(name.service);
            const QString path = QString::fromUtf16(name.path);
            m_system.connect(service, path, kProperties, u"PropertiesChanged"_s, this,
                             SLOT(profileProperties(QString, QVariantMap, QStringList)));
            // The profile in force now, so that only a change of it is told.
            QDBusMessage get = QDBusMessage::createMethodCall(service, path, kProperties, u"Get"_s);
            get << service << u"ActiveProfile"_s;
            get.setAutoStartService(false);
            auto* seed = new QDBusPendingCallWatcher(m_system.asyncCall(get), this);
            connect(seed, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (!reply.isError() && !m_lowPower)
                    m_lowPower = unwrapped(reply.value().variant()).toString() == u"power-saver"_s;
                call->deleteLater();
            });
        }
    }
    if (m_session.isConnected())
        for (const Name& name : kScreenSavers) {
            const QString service = QString::fromUtf16(name.service);
            m_session.connect(service, QString::fromUtf16(name.path), service, u"ActiveChanged"_s, this,
                              SLOT(screenSaverActive(bool)));
        }
}

void BusSystemEvents::followSession(const QString& path)
{
    m_system.connect(kLogind, path, kSession, u"Lock"_s, this, SLOT(sessionLocked()));
    m_system.connect(kLogind, path, kSession, u"Unlock"_s, this, SLOT(sessionUnlocked()));
    m_system.connect(kLogind, path, kProperties, u"PropertiesChanged"_s, this,
                     SLOT(sessionProperties(QString, QVariantMap, QStringList)));
}

void BusSystemEvents::prepareForSleep(bool starting)
{
    if (m_report.event)
        m_report.event(starting ? Event::sleep : Event::wake);
}

void BusSystemEvents::prepareForShutdown(bool starting)
{
    // The same signal with false says a shutdown was called off.
    if (starting && m_report.event)
        m_report.event(Event::powerOff);
}

void BusSystemEvents::sessionLocked()
{
    m_locked = true;
    seeAway();
}

void BusSystemEvents::sessionUnlocked()
{
    m_locked = false;
    seeAway();
}

void BusSystemEvents::sessionProperties(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated)
{
    Q_UNUSED(invalidated);
    if (interface != kSession || !changed.contains(u"Active"_s))
        return;
    m_inactive = !unwrapped(changed.value(u"Active"_s)).toBool();
    seeAway();
}

// A session counts as away while it is locked or another session has the seat, and is told once
// for the two.
void BusSystemEvents::seeAway()
{
    const bool away = m_locked || m_inactive;
    if (away == m_away)
        return;
    m_away = away;
    if (m_report.event)
        m_report.event(away ? Event::sessionAway : Event::sessionBack);
}

void BusSystemEvents::screenSaverActive(bool active)
{
    if (m_screens == active)
        return;
    m_screens = active;
    if (m_report.event)
        m_report.event(active ? Event::screensSleep : Event::screensWake);
}

void BusSystemEvents::profileProperties(const QString& interface, const QVariantMap& changed,
                                        const QStringList& invalidated)
{
    Q_UNUSED(invalidated);
    if (!isProfileInterface(interface) || !changed.contains(u"ActiveProfile"_s))
        return;
    seeProfile(unwrapped(changed.value(u"ActiveProfile"_s)).toString());
}

void BusSystemEvents::seeProfile(const QString& profile)
{
    const bool on = profile == u"power-saver"_s;
    if (m_lowPower == on)
        return;
    m_lowPower = on;
    if (m_report.lowPower)
        m_report.lowPower(on);
}

} // namespace Ferrow
