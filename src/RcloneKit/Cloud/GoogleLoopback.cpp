#include "RcloneKit/Cloud/GoogleLoopback.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Cloud/CloudAddress.h"
#include "RcloneKit/Cloud/JSONValue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// The first piece of a request that is read: enough for any request line a browser sends.
constexpr qsizetype kReadLimit = 16384;
// Of which only the start is looked at.
constexpr qsizetype kLookLimit = 4096;
// Bounds how much text from a redirect or a token answer goes into a `refused` stop.
constexpr qsizetype kWordLimit = 40;

// The result has only letters, digits, "-" and "_", so it fits into a query unescaped. 32 bytes
// give 43 characters, 16 bytes give 22.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A form value; the raw text when it has no encoded form.
QString formField(const QString& value)
{
    const QString encoded = CloudAddress::formValue(value);
    return encoded.isEmpty() ? value : encoded;
}

// The first value of each name in the query of a request target; an item without "=" has none.
std::optional<QString> queryValue(const QUrl& url, QStringView name)
{
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    // Split while still encoded: a "%26" inside a value must not be taken for the "&" between
    // items.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        const QString itemName = QUrl::fromPercentEncoding(item.left(eq < 0 ? item.size() : eq).toUtf8());
        if (itemName != name)
            continue;
        // The first item of that name decides, so "code&code=x" gives none, while "code=" gives an
        // empty text.
        if (eq < 0)
            return std::nullopt;
        // Only the first "=" divides, so a value may contain more of them. A "+" stays a plus.
        return QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
    }
    return std::nullopt;
}

// An empty message means 404 without a page. The message goes into the page as it stands, so it
// must be plain text without markup; `answer()` passes fixed sentences only.
QByteArray replyOf(const QString& message)
{
    QByteArray page;
    if (!message.isEmpty())
        page = "<!doctype html><meta charset=utf-8><title>Ferrow</title>"
               "<body style=\"background:#000;color:#fff;font:16px system-ui,sans-serif;padding:48px\">" +
               message.toUtf8() + "</body>";
    // The length is that of the UTF-8 bytes, not of the characters, or the browser would cut the
    // page or wait for more.
    return "HTTP/1.1 " + QByteArray(page.isEmpty() ? "404 Not Found" : "200 OK") +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

} // namespace

QUrl CornerClient::googleAuthorize()
{
    return QUrl(u"https://accounts.google.com/o/oauth2/v2/auth"_s);
}

QUrl CornerClient::googleToken()
{
    return QUrl(u"https://oauth2.googleapis.com/token"_s);
}

// Reads the client file Google issues for desktop applications, which keeps its values under
// "installed". Anything missing on the way, or an empty id or secret, gives none.
std::optional<CornerClient> CornerClient::read(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    const auto value = JSONValue::parse(*bytes);
    if (!value || !value->object())
        return std::nullopt;
    const auto installed = (*value)[u"installed"];
    if (!installed || !installed->object())
        return std::nullopt;
    // A missing member and one that is not text both become empty, which the test below refuses.
    const auto text = [&](QStringView key) -> QString {
        const auto member = (*installed)[key];
        return member ? member->string().value_or(QString()) : QString();
    };
    const QString id = text(u"client_id");
    const QString secret = text(u"client_secret");
    if (id.isEmpty() || secret.isEmpty())
        return std::nullopt;
    // The two addresses are the fixed ones above; any that the file lists are not read.
    return CornerClient{id, secret, googleAuthorize(), googleToken()};
}

std::optional<CornerClient> CornerClient::fromFolder(const QString& folder)
{
    QFile file(QDir(folder).filePath(u"google.json"_s));
    // A client file is a few hundred bytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 65536)
        return std::nullopt;
    return read(file.readAll());
}

