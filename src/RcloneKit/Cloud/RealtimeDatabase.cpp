/*
 * Turns calls on a database node into HTTP requests and gives back either a timed reply or an open
 * event stream. The public methods hand their arguments to private static coroutines, which obtain
 * a token, build the address, encode a body if there is one and pass the request to the transport.
 * Plain requests and feedback writes meet in `exchange`, which stamps the times and parses the
 * answer; streams go through `openEvents` instead. What the calls share is one immutable `Shared`
 * block, held by each coroutine through its own pointer. Transport errors leave here as
 * `unreachable` or as a cancellation.
 */
#include "RcloneKit/Cloud/RealtimeDatabase.h"

#include "RcloneKit/Cloud/CloudAddress.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

const char* DatabaseFailure::what() const noexcept
{
    switch (m_case) {
    case Case::badPath:
        return "The database path cannot be addressed.";
    case Case::unreachable:
        break;
    }
    return "The database did not answer.";
}

namespace {

// ASCII ranges are spelled out because `QChar::isLetterOrNumber` would also admit letters such as
// "é". "/" passes here, so a caller that wants a single segment has to exclude it itself.
bool pathCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_' || u == u'/';
}

// The empty path needs its own test, since `std::all_of` is true for an empty range. "a/b" and
// "a/b/" pass; "/a", "a//b" and "a.b" do not. As "?", "#", "%" and "." are refused, a path cannot
// start a query or bring its own suffix.
bool addressable(QStringView path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u"//"))
        return false;
    return std::all_of(path.begin(), path.end(), pathCharacter);
}

} // namespace

RealtimeDatabase::RealtimeDatabase(WebControlConfig config, std::shared_ptr<FirebaseSession> session,
                                   std::shared_ptr<WireTransport> transport, Now now)
    : d(std::make_shared<const Shared>(
          Shared{std::move(config), std::move(session), std::move(transport), std::move(now)}))
{}

// An empty URL is the one sign of failure, for a refused path and for an address that came out
// invalid, so callers test only `isEmpty()`. For the path "rooms/a1" the text appended to the
// database's URL is "rooms/a1.json"; for the root it is ".json" alone.
QUrl RealtimeDatabase::address(const Shared& d, QStringView path, const QString& token, bool silent,
                               bool root)
{
    QUrl url;
    if (root) {
        if (!path.isEmpty())
            return {};
        url = CloudAddress::appending(d.config.databaseURL, u".json");
    } else {
        if (!addressable(path))
            return {};
        url = CloudAddress::appending(d.config.databaseURL, path.toString() + u".json"_s);
    }
    std::vector<std::pair<QString, QString>> query;
    if (d.config.databaseNamespace)
        query.emplace_back(u"ns"_s, *d.config.databaseNamespace);
    query.emplace_back(u"auth"_s, token);
    if (silent)
        query.emplace_back(u"print"_s, u"silent"_s);
    url = CloudAddress::withQuery(std::move(url), query);
    return url.isValid() ? url : QUrl();
}

// Static, with `d` taken by value: the coroutine's frame keeps the configuration and transport
// alive while it is suspended, even if the `RealtimeDatabase` that began the call is gone.
QCoro::Task<DatabaseReply> RealtimeDatabase::exchange(std::shared_ptr<const Shared> d, WireRequest request,
                                                      CancelToken cancel)
{
    DatabaseReply out;
    out.sentAt = d->now();
    WireReply reply;
    try {
        auto sending = d->transport->send(std::move(request), cancel);
        reply = co_await std::move(sending);
    } catch (const CancellationError&) {
        // This handler has to stand before the catch-all, or a cancelled request would be reported
        // as `unreachable`.
        throw CancellationError();
    } catch (...) {
        // The transport's own error may name the address, and so the token: only the case goes on.
        throw DatabaseFailure(DatabaseFailure::Case::unreachable);
    }
    // Taken before the body is parsed, so the time spent parsing a large answer does not count as
    // time on the wire.
    out.receivedAt = d->now();
    out.status = reply.status;
    // An empty body and one that is not JSON both end without a value, whereas the body "null"
    // gives a value that is null. The status is passed on in each case.
    if (!reply.body.isEmpty())
        out.value = JSONValue::parse(reply.body);
    co_return out;
}

QCoro::Task<DatabaseReply> RealtimeDatabase::request(std::shared_ptr<const Shared> d, QString method,
                                                     QString path, std::optional<JSONValue> body, bool silent,
                                                     CancelToken cancel)
{
    auto asking = d->session->token(cancel);
    const QString token = co_await std::move(asking);
    const QUrl url = address(*d, path, token, silent, false);
    if (url.isEmpty())
        throw DatabaseFailure(DatabaseFailure::Case::badPath);
    // No body and a null body differ: `std::nullopt` sends no bytes, while a null `JSONValue` is
    // sent as the text "null".
    std::optional<QByteArray> bytes;
    if (body)
        bytes = body->encoded();
    auto exchanging = exchange(d, WireRequest{std::move(method), url, {}, std::move(bytes)}, cancel);
    DatabaseReply reply = co_await std::move(exchanging);
    co_return reply;
}

