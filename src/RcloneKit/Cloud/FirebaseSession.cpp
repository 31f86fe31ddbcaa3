/*
 * Signs an anonymous identity up at the identity service, trades its refresh token for ID tokens,
 * and keeps both in one shared state. The public methods only pass that state to the coroutines of
 * SessionWork, which hold it by shared pointer, so it outlives the session while work is under
 * way. A call for a token reads the store, signs up when no identity is found, checks the age of
 * the token at hand and only then exchanges. Callers that need the same work at once join one
 * SingleFlight, and a generation count keeps answers asked for before `forget()` out of the state
 * that follows it.
 */
#include "RcloneKit/Cloud/FirebaseSession.h"

#include "RcloneKit/Async/SingleFlight.h"
#include "RcloneKit/Cloud/CloudAddress.h"
#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/WebIDs.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

// The fields are plain because everything runs on one thread. Any of them may have changed after a
// co_await, so code that waited has to look at them again.
struct FirebaseSession::State {
    WebControlConfig config;
    std::shared_ptr<WireTransport> transport;
    std::shared_ptr<IdentityStore> store;
    const ContinuousClock* clock;
    Options options;
    // Cancelled when the session goes: work still under way stops, and touches nothing after.
    CancelToken life;

    // True once the store has answered, even with no identity; a store that was unavailable leaves
    // it false, so the next operation reads again.
    bool loaded = false;
    std::optional<WebIdentity> identity;
    // Held in memory only: the saved WebIdentity is built without it, so the first `token()` after
    // a restart has to exchange.
    std::optional<QString> idToken;
    // None stands for the distant past.
    std::optional<ContinuousClock::Instant> issuedAt;
    // Counts `forget()`s: work that began under an earlier count belongs to a forgotten identity.
    quint64 generation = 0;

    // Replaced by `forget()`, so that nobody joins work of a forgotten identity.
    std::unique_ptr<SingleFlight<IdentityLoad>> loading = std::make_unique<SingleFlight<IdentityLoad>>();
    std::unique_ptr<SingleFlight<bool>> signingUp = std::make_unique<SingleFlight<bool>>();
    std::unique_ptr<SingleFlight<QString>> refreshing = std::make_unique<SingleFlight<QString>>();
};

namespace {

// For use after a wait: the session may have been destroyed meanwhile, and its state must then be
// left as it is.
void checkAlive(const CancelToken& life)
{
    if (life.isCancelled())
        throw CancellationError();
}

// None for a missing body, a missing member and a member that is not text alike, so callers need
// one test for all three.
std::optional<QString> textMember(const std::optional<JSONValue>& value, QStringView key)
{
    if (!value)
        return std::nullopt;
    const auto member = (*value)[key];
    return member ? member->string() : std::nullopt;
}

} // namespace

// Members of the session that need its private state; kept out of the header. Every task is named
// before it is awaited: g++ 12 destroys temporaries made inside a co_await expression twice.
struct SessionWork {
    using StatePtr = std::shared_ptr<FirebaseSession::State>;

    // Sends under the life of the session, not under a caller's token, because several callers may
    // be waiting for this one request. A failed transport becomes `unreachable`; an HTTP error
    // status is returned for the caller to judge.
    static QCoro::Task<WireReply> send(StatePtr d, WireRequest request)
    {
        const CancelToken life = d->life;
        WireReply reply;
        try {
            auto sending = d->transport->send(std::move(request), life);
            reply = co_await std::move(sending);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // A transport may report the session's end as an error of its own; that has to stay a
            // cancellation and not become `unreachable`.
            checkAlive(life);
            throw WebAuthFailure::unreachable();
        }
        checkAlive(life);
        co_return reply;
    }

    // A sign-up without email and password makes an anonymous account. The flag asks for the
    // tokens that `signUp()` requires in the answer.
    static WireRequest signUpRequest(const WebControlConfig& config)
    {
        const QUrl url = CloudAddress::withQuery(
            CloudAddress::appending(config.identityURL, u"v1/accounts:signUp"), {{u"key"_s, config.apiKey}});
        return WireRequest{u"POST"_s,
                           url,
                           {{u"Content-Type"_s, u"application/json"_s}},
                           QByteArray(R"({"returnSecureToken":true})")};
    }

