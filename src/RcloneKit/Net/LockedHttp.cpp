/*
 * Sends a request hop by hop and reads the answer under a size cap and a time limit.
 * LockedHttp::send() checks the address, starts a hop and waits for the Exchange that owns its
 * reply; Qt's signals drive that object until the reply ends or a stop reason is set. The stop
 * reason then decides whether send() returns, throws or follows a redirect, and only without one
 * is the reply's own error looked at. One deadline spans all hops, while each hop has its own idle
 * limit and body cap.
 */
#include "RcloneKit/Net/LockedHttp.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Net/QtReplies.h"

#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace RcloneKit {

using namespace QtReplies;

const char* LockedHttpError::what() const noexcept
{
    switch (m_kind) {
    case Kind::refusedAddress:
        return "The address is not allowed.";
    case Kind::notHttp:
        return "The answer was not an HTTP answer.";
    case Kind::timedOut:
        return "The exchange took too long.";
    case Kind::failed:
        return "The exchange failed.";
    }
    return "The exchange failed.";
}

namespace {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest platformRequest(const LockedRequest& request, std::chrono::milliseconds idle)
{
    QNetworkRequest out(request.url);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Redirects are judged here, hop by hop, never by Qt.
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt's transfer time-out counts time without data, which is the idle limit.
    out.setTransferTimeout(static_cast<int>(idle.count()));
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);
    return out;
}

// One hop: a reply read with the cap, stopped as soon as its head or its size says so.
class Exchange final : public QObject {
public:
    enum class Stop { none, redirect, overCap, skipped, timedOut, cancelled };

    Exchange(QNetworkReply* reply, qint64 cap, const LockedHttp::BodyTest& wantBody,
             std::chrono::milliseconds total, const CancelToken& cancel)
        : m_reply(reply), m_cap(cap), m_wantBody(wantBody)
    {
        // Qt reads ahead at most this much beyond what is taken, so an oversize body stays unread.
        reply->setReadBufferSize(64 * 1024);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { judgeHead(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { take(); });
        connect(reply, &QNetworkReply::finished, this, [this] { end(); });
        // A reply deleted from outside may never emit finished, so its destruction also wakes
        // send(), which then finds a null reply and reports a failure.
        connect(reply, &QObject::destroyed, this, [this] { wakeLater(m_ended); });
        m_total.setSingleShot(true);
        connect(&m_total, &QTimer::timeout, this, [this] { stop(Stop::timedOut); });
        m_total.start(total);
        m_registration.emplace(cancel, this, [this] { stop(Stop::cancelled); });
        // A reply that is already finished may not signal again, and send() would then wait until
        // the total time ran out. If it does signal later, m_finished makes the second end()
        // harmless.
        if (reply->isFinished())
            end();
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() override
    {
        // Cancelling is unhooked first, then the signals, because abort() can emit finished at
        // once and would otherwise call end() on an object being torn down.
        m_registration.reset();
        if (m_reply) {
            disconnect(m_reply, nullptr, this, nullptr);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

    AsyncEvent::Awaiter ended() { return m_ended.wait(); }
    Stop stopped() const { return m_stop; }
    QNetworkReply* reply() const { return m_reply.data(); }
    const LockedHead& head() const { return m_head; }
    QByteArray takeBody() { return std::exchange(m_body, {}); }
    bool bodyCutShort() const { return m_cutShort; }

private:
    void stop(Stop why)
    {
        // The first reason wins: a timer that fires after a redirect was seen cannot turn it into
        // a time-out. The reason is set at once though the abort is queued, so take() reads
        // nothing more in between.
        if (m_stop != Stop::none)
            return;
        m_stop = why;
        // Not inside Qt's signal: Qt files an error status after telling its head, and a reply aborted
        // in between would be failed twice.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_reply)
                    m_reply->abort();
                // Aborting a finished reply emits nothing, and the reply may be gone, so the
                // waiter is woken here as well.
                m_ended.set();
            },
            Qt::QueuedConnection);
    }

    void judgeHead()
    {
        if (m_judged || !m_reply)
            return;
        const int status = statusOf(*m_reply);
        if (status < 200 && status != 0)
            return; // an interim answer
        if (status == 0)
            return;
        m_judged = true;
        m_head.status = status;
        m_head.contentType = m_reply->rawHeader("Content-Type");
        bool ok = false;
        const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok)
            m_head.declaredLength = declared;
        // A redirect is told first, so neither its length nor the caller's test matters. An empty
        // test accepts every head.
        if (isRedirect(status))
            stop(Stop::redirect);
        else if (m_head.declaredLength && *m_head.declaredLength > m_cap)
            stop(Stop::overCap);
        else if (m_wantBody && !m_wantBody(m_head))
            stop(Stop::skipped);
    }

    void take()
    {
        judgeHead();
        if (m_stop != Stop::none || !m_reply || !m_reply->isOpen())
            return;
        // Never more than the cap and one byte: that one byte is what tells an oversize body.
        const qint64 room = m_cap + 1 - m_body.size();
        // With a cap of 10 and 8 bytes held, room is 3: reading all 3 makes 11 and stops the
        // exchange, while a body of exactly 10 passes.
        if (room > 0)
            m_body += m_reply->read(room);
        if (m_body.size() > m_cap)
            stop(Stop::overCap);
    }

    void end()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_total.stop();
        // The last take() collects bytes that arrived with the end and may itself find the body
        // over the cap. cutShort() is asked only about a reply that was not stopped, as a stopped
        // one is expected to be incomplete.
        if (m_stop == Stop::none && m_reply) {
            take();
            if (m_stop == Stop::none)
                m_cutShort = cutShort(*m_reply, m_body.size());
        }
        wakeLater(m_ended);
    }