QCoro::Task<DatabaseReply> RealtimeDatabase::get(QString path, CancelToken cancel) const
{
    // Not a coroutine itself: it copies `d` into the static one and returns that task, so nothing
    // in the task refers to `this`.
    return request(d, u"GET"_s, std::move(path), std::nullopt, false, std::move(cancel));
}

QCoro::Task<DatabaseReply> RealtimeDatabase::put(QString path, JSONValue value, bool echo,
                                                 CancelToken cancel) const
{
    return request(d, u"PUT"_s, std::move(path), std::move(value), !echo, std::move(cancel));
}

QCoro::Task<DatabaseReply> RealtimeDatabase::patch(QString path, JSONValue value, bool echo,
                                                   CancelToken cancel) const
{
    return request(d, u"PATCH"_s, std::move(path), std::move(value), !echo, std::move(cancel));
}

QCoro::Task<DatabaseReply> RealtimeDatabase::remove(QString path, CancelToken cancel) const
{
    return request(d, u"DELETE"_s, std::move(path), std::nullopt, false, std::move(cancel));
}

QCoro::Task<DatabaseReply> RealtimeDatabase::send(QString method, QString path, std::optional<JSONValue> body,
                                                  bool echo, CancelToken cancel) const
{
    return request(d, std::move(method), std::move(path), std::move(body), !echo, std::move(cancel));
}

bool RealtimeDatabase::isPushID(QStringView text)
{
    // The length is compared first because `front()` must not be called on an empty view. "/" is
    // excluded so that an id stays one segment when joined to "feedback/".
    return text.size() == 20 && text.front() == u'-' &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c != u'/' && pathCharacter(c); });
}

QCoro::Task<DatabaseReply> RealtimeDatabase::createFeedback(QString id, JSONValue record,
                                                            std::optional<JSONValue> copy,
                                                            std::optional<QString> token,
                                                            CancelToken cancel) const
{
    return feedback(d, std::move(id), std::move(record), std::move(copy), std::move(token),
                    std::move(cancel));
}

QCoro::Task<DatabaseReply> RealtimeDatabase::feedback(std::shared_ptr<const Shared> d, QString id,
                                                      JSONValue record, std::optional<JSONValue> copy,
                                                      std::optional<QString> token, CancelToken cancel)
{
    // A record or copy that is not an object is reported as `badPath` too. The exception is stored
    // in the task and reaches the caller when it awaits.
    if (!record.object() || !isPushID(id) || (copy && !copy->object()))
        throw DatabaseFailure(DatabaseFailure::Case::badPath);
    // Each key is a path relative to the root, so one PATCH writes both places together and leaves
    // their siblings alone; a PUT at the root would replace the whole database.
    JSONValue::Members update{{u"feedback/"_s + id, std::move(record)}};
    if (copy)
        update.emplace_back(u"feedbackLogs/"_s + id, std::move(*copy));
    QString bearer;
    if (token)
        bearer = *token;
    else {
        auto asking = d->session->token(cancel);
        bearer = co_await std::move(asking);
    }
    const QUrl url = address(*d, {}, bearer, true, true);
    if (url.isEmpty())
        throw DatabaseFailure(DatabaseFailure::Case::badPath);
    auto exchanging = exchange(
        d, WireRequest{u"PATCH"_s, url, {}, JSONValue::fromObject(std::move(update)).encoded()}, cancel);
    DatabaseReply reply = co_await std::move(exchanging);
    co_return reply;
}

QCoro::Task<std::unique_ptr<EventStream>> RealtimeDatabase::events(QString path, CancelToken cancel) const
{
    return openEvents(d, std::move(path), std::move(cancel));
}

QCoro::Task<std::unique_ptr<EventStream>> RealtimeDatabase::openEvents(std::shared_ptr<const Shared> d,
                                                                       QString path, CancelToken cancel)
{
    auto asking = d->session->token(cancel);
    const QString token = co_await std::move(asking);
    const QUrl url = address(*d, path, token, false, false);
    if (url.isEmpty())
        throw DatabaseFailure(DatabaseFailure::Case::badPath);
    WireStream stream;
    try {
        auto opening = d->transport->open(WireRequest{u"GET"_s, url, {}, std::nullopt}, cancel);
        stream = co_await std::move(opening);
    } catch (const CancellationError&) {
        throw CancellationError();
    } catch (...) {
        throw DatabaseFailure(DatabaseFailure::Case::unreachable);
    }
    // Unlike `exchange`, which returns any status as a reply, a refusal is thrown here, because
    // the result type has no room for a status.
    if (stream.status != 200)
        // Dropping the answer's bytes unread closes its connection.
        throw StreamRefused(stream.status);
    co_return std::make_unique<EventStream>(std::move(stream.bytes));
}

} // namespace RcloneKit