    // This service takes a form, not JSON, so the refresh token has to be encoded: a bare "&" or
    // "+" in it would change the form.
    static WireRequest exchangeRequest(const WebControlConfig& config, const QString& refreshToken)
    {
        const QUrl url = CloudAddress::withQuery(CloudAddress::appending(config.tokenURL, u"v1/token"),
                                                 {{u"key"_s, config.apiKey}});
        return WireRequest{u"POST"_s,
                           url,
                           {{u"Content-Type"_s, u"application/x-www-form-urlencoded"_s}},
                           "grant_type=refresh_token&refresh_token=" +
                               CloudAddress::formValue(refreshToken).toUtf8()};
    }

    static QCoro::Task<IdentityLoad> load(StatePtr d)
    {
        const quint64 generation = d->generation;
        auto loading = d->store->load();
        IdentityLoad found = co_await std::move(loading);
        checkAlive(d->life);
        // The read may end late. It counts only if nobody called `forget()`, no sign-up set the
        // identity meanwhile and the store really answered; otherwise it would overwrite newer
        // state.
        if (d->generation == generation && !d->loaded && found.answer != IdentityLoad::Answer::unavailable) {
            d->identity = found.identity;
            d->loaded = true;
        }
        co_return found;
    }

    static QCoro::Task<void> ensureLoaded(StatePtr d, CancelToken cancel)
    {
        if (d->loaded)
            co_return;
        // The work takes no notice of the token it is handed, and holds the state itself, so the
        // read goes on when one caller leaves.
        SingleFlight<IdentityLoad>::Work work = [d](CancelToken) { return load(d); };
        auto joined = d->loading->run(std::move(work), cancel);
        co_await std::move(joined);
        checkAlive(d->life);
        // The flag is tested rather than the result of the read: a `forget()` during the read sets
        // it too, and the operation then goes on without an identity.
        if (!d->loaded)
            throw WebAuthFailure::unreachable();
    }

    // True when this sign-up's identity became the session's.
    static QCoro::Task<bool> signUp(StatePtr d)
    {
        const quint64 generation = d->generation;
        auto sending = send(d, signUpRequest(d->config));
        const WireReply reply = co_await std::move(sending);
        const auto body = JSONValue::parse(reply.body);
        const auto idToken = textMember(body, u"idToken");
        const auto refreshToken = textMember(body, u"refreshToken");
        const auto uid = textMember(body, u"localId");
        // A 200 that lacks one of the three texts is a failure too; with no error message in the
        // body it reads "HTTP 200".
        if (reply.status != 200 || !idToken || !refreshToken || !uid)
            throw FirebaseSession::failureOf(reply.status, reply.body);
        // Forgotten while the request was out: the new account is neither kept nor saved.
        if (d->generation != generation)
            co_return false;
        d->identity = WebIdentity{*uid, *refreshToken, WebIDs::makeSalt(d->options.random), std::nullopt};
        d->idToken = *idToken;
        d->issuedAt = d->clock->now();
        d->loaded = true;
        // The state is filled before this wait, so a caller arriving during the save finds the
        // identity and does not sign up again.
        auto saving = d->store->save(*d->identity);
        co_await std::move(saving);
        co_return true;
    }

    // The generation and the refresh token come from the moment of asking, so a `forget()` in
    // between cannot mix two identities.
    static QCoro::Task<QString> exchange(StatePtr d, quint64 generation, QString refreshToken)
    {
        auto sending = send(d, exchangeRequest(d->config, refreshToken));
        const WireReply reply = co_await std::move(sending);
        const auto body = JSONValue::parse(reply.body);
        // This service names its members with underscores, unlike the sign-up, which answers
        // `idToken` and `refreshToken`.
        const auto idToken = textMember(body, u"id_token");
        const auto newRefreshToken = textMember(body, u"refresh_token");
        if (reply.status != 200 || !idToken || !newRefreshToken)
            throw FirebaseSession::failureOf(reply.status, reply.body);
        // The answer of a forgotten identity goes to the callers who asked for it and nowhere else.
        if (d->generation != generation)
            co_return *idToken;
        d->idToken = *idToken;
        d->issuedAt = d->clock->now();
        if (d->identity) {
            // The refresh token of the answer replaces the one sent and is saved, so that the next
            // exchange and the next start use the latest.
            d->identity->refreshToken = *newRefreshToken;
            if (const auto userId = textMember(body, u"user_id"))
                d->identity->uid = *userId;
            auto saving = d->store->save(*d->identity);
            co_await std::move(saving);
        }
        co_return *idToken;
    }

