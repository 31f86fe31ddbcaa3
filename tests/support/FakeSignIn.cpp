/*
 * Stands in for the provider's web pages and the user's browser in an OAuth sign-in. The handler
 * answers the token path with a fixed token and any other path with a redirect to the address the
 * request named; visit() follows that redirect until it reaches rclone. The server keeps its
 * requests, which tokenAskedWith() searches afterwards. waitForFreePort() belongs before the start
 * of rclone, which needs the port for itself.
 */
#include "support/FakeSignIn.h"

#include "support/MachineTurn.h"
#include "support/RcloneRuns.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace FerrowTest {

FakeSignIn::FakeSignIn()
{
    m_programs.addRecorder(u"xdg-open"_s);
    // Stripped so that appending "/auth" does not give a double slash.
    const QByteArray base = m_server.baseUrl().toString(QUrl::StripTrailingSlash).toUtf8();
    m_vars[0] = std::make_unique<ScopedVariable>("RCLONE_DRIVE_AUTH_URL", base + "/auth");
    m_vars[1] = std::make_unique<ScopedVariable>("RCLONE_DRIVE_TOKEN_URL", base + "/token");
    m_vars[2] = std::make_unique<ScopedVariable>("RCLONE_DROPBOX_AUTH_URL", base + "/auth");
    m_vars[3] = std::make_unique<ScopedVariable>("RCLONE_DROPBOX_TOKEN_URL", base + "/token");
    m_server.setHandler([this](const HttpRequest& request, HttpResponder& responder) {
        if (request.path() == "/token") {
            responder.reply(200, R"({"access_token":"fake-access","token_type":"Bearer",)"
                                 R"("refresh_token":"fake-refresh","expires_in":3600})");
            return;
        }
        const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
        // The redirect address arrives percent-encoded inside the link's own query, so it is
        // decoded before it is used as a URL.
        QUrl back(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
        QUrlQuery answer;
        switch (m_answer) {
        case Answer::code:
            answer.addQueryItem(u"code"_s, u"fake-code"_s);
            break;
        case Answer::denied:
            answer.addQueryItem(u"error"_s, u"access_denied"_s);
            break;
        case Answer::adminPolicy:
            answer.addQueryItem(u"error"_s, u"admin_policy_enforced"_s);
            answer.addQueryItem(u"error_description"_s, u"Blocked"_s);
            break;
        }
        // The state goes back unchanged with refusals too, because an OAuth client compares it
        // with the one it sent before it accepts an answer.
        answer.addQueryItem(u"state"_s, query.queryItemValue(u"state"_s, QUrl::FullyDecoded));
        back.setQuery(answer);
        responder.reply(302, QByteArray(), {{"Location", back.toEncoded()}});
    });
}

FakeSignIn::~FakeSignIn() = default;

bool FakeSignIn::tokenAskedWith(const QString& clientId, const QString& secret) const
{
    // Forms and Basic credentials are both query-escaped, a blank as "+".
    const auto form = [](const QString& text) { return QUrl::toPercentEncoding(text).replace("%20", "+"); };
    for (const HttpRequest& request : m_server.requests()) {
        if (request.path() != "/token")
            continue;
        // QUrlQuery leaves "+" alone, so it becomes "%20" first; a real plus sign comes as "%2B"
        // and is not touched.
        const QUrlQuery body(QString::fromUtf8(QByteArray(request.body).replace('+', "%20")));
        if (body.queryItemValue(u"client_secret"_s, QUrl::FullyDecoded) == secret &&
            body.queryItemValue(u"client_id"_s, QUrl::FullyDecoded) == clientId)
            return true;
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
            if (it.key().toLower() != "authorization" || !it.value().startsWith("Basic "))
                continue;
            // The six characters skipped are "Basic ". Id "a b" with secret "c" is compared as
            // "a+b:c"; each half is escaped on its own, so the colon can only be the separator.
            if (QByteArray::fromBase64(it.value().mid(6)) == form(clientId) + ':' + form(secret))
                return true;
        }
    }
    return false;
}

bool FakeSignIn::visit(const QUrl& link)
{
    QNetworkRequest request(link);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_browser.get(request);
    const bool ended = waitFor([reply] { return reply->isFinished(); });
    // rclone's own page answers with an error status for a refused sign-in; reaching it is what counts.
    const bool reachedRclone = ended && reply->url().port() == port;
    reply->deleteLater();
    return reachedRclone;
}

bool FakeSignIn::waitForFreePort(std::chrono::milliseconds limit)
{
    // The limit covers both waits: with four minutes allowed and three spent on the turn, one is
    // left for the port.
    QElapsedTimer timer;
    timer.start();
    if (!MachineTurn::take(QStringLiteral("rclone-sign-in-port"), limit))
        return false;
    // A program of an earlier test, or one outside every suite, may still listen.
    const auto left =
        std::max(limit - std::chrono::milliseconds(timer.elapsed()), std::chrono::milliseconds(0));
    return waitFor(
        [] {
            QTcpServer probe;
            // The probe closes as it leaves the scope, so a successful listen gives the port
            // straight back.
            return probe.listen(QHostAddress::LocalHost, port);
        },
        left);
}

} // namespace FerrowTest
