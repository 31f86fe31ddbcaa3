#pragma once

#include "RcloneKit/Transfer/HoldWords.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>

namespace Ferrow {

// A desktop notification for the user: an upload that ended, a job held by a daily limit.
struct SystemNotice {
    enum class Kind { goodNews, problem };
    Kind kind = Kind::goodNews;
    QString title;
    QString body;

    // The callers' rule: a problem is always told, good news only when the user asked to hear when
    // work is finished.
    bool isPosted(bool notifyWhenFinished) const { return kind == Kind::problem || notifyWhenFinished; }
    bool operator==(const SystemNotice&) const = default;

    // A job that Google's daily limit holds, by the name the user knows it by: "<name>: <the hold's
    // sentence at `now`>.", with times read in `zone`.
    static SystemNotice dailyLimit(const QString& name, const RcloneKit::HoldState& hold,
                                   const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());
};

// Posts notices through the session's notification server (org.freedesktop.Notifications). Nothing
// waits for the server, and without one nothing is posted and nothing is reported.
namespace Notifier {

void post(const QString& title, const QString& body, QDBusConnection bus = QDBusConnection::sessionBus());
// Wakes the notification server ahead of the first notice; the desktop asks no permission, so the
// answer is not waited for.
void askPermission(QDBusConnection bus = QDBusConnection::sessionBus());

// The root model's default: a person's launch posts each notice; any other launch (tests, the
// self-test, the pictures) never posts.
// The session bus is reached only when it is used.
std::function<void(const SystemNotice&)> poster(bool real);
std::function<void(const SystemNotice&)> poster(bool real, QDBusConnection bus);

} // namespace Notifier

} // namespace Ferrow
