#include "Ferrow/Services/AwakeHold.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <fcntl.h>
#include <unistd.h>

namespace Ferrow {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
// The portal's flag for idle; logout, user switch and suspend stay the user's.
constexpr uint kIdle = 8;

// One request to the system, shared by the token and the answers still on their way.
struct Request {
    QDBusConnection session;
    QDBusConnection system;
    QString why;
    SystemAwakeHold::Watch watch;
    bool released = false;
    QString portalHandle;
    int inhibitor = -1;

    Request(QDBusConnection s, QDBusConnection y, QString w, SystemAwakeHold::Watch h)
        : session(std::move(s)), system(std::move(y)), why(std::move(w)), watch(std::move(h))
    {}

    void granted() const
    {
        if (watch.taken)
            watch.taken();
    }

    void letGo()
    {
        const bool held = !portalHandle.isEmpty() || inhibitor >= 0;
        if (!portalHandle.isEmpty()) {
            session.send(QDBusMessage::createMethodCall(kPortal, portalHandle,
                                                        QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Close")));
            portalHandle.clear();
        }
        if (inhibitor >= 0) {
            ::close(inhibitor);
            inhibitor = -1;
        }
        if (held && watch.released)
            watch.released();
    }
};

// Runs `done` with the answer on the main thread, then forgets the watcher.
template <typename Done> void whenAnswered(const QDBusPendingCall& call, Done done)
{
    auto* watcher = new QDBusPendingCallWatcher(call, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* answered) {
                         done(*answered);
                         answered->deleteLater();
                     });
}

void askLogind(const std::shared_ptr<Request>& request)
{
    if (request->released || !request->system.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Ferrow") << request->why << QStringLiteral("block");
    whenAnswered(request->system.asyncCall(call), [request](QDBusPendingCallWatcher& answered) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answered;
        if (reply.isError() || !reply.value().isValid())
            return;
        // The reply's descriptor closes with the reply; the hold lasts as long as our copy.
        request->inhibitor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (request->inhibitor >= 0)
            request->granted();
        if (request->released)
            request->letGo();
    });
}

void askPortal(const std::shared_ptr<Request>& request)
{
    if (!request->session.isConnected()) {
        askLogind(request);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << kIdle << QVariantMap{{QStringLiteral("reason"), request->why}};
    whenAnswered(request->session.asyncCall(call), [request](QDBusPendingCallWatcher& answered) {
        const QDBusPendingReply<QDBusObjectPath> reply = answered;
        if (reply.isError() || reply.value().path().isEmpty()) {
            askLogind(request);
            return;
        }
        request->portalHandle = reply.value().path();
        request->granted();
        if (request->released)
            request->letGo();
    });
}

class SystemToken final : public AwakeHold::Token {
public:
    explicit SystemToken(std::shared_ptr<Request> request) : m_request(std::move(request)) {}
    ~SystemToken() override
    {
        m_request->released = true;
        m_request->letGo();
    }

private:
    std::shared_ptr<Request> m_request;
};

} // namespace

std::unique_ptr<AwakeHold::Token> NoAwakeHold::begin(const QString&)
{
    return std::make_unique<Token>();
}

SystemAwakeHold::SystemAwakeHold(QDBusConnection session, QDBusConnection system, Watch watch)
    : m_session(std::move(session)), m_system(std::move(system)), m_watch(std::move(watch))
{}

std::unique_ptr<AwakeHold::Token> SystemAwakeHold::begin(const QString& why)
{
    auto request = std::make_shared<Request>(m_session, m_system, why, m_watch);
    askPortal(request);
    return std::make_unique<SystemToken>(std::move(request));
}

} // namespace Ferrow