    QPointer<QNetworkReply> m_reply;
    qint64 m_cap;
    // Held by reference, so the test must outlive this object; in send() it is a coroutine
    // parameter and does.
    const LockedHttp::BodyTest& m_wantBody;
    LockedHead m_head;
    QByteArray m_body;
    bool m_judged = false;
    bool m_finished = false;
    bool m_cutShort = false;
    Stop m_stop = Stop::none;
    AsyncEvent m_ended;
    QTimer m_total;
    std::optional<CancelRegistration> m_registration;
};

QNetworkReply* startHop(QNetworkAccessManager& session, const LockedRequest& request,
                        std::chrono::milliseconds idle)
{
    const QNetworkRequest platform = platformRequest(request, idle);
    // A body that is present but empty is still passed on as a body, unlike an absent one.
    if (request.body)
        return session.sendCustomRequest(platform, request.method, *request.body);
    return session.sendCustomRequest(platform, request.method);
}

LockedHttpError::Kind failureOf(QNetworkReply::NetworkError error)
{
    // Qt 6.4 ends a reply that saw no data for its transfer time-out as cancelled.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return LockedHttpError::Kind::timedOut;
    return LockedHttpError::Kind::failed;
}

} // namespace

LockedHttp::LockedHttp(AllowedHosts hosts, Limits limits) : m_hosts(std::move(hosts)), m_limits(limits)
{
    m_session.setCookieJar(new RefusingJar(&m_session));
    m_session.setCache(nullptr);
    m_session.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session.setStrictTransportSecurityEnabled(false);
}

QCoro::Task<LockedReply> LockedHttp::send(LockedRequest request, BodyTest wantBody, CancelToken cancel)
{
    cancel.check();
    if (!m_hosts.allows(request.url))
        throw LockedHttpError(LockedHttpError::Kind::refusedAddress);
    // Shared by all hops: with a total of 30 seconds and a first hop of 20, the next gets about
    // 10.
    const QDeadlineTimer deadline(m_limits.total);
    for (int hop = 0;; ++hop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
        if (left.count() <= 0)
            throw LockedHttpError(LockedHttpError::Kind::timedOut);
        // Lives for one pass of the loop: on continue, its destructor drops the old reply before
        // the next hop starts.
        Exchange exchange(startHop(m_session, request, m_limits.idle), m_limits.maxBody, wantBody, left,
                          cancel);
        co_await exchange.ended();

        using Stop = Exchange::Stop;
        switch (exchange.stopped()) {
        case Stop::cancelled:
            throw CancellationError();
        case Stop::timedOut:
            throw LockedHttpError(LockedHttpError::Kind::timedOut);
        case Stop::overCap:
            // An oversize body is not thrown as an error: the caller gets what was read, at most
            // one byte past the cap, marked overCap.
            co_return LockedReply{exchange.head().status, exchange.head().contentType, exchange.takeBody(),
                                  LockedReply::Body::overCap};
        case Stop::skipped:
            co_return LockedReply{
                exchange.head().status, exchange.head().contentType, {}, LockedReply::Body::skipped};
        case Stop::redirect: {
            const QNetworkReply* reply = exchange.reply();
            const QByteArray location = reply ? reply->rawHeader("Location") : QByteArray();
            const QUrl next = location.isEmpty()
                                  ? QUrl()
                                  : request.url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
            // hop counts from 0, so a maxRedirects of 2 follows two redirects and sends at most
            // three requests.
            if (hop < m_limits.maxRedirects && next.isValid() && m_hosts.allows(next)) {
                // Whatever the method and redirect status were, the next hop is a GET without a
                // body. The headers go along unchanged, so the host check above must come first.
                request = LockedRequest{QByteArray("GET"), next, request.headers, std::nullopt};
                continue;
            }
            // A redirect that is not followed comes back with its own status and no body, not as
            // an exception.
            co_return LockedReply{
                exchange.head().status, exchange.head().contentType, {}, LockedReply::Body::skipped};
        }
        case Stop::none:
            break;
        }

        const QNetworkReply* reply = exchange.reply();
        if (!reply)
            throw LockedHttpError(LockedHttpError::Kind::failed);
        const QNetworkReply::NetworkError error = reply->error();
        const int status = statusOf(*reply);
        if (!isHttpAnswer(error, status))
            throw LockedHttpError(failureOf(error));
        if (status <= 0)
            throw LockedHttpError(LockedHttpError::Kind::notHttp);
        // A body that ended early is dropped with an exception, so a caller never gets it marked
        // as whole.
        if (exchange.bodyCutShort())
            throw LockedHttpError(LockedHttpError::Kind::failed);
        co_return LockedReply{status, reply->rawHeader("Content-Type"), exchange.takeBody(),
                              LockedReply::Body::whole};
    }
}

} // namespace RcloneKit
