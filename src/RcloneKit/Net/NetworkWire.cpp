/*
 * Sends cloud requests through two network managers, one for whole replies and one for event
 * streams. send waits for a reply under a ReplyWatch, then turns it into a WireReply or a
 * WireError. open gives its reply to a StreamFeed, which pushes lines into WireChunks while the
 * caller waits for the head alone. The chunks own the feed and the feed owns the reply, so
 * dropping the chunks ends the request. Cancel and the overall limits set a flag, then abort the
 * reply; the flag tells why it ended.
 */
#include "RcloneKit/Net/NetworkWire.h"
#include "RcloneKit/Net/QtReplies.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace RcloneKit {

namespace {

using namespace QtReplies;

void configure(QNetworkAccessManager& manager)
{
    manager.setCookieJar(new RefusingJar(&manager));
    manager.setCache(nullptr);
    // Secrets travel in addresses, headers of every name and bodies (refresh tokens, API keys), and a
    // redirect carries them all along: no cloud call ever follows one to another origin.
    manager.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// The redirect policy set on a request takes precedence over the manager's. `idle` is narrowed to
// int milliseconds: a stream's 24 hours make 86400000, and an int ends at 2147483647, just under
// 25 days.
QNetworkRequest platformRequest(const WireRequest& request, std::chrono::milliseconds idle)
{
    QNetworkRequest out(request.url);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // One hop more ends the reply with TooManyRedirectsError, which errorFor reports as
    // insecureRedirect.
    out.setMaximumRedirectsAllowed(10);
    // Qt's transfer time-out counts time without data, which is the idle limit.
    out.setTransferTimeout(static_cast<int>(idle.count()));
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        out.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return out;
}

// Owns one reply: dropping it aborts the request. The manager deletes its replies when it goes first,
// so the handle follows the reply rather than trusting the pointer.
class ReplyHandle {
public:
    explicit ReplyHandle(QNetworkReply* reply) : m_reply(reply) {}
    // Empties the source, so the moved-from handle aborts nothing when it is destroyed.
    ReplyHandle(ReplyHandle&& other) noexcept : m_reply(std::exchange(other.m_reply, nullptr)) {}
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    ReplyHandle& operator=(ReplyHandle&&) = delete;
    ~ReplyHandle()
    {
        if (m_reply) {
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    QNetworkReply* get() const { return m_reply.data(); }
    QNetworkReply* operator->() const { return m_reply.data(); }
    void abort() const
    {
        if (m_reply)
            m_reply->abort();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

ReplyHandle start(QNetworkAccessManager& manager, const WireRequest& request, std::chrono::milliseconds idle)
{
    const QNetworkRequest platform = platformRequest(request, idle);
    const QByteArray verb = request.method.toUtf8();
    // Qt knows a HEAD answer has no body only when it is sent as one.
    if (verb == "HEAD" && !request.body)
        return ReplyHandle(manager.head(platform));
    if (request.body)
        return ReplyHandle(manager.sendCustomRequest(platform, verb, *request.body));
    return ReplyHandle(manager.sendCustomRequest(platform, verb));
}

// `timedOut` wins over the error, because the overall limit ends a reply by aborting it, which Qt
// reports as a cancelled operation.
WireError errorFor(QNetworkReply::NetworkError error, bool timedOut)
{
    using Kind = WireError::Kind;
    if (timedOut)
        return WireError(Kind::timedOut, error);
    // These errors also have codes below 100, so they are picked out before the range test. A
    // caller's cancel gives OperationCanceledError too, but send and StreamFeed handle it before
    // coming here, which leaves the idle limit's abort.
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return WireError(Kind::timedOut, error);
    case QNetworkReply::RemoteHostClosedError:
        return WireError(Kind::connectionLost, error);
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return WireError(Kind::insecureRedirect, error);
    default:
        break;
    }
    const int code = error;
    // Network errors lie below 100 and proxy errors from 101 to 199: ConnectionRefusedError (1)
    // and ProxyNotFoundError (103) become cannotConnect, ProtocolUnknownError (301) becomes
    // failed.
    if (code < 100 || (code > 100 && code < 200))
        return WireError(Kind::cannotConnect, error);
    return WireError(Kind::failed, error);
}

// Waits for one whole reply with the overall limit and the caller's cancel.
class ReplyWatch {
public:
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds total, const CancelToken& cancel)
    {
        QPointer<QNetworkReply> guarded(reply);
        QObject::connect(reply, &QNetworkReply::finished, &m_context, [this] { wakeLater(m_ended); });
        // The manager may delete the reply before it finishes; without this the waiter would never
        // resume.
        QObject::connect(reply, &QObject::destroyed, &m_context, [this] { wakeLater(m_ended); });
        m_total.setSingleShot(true);
        QObject::connect(&m_total, &QTimer::timeout, &m_context, [this, guarded] {
            m_timedOut = true;
            if (guarded)
                guarded->abort();
        });
        m_total.start(total);
        // A reply that finished before the connections were made will not signal again.
        if (reply->isFinished())
            wakeLater(m_ended);
        m_registration.emplace(cancel, &m_context, [this, guarded] {
            m_cancelled = true;
            if (guarded)
                guarded->abort();
        });
    }
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    AsyncEvent::Awaiter ended() { return m_ended.wait(); }
    bool timedOut() const { return m_timedOut; }
    bool cancelled() const { return m_cancelled; }

private:
    QObject m_context;
    AsyncEvent m_ended;
    QTimer m_total;
    bool m_timedOut = false;
    bool m_cancelled = false;
    std::optional<CancelRegistration> m_registration;
};

// Reads an event stream's body into its chunks, one line each, from the moment the request starts.
class StreamFeed final : public QObject {
public:
    StreamFeed(ReplyHandle reply, WireChunks* chunks, std::chrono::milliseconds total,
               const CancelToken& cancel)
        : m_reply(std::move(reply)), m_chunks(chunks)
    {
        QNetworkReply* r = m_reply.get();
        connect(r, &QNetworkReply::metaDataChanged, this, [this] {
            // A redirect that Qt is about to follow is not the stream's answer.
            const int status = statusOf(*m_reply.get());
            // A 3xx that proves to be the final answer, such as a 304, wakes the opening from
            // end() instead.
            if (status > 0 && (status < 300 || status > 399))
                wakeLater(m_head);
        });
        connect(r, &QNetworkReply::readyRead, this, [this] { take(); });
        connect(r, &QNetworkReply::finished, this, [this] { end(); });
        connect(r, &QObject::destroyed, this, [this] { lost(); });
        m_total.setSingleShot(true);
        connect(&m_total, &QTimer::timeout, this, [this] {
            // Set before the abort, which emits finished at once: end() runs inside that call and
            // reads the flag. The same holds for m_cancelled below.
            m_timedOut = true;
            m_reply.abort();
        });
        m_total.start(total);
        if (r->isFinished())
            end();
        m_registration.emplace(cancel, this, [this] {
            m_cancelled = true;
            m_reply.abort();
        });
    }
    ~StreamFeed() override
    {
        // Destroying m_reply aborts it, and the finished signal from that would run end() on a
        // half-destroyed feed, so the connections are cut first.
        m_registration.reset();
        if (m_reply.get())
            disconnect(m_reply.get(), nullptr, this, nullptr);
    }
    StreamFeed(const StreamFeed&) = delete;
    StreamFeed& operator=(const StreamFeed&) = delete;

    AsyncEvent::Awaiter head() { return m_head.wait(); }
    bool cancelled() const { return m_cancelled; }
    bool ended() const { return m_ended; }
    int status() const { return m_reply.get() ? statusOf(*m_reply.get()) : 0; }
    // The failure that ended the stream before its answer came, if any.
    std::optional<WireError> failure() const { return m_failure; }

private:
    // The manager went away with the reply.
    void lost()
    {
        // Nothing is left to read, so a partial line is dropped. m_total keeps running, but its
        // abort finds an empty handle and does nothing.
        if (m_ended)
            return;
        m_ended = true;
        m_failure = WireError(WireError::Kind::failed);
        m_chunks->fail(std::make_exception_ptr(*m_failure));
        wakeLater(m_head);
    }

    // Joins new bytes to the partial line kept from last time and pushes each complete line. With
    // "ab" pending and "c\nde\nf" arriving, it pushes "abc\n" and "de\n" and keeps "f". m_received
    // counts all bytes, partial line included, for the length check in end().
    void take()
    {
        const QByteArray data = m_reply->readAll();
        m_received += data.size();
        m_pending += data;
        qsizetype from = 0;
        for (;;) {
            const qsizetype lf = m_pending.indexOf('\n', from);
            if (lf < 0)
                break;
            m_chunks->push(m_pending.mid(from, lf + 1 - from));
            from = lf + 1;
        }
        m_pending.remove(0, from);
        wakeLater(m_head);
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_total.stop();
        const QNetworkReply::NetworkError error = m_reply->error();
        const int status = statusOf(*m_reply.get());
        if (m_cancelled) {
            m_chunks->fail(std::make_exception_ptr(CancellationError()));
            wakeLater(m_head);
            return;
        }
        if (!m_timedOut && isHttpAnswer(error, status)) {
            // Bytes still waiting in the reply must be counted before the length check, and their
            // complete lines reach the reader even if the body was cut.
            take();
            if (!cutShort(*m_reply.get(), m_received)) {
                if (!m_pending.isEmpty())
                    m_chunks->push(std::exchange(m_pending, {}));
                m_chunks->finish();
                wakeLater(m_head);
                return;
            }
        }
        // The partial line is dropped: it may be cut anywhere.
        m_failure = m_timedOut || !isHttpAnswer(error, status)
                        ? errorFor(error, m_timedOut)
                        : WireError(WireError::Kind::connectionLost, QNetworkReply::RemoteHostClosedError);
        m_chunks->fail(std::make_exception_ptr(*m_failure));
        wakeLater(m_head);
    }

    ReplyHandle m_reply;
    // Not owned: the chunks own this feed and destroy it before their own queue.
    WireChunks* m_chunks;
    QByteArray m_pending;
    qint64 m_received = 0;
    AsyncEvent m_head;
    QTimer m_total;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_ended = false;
    std::optional<WireError> m_failure;
    std::optional<CancelRegistration> m_registration;
};

} // namespace

NetworkWire::NetworkWire(Limits limits) : m_limits(limits)
{
    configure(m_session);
    configure(m_streamSession);
}

NetworkWire::~NetworkWire() = default;

QCoro::Task<WireReply> NetworkWire::send(WireRequest request, CancelToken cancel)
{
    cancel.check();
    // Declared before the watch, so the watch goes first and the handle's final abort has nobody
    // left to notify.
    const ReplyHandle reply = start(m_session, request, m_limits.sendIdle);
    ReplyWatch watch(reply.get(), m_limits.sendTotal, cancel);
    co_await watch.ended();
    if (watch.cancelled())
        throw CancellationError();
    // The reply was deleted with its manager. The NetworkWire may be gone too, so nothing after
    // the wait uses its members.
    if (!reply.get())
        throw WireError(WireError::Kind::failed);
    const QNetworkReply::NetworkError error = reply->error();
    const int status = statusOf(*reply.get());
    if (watch.timedOut() || !isHttpAnswer(error, status))
        throw errorFor(error, watch.timedOut());
    QByteArray body = reply->readAll();
    if (cutShort(*reply.get(), body.size()))
        throw WireError(WireError::Kind::connectionLost, QNetworkReply::RemoteHostClosedError);
    co_return WireReply{status, std::move(body)};
}

QCoro::Task<WireStream> NetworkWire::open(WireRequest request, CancelToken cancel)
{
    cancel.check();
    // Map keys are case-sensitive but header names are not. A caller's "accept" would sort after
    // "Accept" and replace it in platformRequest, so every spelling is removed first.
    for (auto it = request.headers.begin(); it != request.headers.end();) {
        if (it.key().compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0)
            it = request.headers.erase(it);
        else
            ++it;
    }
    request.headers.insert(QStringLiteral("Accept"), QStringLiteral("text/event-stream"));

    auto chunks = std::make_unique<WireChunks>();
    auto feed = std::make_unique<StreamFeed>(start(m_streamSession, request, m_limits.streamIdle),
                                             chunks.get(), m_limits.streamTotal, cancel);
    StreamFeed* watch = feed.get();
    // Handed over before the wait, so a throw below or a dropped coroutine frees the chunks, the
    // feed and the reply together. `watch` stays valid as long as the chunks live.
    chunks->setSource(std::move(feed));
    co_await watch->head();
    if (watch->cancelled())
        throw CancellationError();
    // A failure before any answer, or a redirect that was refused, is the opening's failure; a later
    // one ends the stream after the lines before it.
    if (const auto failure = watch->failure()) {
        // An unresolved host leaves status 0 and a refused redirect a 3xx such as 302: both throw.
        // A 200 whose connection broke before this resumed is still returned, its error waiting in
        // the chunks.
        const int status = watch->status();
        if (status <= 0 || (status >= 300 && status <= 399))
            throw *failure;
    }
    co_return WireStream{watch->status(), std::move(chunks)};
}

} // namespace RcloneKit