    // The bool of the sign-up is dropped: `ensureIdentity()` looks at the state itself, which also
    // covers a `forget()` meanwhile.
    static QCoro::Task<void> signUpShared(StatePtr d, CancelToken cancel)
    {
        SingleFlight<bool>::Work work = [d](CancelToken) { return signUp(d); };
        auto joined = d->signingUp->run(std::move(work), cancel);
        co_await std::move(joined);
        checkAlive(d->life);
    }

    static QCoro::Task<std::optional<WebIdentity>> loadIdentity(StatePtr d, CancelToken cancel)
    {
        auto loading = ensureLoaded(d, cancel);
        co_await std::move(loading);
        co_return std::optional<WebIdentity>(d->identity);
    }

    static QCoro::Task<WebIdentity> ensureIdentity(StatePtr d, CancelToken cancel)
    {
        auto loading = ensureLoaded(d, cancel);
        co_await std::move(loading);
        if (!d->identity) {
            auto signingUp = signUpShared(d, cancel);
            co_await std::move(signingUp);
        }
        // Reached when `forget()` ran during the sign-up, whose identity was then discarded.
        if (!d->identity)
            throw WebAuthFailure::other(u"no identity"_s);
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the session's.
        co_return WebIdentity(*d->identity);
    }

    // The age must be below the life: with 3000 seconds, a token aged 2999.5 is reused and one
    // aged 3000 is not.
    static bool fresh(const FirebaseSession::State& s)
    {
        if (!s.idToken || !s.issuedAt)
            return false;
        const auto now = s.clock->now();
        // A token from "later" than now is of a clock that went back: its age is unknown.
        if (now < *s.issuedAt)
            return false;
        return std::chrono::duration<double>(now - *s.issuedAt).count() < s.options.life;
    }

    static QCoro::Task<QString> refresh(StatePtr d, CancelToken cancel)
    {
        auto loading = ensureLoaded(d, cancel);
        co_await std::move(loading);
        // Looked up after the wait for the store, since a `forget()` during that wait puts a new
        // flight in its place.
        SingleFlight<QString>& flight = *d->refreshing;
        // With no exchange to join, a refresh token is needed to start one. This method never
        // signs up, so a missing identity means signed out.
        if (!flight.running() && !d->identity)
            throw WebAuthFailure::signedOut();
        // No wait lies between these two lines, so the count and the refresh token belong to the
        // same identity.
        const quint64 generation = d->generation;
        const QString refreshToken = d->identity ? d->identity->refreshToken : QString();
        SingleFlight<QString>::Work work = [d, generation, refreshToken](CancelToken) {
            return exchange(d, generation, refreshToken);
        };
        auto joined = flight.run(std::move(work), cancel);
        QString token = co_await std::move(joined);
        co_return token;
    }

    static QCoro::Task<QString> token(StatePtr d, CancelToken cancel)
    {
        auto identity = ensureIdentity(d, cancel);
        co_await std::move(identity);
        // A sign-up brings its own token, so a new identity normally returns here; one read from
        // the store has none yet and goes on to the exchange.
        if (fresh(*d))
            co_return QString(*d->idToken);
        auto refreshing = refresh(d, cancel);
        QString token = co_await std::move(refreshing);
        co_return token;
    }

    static QCoro::Task<void> setOwner(StatePtr d, std::optional<QString> owner)
    {
        try {
            auto loading = ensureLoaded(d, CancelToken());
            co_await std::move(loading);
        } catch (const WebAuthFailure&) {
            // A store that cannot answer is treated like a missing identity: the owner is not
            // recorded. A cancellation still reaches the caller.
            co_return;
        }
        if (!d->identity)
            co_return;
        d->identity->ownerUID = std::move(owner);
        auto saving = d->store->save(*d->identity);
        co_await std::move(saving);
    }

    static QCoro::Task<void> forget(StatePtr d)
    {
        // Nothing waits until the removal below, so other work sees either the whole old state or
        // the whole new one.
        ++d->generation;
        d->identity.reset();
        d->idToken.reset();
        d->issuedAt.reset();
        // Counts as read, because the store may still hold the old identity while its removal is
        // under way.
        d->loaded = true;
        d->loading = std::make_unique<SingleFlight<IdentityLoad>>();
        d->signingUp = std::make_unique<SingleFlight<bool>>();
        d->refreshing = std::make_unique<SingleFlight<QString>>();
        auto removing = d->store->remove();
        co_await std::move(removing);
    }
};

