#pragma once

// What the transports on Qt's network stack share: the jar that keeps no cookie and the reading of a
// finished reply (its status, whether it is an HTTP answer at all, whether its body was cut short).

#include "RcloneKit/Async/AsyncEvent.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>

namespace RcloneKit::QtReplies {

// Cookies would carry one session's state into the next request; no call of ours needs them.
class RefusingJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The HTTP status, 0 when the answer was not an HTTP answer.
int statusOf(const QNetworkReply& reply);

// Qt flags HTTP error statuses as reply errors too; those are answers for the caller to judge.
bool isHttpAnswer(QNetworkReply::NetworkError error, int status);

// Qt 6.4 ends a reply whose connection closed mid-body as complete when the socket's end is seen
// before its error; a body shorter than its stated length is caught here. (A cut chunked body cannot
// be told from its end this way.)
bool cutShort(const QNetworkReply& reply, qint64 received);

// Waiters resume from the event loop, never inside one of Qt's signals: a caller that drops the reply
// at once must not pull it down under the signal that woke it.
void wakeLater(AsyncEvent& event);

} // namespace RcloneKit::QtReplies