const std::optional<CornerClient>& CornerClient::resourceClient()
{
    // Read once and kept for the whole process, a none included, so the first call has to come
    // after the application object exists. A program in /usr/bin looks in /usr/share/ferrow.
    static const std::optional<CornerClient> client = [] {
        if (!QCoreApplication::instance())
            return std::optional<CornerClient>();
        return fromFolder(QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share/ferrow"_s));
    }();
    return client;
}

// One sign-in: its listener, its connections, its timer and the caller it resumes.
struct Attempt {
    using Result = std::variant<QString, GoogleLoopback::Stop>;

    // Weak, because the state owns the attempt through `current` and a strong pointer back would
    // keep both alive for good.
    std::weak_ptr<GoogleLoopback::State> owner;
    // The random value that a redirect must bring back to be taken as the answer to this attempt.
    QString state;
    std::unique_ptr<QTcpServer> listener;
    // The sockets delete themselves once disconnected; a QPointer then turns null instead of
    // dangling.
    std::vector<QPointer<QTcpSocket>> sockets;
    CancelToken timer;
    // Empty while the attempt waits, and set once; `answer()` ignores requests after that.
    std::optional<Result> result;
    AsyncEvent done;
};

struct GoogleLoopback::State {
    std::shared_ptr<WireTransport> transport;
    ContinuousClock* clock;
    Opener open;
    Options options;
    std::shared_ptr<Attempt> current = nullptr;
    // The last address formed, kept after its attempt has ended.
    std::optional<QUrl> opened = std::nullopt;
    // Every connection lives here rather than under its listener, so that a reply still being
    // written outlives the listener and the sign-in.
    std::unique_ptr<QObject> connections = std::make_unique<QObject>();

    // Ends the attempt: its timer and listener go at once (a late redirect finds nothing listening),
    // and its caller is resumed once, from the event loop.
    static void finish(const std::shared_ptr<Attempt>& attempt, Attempt::Result result)
    {
        attempt->timer.cancel();
        if (attempt->listener) {
            // This may run inside a signal of the listener itself, so it is closed now but deleted
            // later, from the event loop.
            attempt->listener->close();
            attempt->listener.release()->deleteLater();
        }
        // A connection that was answered may still be writing its page and is left to finish; the
        // others are cut off.
        for (const QPointer<QTcpSocket>& socket : attempt->sockets)
            if (socket && !socket->property("answered").toBool())
                socket->abort();
        // A newer attempt may already be the current one and must not be cleared by the end of an
        // older one.
        if (const auto owner = attempt->owner.lock(); owner && owner->current == attempt)
            owner->current.reset();
        // The first result stands: a time-out after a redirect changes nothing for the caller.
        if (attempt->result)
            return;
        attempt->result = std::move(result);
        attempt->done.setSoon();
    }

    void end(Attempt::Result result)
    {
        // A copy of the pointer, not `current` itself: `finish()` resets `current` and would lose
        // the attempt it is working on.
        if (const auto attempt = current)
            finish(attempt, std::move(result));
    }

    static void answer(const std::weak_ptr<Attempt>& weak, QTcpSocket* socket, const QByteArray& request)
    {
        const auto attempt = weak.lock();
        if (!attempt || attempt->result)
            return;
        const QString text = QString::fromUtf8(request.left(kLookLimit));
        const QStringList lines = text.split(u"\r\n"_s, Qt::SkipEmptyParts);
        const QStringList parts =
            lines.isEmpty() ? QStringList() : lines.front().split(u' ', Qt::SkipEmptyParts);
        // The target is the second word: "GET /?state=S&code=C HTTP/1.1" gives "/?state=S&code=C".
        // A line with fewer words gives an empty target, hence a 404.
        const QString target = parts.size() < 2 ? QString() : parts[1];
        // The prefix only makes the target a full address that can be parsed. Strict mode leaves a
        // malformed one invalid, and `queryValue()` then finds nothing.
        const QUrl url(u"http://127.0.0.1"_s + target, QUrl::StrictMode);
        const auto state = queryValue(url, u"state");
        const auto code = queryValue(url, u"code");
        const auto error = queryValue(url, u"error");
        // A request without the right state, or with neither code nor error, such as one for an
        // icon, gets a 404 and the attempt goes on waiting.
        const bool isAnswer = state && *state == attempt->state && (code || error);

        QString message;
        if (isAnswer)
            message = code ? u"Signed in. You can close this tab and go back to Ferrow."_s
                           : u"Not signed in. You can close this tab."_s;
        // Must be set before `finish()` below, which aborts connections that lack the mark and
        // would lose this page. It also stops further reading from the socket.
        socket->setProperty("answered", true);
        socket->write(replyOf(message));
        // Closes only after the written bytes have gone out.
        socket->disconnectFromHost();
        if (!isAnswer)
            return;
        // A code wins over an error sent with it. "access_denied" is what comes when the user
        // declines, so it counts as a cancellation and not as a refusal.
        if (code)
            finish(attempt, *code);
        else if (*error == u"access_denied"_s)
            finish(attempt, Stop::cancelled());
        else
            finish(attempt, Stop::refused(error->left(kWordLimit)));
    }

    static void accept(const std::weak_ptr<Attempt>& weak)
    {
        const auto attempt = weak.lock();
        const auto owner = attempt ? attempt->owner.lock() : nullptr;
        if (!owner || !attempt->listener)
            return;
        // One signal may stand for several connections, so all that are pending are taken.
        while (QTcpSocket* socket = attempt->listener->nextPendingConnection()) {
            // A pending socket is a child of its listener and would be deleted with it, reply and
            // all.
            socket->setParent(owner->connections.get());
            attempt->sockets.emplace_back(socket);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The request line may come in pieces: it is read up to its CR LF, within the limit, or
            // whatever came when the browser stops sending.
            auto buffer = std::make_shared<QByteArray>();
            const auto take = [weak, socket, buffer](bool ended) {
                if (socket->property("answered").toBool())
                    return;
                // Asks only for what is left up to the limit, so the buffer never grows beyond
                // 16384 bytes.
                buffer->append(socket->read(kReadLimit - buffer->size()));
                if (buffer->contains("\r\n") || buffer->size() >= kReadLimit || (ended && !buffer->isEmpty()))
                    answer(weak, socket, *buffer);
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [take] { take(false); });
            QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, [take] { take(true); });
            // Bytes that came before the handlers were connected may not be signalled again.
            if (socket->bytesAvailable() > 0)
                take(false);
        }
    }

    // Runs beside `run()` without being awaited. The weak pointer keeps this sleep from holding
    // the attempt alive.
    static QCoro::Task<void> time(ContinuousClock& clock, ContinuousClock::Instant deadline,
                                  CancelToken token, std::weak_ptr<Attempt> weak)
    {
        auto sleeping = clock.sleepUntil(deadline, token);
        const bool reached = co_await std::move(sleeping);
        // The sleep ended before its deadline, as when `finish()` cancels the timer.
        if (!reached)
            co_return;
        if (const auto attempt = weak.lock())
            finish(attempt, Stop::timedOut());
    }

    // The arguments are taken by value because they must last across the wait. The redirect has to
    // equal the one in the authorize address, and the verifier has to match the challenge sent
    // there, or Google refuses the code.
    static QCoro::Task<QString> trade(std::shared_ptr<WireTransport> transport, CornerClient client,
                                      QString code, QString redirect, QString verifier, CancelToken cancel)
    {
        const std::vector<std::pair<QString, QString>> fields{{u"code"_s, code},
                                                              {u"client_id"_s, client.id},
                                                              {u"client_secret"_s, client.secret},
                                                              {u"redirect_uri"_s, redirect},
                                                              {u"grant_type"_s, u"authorization_code"_s},
                                                              {u"code_verifier"_s, verifier}};
        QStringList written;
        for (const auto& [name, value] : fields)
            written.append(name + u'=' + formField(value));
        WireRequest request{u"POST"_s,
                            client.token,
                            {{u"Content-Type"_s, u"application/x-www-form-urlencoded"_s}},
                            written.join(u'&').toUtf8()};
        WireReply reply;
        try {
            auto sending = transport->send(std::move(request), cancel);
            reply = co_await std::move(sending);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // A transport may report the cancellation as an error of its own; the caller should
            // still see a cancellation.
            if (cancel.isCancelled())
                throw CancellationError();
            throw Stop::unreachable();
        }
        const auto body = JSONValue::parse(reply.body);
        if (reply.status == 0)
            throw Stop::unreachable();
        const auto member = [&](QStringView key) -> std::optional<QString> {
            if (!body)
                return std::nullopt;
            const auto value = (*body)[key];
            return value ? value->string() : std::nullopt;
        };
        // A 200 without a usable ID token falls through and ends as refused, "token 200" if the
        // body names no error.
        if (reply.status == 200)
            if (const auto idToken = member(u"id_token"); idToken && !idToken->isEmpty())
                co_return *idToken;
        if (reply.status >= 500)
            throw Stop::unreachable();
        // The service's own word is preferred to the status: a 400 with "invalid_grant" gives
        // "token invalid_grant".
        const QString word = member(u"error").value_or(QString::number(reply.status));
        throw Stop::refused(u"token "_s + word.left(kWordLimit));
    }
};