FirebaseSession::FirebaseSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                 std::shared_ptr<IdentityStore> store, const ContinuousClock& clock,
                                 Options options)
    : d(std::make_shared<State>(State{.config = std::move(config),
                                      .transport = std::move(transport),
                                      .store = std::move(store),
                                      .clock = &clock,
                                      .options = std::move(options)}))
{}

FirebaseSession::FirebaseSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                                 std::shared_ptr<IdentityStore> store, const ContinuousClock& clock)
    : FirebaseSession(std::move(config), std::move(transport), std::move(store), clock, Options{})
{}

FirebaseSession::~FirebaseSession()
{
    // Coroutines that wait keep the state alive and meet this cancellation when they resume.
    d->life.cancel();
}

std::optional<WebIdentity> FirebaseSession::current() const
{
    return d->identity;
}

// Like the other operations below, it passes a copy of the shared pointer, so the task does not
// depend on the session object after this call.
QCoro::Task<std::optional<WebIdentity>> FirebaseSession::loadIdentity(CancelToken cancel)
{
    return SessionWork::loadIdentity(d, std::move(cancel));
}

QCoro::Task<WebIdentity> FirebaseSession::ensureIdentity(CancelToken cancel)
{
    return SessionWork::ensureIdentity(d, std::move(cancel));
}

QCoro::Task<QString> FirebaseSession::token(CancelToken cancel)
{
    return SessionWork::token(d, std::move(cancel));
}

QCoro::Task<QString> FirebaseSession::refresh(CancelToken cancel)
{
    return SessionWork::refresh(d, std::move(cancel));
}

QCoro::Task<void> FirebaseSession::setOwner(std::optional<QString> owner)
{
    return SessionWork::setOwner(d, std::move(owner));
}

QCoro::Task<void> FirebaseSession::forget()
{
    return SessionWork::forget(d);
}

QString FirebaseSession::reasonWord(QStringView message)
{
    constexpr qsizetype kLimit = 40;
    const QString upper = message.toString().toUpper();
    QString word;
    bool separated = false;
    for (qsizetype i = 0; i < upper.size(); ++i) {
        // Only ASCII counts, so a surrogate pair (two separators) separates as one scalar would.
        const char16_t scalar = upper[i].unicode();
        if ((scalar >= u'0' && scalar <= u'9') || (scalar >= u'A' && scalar <= u'Z')) {
            // The "_" is written only when another kept character follows, so runs at either end
            // leave nothing: " a--b " gives "A_B".
            if (separated && !word.isEmpty())
                word += u'_';
            word += QChar(scalar);
            separated = false;
        } else {
            separated = true;
        }
        if (word.size() >= kLimit)
            break;
    }
    // One step can add two characters: from 39, "_" and a letter make 41, which is cut to 40 here.
    return word.left(kLimit);
}

WebAuthFailure FirebaseSession::failureOf(int status, const QByteArray& body)
{
    // Stays empty unless the body is an object whose "error" is an object with a text "message";
    // the status alone then decides.
    QString message;
    if (const auto value = JSONValue::parse(body); value && value->object())
        if (const auto error = (*value)[u"error"]; error && error->object())
            message = textMember(error, u"message").value_or(QString());
    // The known words are looked for before the status, so they win whatever status came with
    // them.
    if (message.contains(u"OPERATION_NOT_ALLOWED"))
        return WebAuthFailure::notAllowed();
    for (const QStringView word :
         {u"TOKEN_EXPIRED", u"USER_DISABLED", u"USER_NOT_FOUND", u"INVALID_REFRESH_TOKEN"})
        if (message.contains(word))
            return WebAuthFailure::signedOut();
    // A definite refusal: 403 with "Permission denied." gives "HTTP 403 PERMISSION_DENIED". Status
    // 0, 429 and 500 upwards may pass with time and count as unreachable.
    if (status != 0 && status < 500 && status != 429) {
        QString text = u"HTTP "_s + QString::number(status);
        if (const QString reason = reasonWord(message); !reason.isEmpty())
            text += u' ' + reason;
        return WebAuthFailure::other(text);
    }
    return WebAuthFailure::unreachable();
}

} // namespace RcloneKit
