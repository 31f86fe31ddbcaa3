#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace Ferrow {

// What the desktop tells of this computer: suspend and resume, the screen saver, the user's session
// being locked or switched away, the shutdown, and the power saver profile.
class SystemEvents {
public:
    enum class Event { sleep, wake, screensSleep, screensWake, sessionAway, sessionBack, powerOff };

    struct Report {
        std::function<void(Event)> event;
        // Whether the power saver profile is on now, told when that changes.
        std::function<void(bool on)> lowPower;
    };

    virtual ~SystemEvents() = default;
    // Starts reporting, on the thread that calls it. A service that is not there reports nothing.
    virtual void start(Report report) = 0;
};

// The freedesktop services on D-Bus: logind's PrepareForSleep and PrepareForShutdown, this process's
// logind session (Lock, Unlock and Active) on the system bus; the screen saver's ActiveChanged
// (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) on the session bus; power-profiles-daemon's
// ActiveProfile on the system bus, under its current and its former name. Each state is reported only
// when it changes, so a desktop that speaks under two names is heard once.
class BusSystemEvents final : public QObject, public SystemEvents {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusSystemEvents)

public:
    BusSystemEvents(QDBusConnection system, QDBusConnection session, qint64 pid, QObject* parent = nullptr);
    ~BusSystemEvents() override;

    void start(Report report) override;

private slots:
    void prepareForSleep(bool starting);
    void prepareForShutdown(bool starting);
    void sessionLocked();
    void sessionUnlocked();
    void sessionProperties(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);
    void screenSaverActive(bool active);
    void profileProperties(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void followSession(const QString& path);
    void seeAway();
    void seeProfile(const QString& profile);

    QDBusConnection m_system;
    QDBusConnection m_session;
    qint64 m_pid;
    Report m_report;
    bool m_started = false;
    bool m_locked = false;
    bool m_inactive = false;
    bool m_away = false;
    std::optional<bool> m_screens;
    std::optional<bool> m_lowPower;
};

} // namespace Ferrow