std::optional<QString> GoogleLoopback::random(std::size_t count, const SecureRandom::Source& source)
{
    // The buffer starts uninitialized, so it may be used only after the source has reported
    // success; a missing or failing source gives none.
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    if (!source || !source(std::as_writable_bytes(std::span(bytes.data(), std::size_t(bytes.size())))))
        return std::nullopt;
    return base64url(bytes);
}

// The S256 challenge of PKCE: the hash covers the text of the verifier, its 43 characters, not the
// 32 bytes behind it.
QString GoogleLoopback::challenge(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

GoogleLoopback::GoogleLoopback(std::shared_ptr<WireTransport> transport, ContinuousClock& clock, Opener open,
                               Options options)
    : d(std::make_shared<State>(State{.transport = std::move(transport),
                                      .clock = &clock,
                                      .open = std::move(open),
                                      .options = std::move(options)}))
{}

GoogleLoopback::GoogleLoopback(std::shared_ptr<WireTransport> transport, ContinuousClock& clock, Opener open)
    : GoogleLoopback(std::move(transport), clock, std::move(open), Options{})
{}

GoogleLoopback::~GoogleLoopback()
{
    // `run()` holds the state by itself, so a waiting caller still wakes, with a cancellation,
    // after this object is gone.
    d->end(Stop::cancelled());
}

// Ends only the wait for the browser. Once the redirect has come there is no current attempt, and
// the trade ends through the token given to `run()`.
void GoogleLoopback::cancel()
{
    d->end(Stop::cancelled());
}

// False again as soon as the redirect has come, even while the code is still being traded.
bool GoogleLoopback::waiting() const
{
    return d->current != nullptr;
}

std::optional<QUrl> GoogleLoopback::opened() const
{
    return d->opened;
}

QCoro::Task<QString> GoogleLoopback::run(CornerClient client, CancelToken cancel)
{
    // From here on only `self` is used, as the object may be destroyed during either wait.
    const std::shared_ptr<State> self = d;
    // One attempt at a time: the caller of an earlier `run()` that still waits gets a
    // cancellation.
    self->end(Stop::cancelled());

    const auto verifier = random(32, self->options.random);
    const auto state = random(16, self->options.random);
    // Without secure random bytes there is no sign-in a stranger could not guess its way into.
    if (!verifier || !state)
        throw Stop::unreachable();

    auto attempt = std::make_shared<Attempt>();
    attempt->owner = self;
    attempt->state = *state;
    attempt->listener = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port, and only this machine can connect. Listening comes
    // first because the redirect needs the port number.
    if (!attempt->listener->listen(QHostAddress::LocalHost, 0))
        throw Stop::unreachable();
    self->current = attempt;
    const std::weak_ptr<Attempt> weak = attempt;
    // The handlers belong to the listener and end with it. A strong pointer in them would form a
    // ring, as the attempt owns the listener.
    QObject::connect(attempt->listener.get(), &QTcpServer::newConnection, attempt->listener.get(),
                     [weak] { State::accept(weak); });
    QObject::connect(attempt->listener.get(), &QTcpServer::acceptError, attempt->listener.get(),
                     [weak](QAbstractSocket::SocketError) {
                         if (const auto failed = weak.lock())
                             State::finish(failed, Stop::unreachable());
                     });
    // Not awaited: the task starts at once and sleeps on its own until the deadline or until
    // `finish()` cancels the timer.
    State::time(*self->clock, self->clock->now() + seconds(self->options.limit), attempt->timer, weak);

    const QString redirect = u"http://127.0.0.1:"_s + QString::number(attempt->listener->serverPort());
    // Only the challenge goes out here; the verifier stays in this coroutine until the trade,
    // which proves that both come from the same place.
    const QUrl address =
        CloudAddress::withQuery(client.authorize, {{u"client_id"_s, client.id},
                                                   {u"redirect_uri"_s, redirect},
                                                   {u"response_type"_s, u"code"_s},
                                                   {u"scope"_s, u"openid email profile"_s},
                                                   {u"code_challenge"_s, challenge(*verifier)},
                                                   {u"code_challenge_method"_s, u"S256"_s},
                                                   {u"state"_s, *state},
                                                   {u"prompt"_s, u"select_account"_s}});
    if (address.isValid()) {
        self->opened = address;
        if (self->open)
            self->open(address);
    }

    // The local `attempt` keeps the event alive during this wait, since `finish()` removes the
    // state's own pointer.
    co_await attempt->done.wait();
    // Copied out before the attempt is dropped on the next line; a stop is thrown, and what
    // remains is the code.
    const Attempt::Result result = *attempt->result;
    attempt.reset();
    if (const Stop* stop = std::get_if<Stop>(&result))
        throw *stop;
    auto trading =
        State::trade(self->transport, client, std::get<QString>(result), redirect, *verifier, cancel);
    QString token = co_await std::move(trading);
    co_return token;
}

} // namespace RcloneKit
