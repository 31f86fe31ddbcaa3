#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>

namespace Ferrow {

// Keeps this computer out of idle sleep while a token lives. Only idle sleep is held off: the user's
// own suspend, and the display's sleep, still work.
class AwakeHold {
public:
    // The hold itself; freeing it lets the computer sleep again.
    class Token {
    public:
        virtual ~Token() = default;
    };

    virtual ~AwakeHold() = default;
    // Asks for a hold for `why`. The token stands for the request even where the system could not be
    // asked: there is nothing more to do about that than to go on.
    virtual std::unique_ptr<Token> begin(const QString& why) = 0;
};

// Holds nothing: the self-test, the pictures and every launch that is not a person's.
class NoAwakeHold final : public AwakeHold {
public:
    std::unique_ptr<Token> begin(const QString& why) override;
};

// The desktop portal's Inhibit (idle) on the session bus, else logind's idle inhibitor on the system
// bus, whose file descriptor is the hold. No bus answering: nothing is held. Nothing waits for an
// answer; a token freed before the answer came lets go as soon as it comes.
class SystemAwakeHold final : public AwakeHold {
public:
    // Told on the main thread when the system granted a hold and when a granted hold was let go; the
    // self-test reports what the desktop itself was told.
    struct Watch {
        std::function<void()> taken;
        std::function<void()> released;
    };

    explicit SystemAwakeHold(QDBusConnection session = QDBusConnection::sessionBus(),
                             QDBusConnection system = QDBusConnection::systemBus(), Watch watch = {});
    std::unique_ptr<Token> begin(const QString& why) override;

private:
    QDBusConnection m_session;
    QDBusConnection m_system;
    Watch m_watch;
};

} // namespace Ferrow
