/*
 * Keeps one signed-in identity in memory and in a store, and trades its refresh token for
 * short-lived ID tokens over the network. The public session methods only pass the shared state to
 * coroutines in CornerWork, which hold it by shared pointer and so can outlast the session object.
 * A token request first makes sure the store was read, then reuses the ID token in memory or joins
 * a shared renewal. Sign-in, sign-out and a renewal refused as signed out all go through `drop`,
 * which moves the generation on. Work that waited compares the generation it began under before it
 * writes to the state.
 */
#include "RcloneKit/Cloud/CornerSession.h"

#include "RcloneKit/Async/SingleFlight.h"
#include "RcloneKit/Cloud/CloudAddress.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/JSONValue.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Gives none alike for bytes that did not parse, a member that is absent and a member that is not
// a text, so callers need one check for all three.
std::optional<QString> textMember(const std::optional<JSONValue>& value, QStringView key)
{
    if (!value)
        return std::nullopt;
    const auto member = (*value)[key];
    return member ? member->string() : std::nullopt;
}

// Called after a wait, since the token may have been cancelled while the coroutine was suspended.
void checkAlive(const CancelToken& life)
{
    if (life.isCancelled())
        throw CancellationError();
}

} // namespace

QByteArray CornerIdentity::stored() const
{
    JSONValue::Members members{{u"uid"_s, JSONValue::fromString(uid)},
                               {u"refreshToken"_s, JSONValue::fromString(refreshToken)},
                               {u"email"_s, JSONValue::fromString(email)},
                               {u"name"_s, JSONValue::fromString(name)}};
    // Left out rather than written as null; `fromStored` reads a missing picture back as none.
    if (picture)
        members.emplace_back(u"picture"_s, JSONValue::fromString(*picture));
    return JSONValue::fromObject(std::move(members)).encoded();
}

std::optional<CornerIdentity> CornerIdentity::fromStored(QByteArrayView bytes)
{
    const auto value = JSONValue::parse(bytes);
    if (!value || !value->object())
        return std::nullopt;
    auto uid = textMember(value, u"uid");
    auto refreshToken = textMember(value, u"refreshToken");
    auto email = textMember(value, u"email");
    auto name = textMember(value, u"name");
    // Only presence counts here: an empty name still loads as an identity.
    if (!uid || !refreshToken || !email || !name)
        return std::nullopt;
    return CornerIdentity{*std::move(uid), *std::move(refreshToken), *std::move(email), *std::move(name),
                          textMember(value, u"picture")};
}

SecretCornerStore::SecretCornerStore(SecretStore& secrets, QString account)
    : m_secrets(secrets), m_account(std::move(account))
{}

QCoro::Task<CornerLoad> SecretCornerStore::load()
{
    const SecretLookup found = co_await m_secrets.lookup(QString::fromLatin1(service), m_account);
    switch (found.answer) {
    case SecretLookup::Answer::found:
        if (auto identity = CornerIdentity::fromStored(found.secret))
            co_return CornerLoad{IdentityLoad::Answer::found, std::move(identity)};
        // An item that cannot be read as an identity counts as none, so the session treats the
        // store as read and stays signed out until the next sign-in.
        co_return CornerLoad{IdentityLoad::Answer::none, std::nullopt};
    case SecretLookup::Answer::notFound:
        co_return CornerLoad{IdentityLoad::Answer::none, std::nullopt};
    case SecretLookup::Answer::unavailable:
    case SecretLookup::Answer::failed:
        break;
    }
    // Kept apart from none so that the session does not mark the store as read and asks it again
    // at the next operation.
    co_return CornerLoad{IdentityLoad::Answer::unavailable, std::nullopt};
}

QCoro::Task<void> SecretCornerStore::save(CornerIdentity identity)
{
    co_await m_secrets.store(QString::fromLatin1(service), m_account, identity.stored());
}

QCoro::Task<void> SecretCornerStore::remove()
{
    co_await m_secrets.remove(QString::fromLatin1(service), m_account);
}

MemoryCornerStore::MemoryCornerStore(std::optional<CornerIdentity> identity) : m_box(std::make_shared<Box>())
{
    m_box->identity = std::move(identity);
}

QCoro::Task<CornerLoad> MemoryCornerStore::load()
{
    // The lock is never held across a suspension: none of these methods awaits anything while
    // holding it.
    std::lock_guard lock(m_box->mutex);
    if (!m_box->available)
        co_return CornerLoad{IdentityLoad::Answer::unavailable, std::nullopt};
    if (!m_box->identity)
        co_return CornerLoad{IdentityLoad::Answer::none, std::nullopt};
    co_return CornerLoad{IdentityLoad::Answer::found, m_box->identity};
}

QCoro::Task<void> MemoryCornerStore::save(CornerIdentity identity)
{
    std::lock_guard lock(m_box->mutex);
    if (m_box->available)
        m_box->identity = std::move(identity);
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<void> MemoryCornerStore::remove()
{
    std::lock_guard lock(m_box->mutex);
    if (m_box->available)
        m_box->identity.reset();
    co_return;
}

// Switching to false leaves the held identity in place, so it can be loaded again once the store
// is available.
void MemoryCornerStore::setAvailable(bool available)
{
    std::lock_guard lock(m_box->mutex);
    m_box->available = available;
}

// Ignores `available`, so it shows what is held even while loads answer unavailable.
std::optional<CornerIdentity> MemoryCornerStore::current() const
{
    std::lock_guard lock(m_box->mutex);
    return m_box->identity;
}

// Owned jointly by the session and by each coroutine at work on it, so a coroutine resumed after
// the session has gone still finds valid memory and can see `alive` cancelled.
struct CornerSession::State {
    WebControlConfig config;
    std::shared_ptr<WireTransport> transport;
    std::shared_ptr<CornerStore> store;
    // Borrowed, not owned.
    const ContinuousClock* clock;
    // Seconds for which an ID token is reused, counted from `issuedAt`.
    double life;
    // Cancelled when the session goes: work still under way stops, and touches nothing after.
    CancelToken alive;

    // True once the store has given a definite answer or `drop` has settled the state. From then
    // on memory decides and the store is not read again.
    bool loaded = false;
    std::optional<CornerIdentity> identity;
    std::optional<QString> idToken;
    // None stands for the distant past.
    std::optional<ContinuousClock::Instant> issuedAt;
    // Counts sign-ins and sign-outs: work that began under an earlier count belongs to an identity
    // that is gone, and must not write into the one that replaced it.
    quint64 generation = 0;

    // Held by pointer because a SingleFlight cannot be assigned: `drop` puts new ones in place, so
    // callers of the next generation do not join a run begun for the previous one.
    std::unique_ptr<SingleFlight<CornerLoad>> loading = std::make_unique<SingleFlight<CornerLoad>>();
    std::unique_ptr<SingleFlight<QString>> refreshing = std::make_unique<SingleFlight<QString>>();
};

// Every task is named before it is awaited: g++ 12 destroys temporaries made inside a co_await
// expression twice.
struct CornerWork {
    using StatePtr = std::shared_ptr<CornerSession::State>;

    // Sends one request that ends when either the session or the caller is cancelled. A reply with
    // any status is returned as it is, and judging the status is left to the caller; failures of
    // the transport itself become `unreachable`.
    static QCoro::Task<WireReply> send(StatePtr d, WireRequest request, CancelToken cancel)
    {
        const CancelToken alive = d->alive;
        CancelToken both;
        CancelRegistration onAlive(alive, [both] { both.cancel(); });
        CancelRegistration onCaller(cancel, [both] { both.cancel(); });
        // A token that is already cancelled ends the call before any request is made.
        if (alive.isCancelled() || cancel.isCancelled())
            throw CancellationError();
        WireReply reply;
        try {
            auto sending = d->transport->send(std::move(request), both);
            reply = co_await std::move(sending);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // Cancellation takes precedence: a transport error that arrives after a cancel is
            // reported as the cancel, not as an unreachable service.
            checkAlive(both);
            throw WebAuthFailure::unreachable();
        }
        // A reply that arrives after the cancel is dropped too, so callers of `send` go on to
        // change the state only while the session is alive.
        checkAlive(both);
        co_return reply;
    }

    // Reads the store and adopts the answer only if nothing overtook it. If the read began at
    // generation 0 and a sign-in finished meanwhile, the generation is 1 and the older stored
    // identity is not put over the new one.
    static QCoro::Task<CornerLoad> load(StatePtr d)
    {
        const quint64 generation = d->generation;
        auto loading = d->store->load();
        CornerLoad found = co_await std::move(loading);
        checkAlive(d->alive);
        if (d->generation == generation && !d->loaded && found.answer != IdentityLoad::Answer::unavailable) {
            d->identity = found.identity;
            d->loaded = true;
        }
        co_return found;
    }

    // Returns only when `loaded` is true; callers may then read `identity`, where none means
    // signed out.
    static QCoro::Task<void> ensureLoaded(StatePtr d, CancelToken cancel)
    {
        if (d->loaded)
            co_return;
        // The flight's own token goes unused: `load` watches `alive` instead.
        SingleFlight<CornerLoad>::Work work = [d](CancelToken) { return load(d); };
        auto joined = d->loading->run(std::move(work), cancel);
        co_await std::move(joined);
        checkAlive(d->alive);
        // Tests the state and not the answer of the joined read, because a sign-in or sign-out
        // during the wait settles the state even when the store could not answer.
        if (!d->loaded)
            throw WebAuthFailure::unreachable();
    }

    // Leaves the session signed out; the next generation begins.
    static void drop(CornerSession::State& s)
    {
        // Work that noted generation 3 now finds 4 and leaves the state alone.
        ++s.generation;
        s.identity.reset();
        s.idToken.reset();
        s.issuedAt.reset();
        // Stops a later operation from reading back the item the store may still hold, since the
        // store is changed only after this.
        s.loaded = true;
        s.loading = std::make_unique<SingleFlight<CornerLoad>>();
        s.refreshing = std::make_unique<SingleFlight<QString>>();
    }

    // Asks the service first and touches the state only once a full answer is there, so a failed
    // sign-in leaves the earlier identity in use.
    static QCoro::Task<CornerIdentity> signIn(StatePtr d, QString googleIDToken, CancelToken cancel)
    {
        // Noted before the first wait, to be compared after it.
        const quint64 generation = d->generation;
        const QUrl url = CloudAddress::withQuery(
            CloudAddress::appending(d->config.identityURL, u"v1/accounts:signInWithIdp"),
            {{u"key"_s, d->config.apiKey}});
        // A form carried as one text inside the JSON body, so its values are form-escaped here and
        // the whole is JSON-encoded afterwards. A token "a.b" gives
        // "id_token=a.b&providerId=google.com".
        const QString postBody = u"id_token="_s + CloudAddress::formValue(googleIDToken) + u"&providerId="_s +
                                 CloudAddress::formValue(QString::fromLatin1(CornerSession::googleProvider));
        const JSONValue body =
            JSONValue::fromObject({{u"postBody"_s, JSONValue::fromString(postBody)},
                                   {u"requestUri"_s, JSONValue::fromString(u"http://localhost"_s)},
                                   {u"returnSecureToken"_s, JSONValue::fromBool(true)},
                                   {u"returnIdpCredential"_s, JSONValue::fromBool(true)}});
        auto sending =
            send(d, WireRequest{u"POST"_s, url, {{u"Content-Type"_s, u"application/json"_s}}, body.encoded()},
                 cancel);
        const WireReply reply = co_await std::move(sending);
        const auto answer = JSONValue::parse(reply.body);
        const auto idToken = textMember(answer, u"idToken");
        const auto refreshToken = textMember(answer, u"refreshToken");
        const auto uid = textMember(answer, u"localId");
        const auto email = textMember(answer, u"email");
        // A reply of 200 that lacks one of these members, or has an empty email, is a failure as
        // well. The name and the picture may be missing.
        if (reply.status != 200 || !idToken || !refreshToken || !uid || !email || email->isEmpty())
            throw FirebaseSession::failureOf(reply.status, reply.body);
        if (d->generation != generation)
            throw CancellationError();
        // The name is taken from "displayName", else from "fullName", else it is empty.
        CornerIdentity identity{
            *uid, *refreshToken, email->toLower(),
            textMember(answer, u"displayName").value_or(textMember(answer, u"fullName").value_or(QString())),
            textMember(answer, u"photoUrl")};
        // Must come before the assignments below, which it would otherwise wipe. There is no
        // suspension from the generation check to the save, so no other operation on this thread
        // sees a half-replaced identity.
        drop(*d);
        d->identity = identity;
        d->idToken = *idToken;
        d->issuedAt = d->clock->now();
        auto saving = d->store->save(identity);
        co_await std::move(saving);
        // The local copy, since the state may have moved on to another identity during the save.
        co_return identity;
    }

    // Renews the ID token for the identity that `token` saw; the generation and refresh token are
    // passed in so that they belong together.
    static QCoro::Task<QString> exchange(StatePtr d, quint64 generation, QString refreshToken)
    {
        const QUrl url = CloudAddress::withQuery(CloudAddress::appending(d->config.tokenURL, u"v1/token"),
                                                 {{u"key"_s, d->config.apiKey}});
        // Runs under no caller's token, because several callers may share this renewal; only the
        // end of the session cancels it.
        auto sending = send(d,
                            WireRequest{u"POST"_s,
                                        url,
                                        {{u"Content-Type"_s, u"application/x-www-form-urlencoded"_s}},
                                        "grant_type=refresh_token&refresh_token=" +
                                            CloudAddress::formValue(refreshToken).toUtf8()},
                            CancelToken());
        const WireReply reply = co_await std::move(sending);
        const auto body = JSONValue::parse(reply.body);
        const auto idToken = textMember(body, u"id_token");
        const auto newRefreshToken = textMember(body, u"refresh_token");
        if (reply.status != 200 || !idToken || !newRefreshToken) {
            const WebAuthFailure failure = FirebaseSession::failureOf(reply.status, reply.body);
            // Only a refusal that means signed out, for the identity still in use, forgets that
            // identity here and in the store. After other failures it stays, and a later call can
            // try again.
            if (failure.kind() == WebAuthFailure::Case::signedOut && d->generation == generation) {
                drop(*d);
                auto removing = d->store->remove();
                co_await std::move(removing);
            }
            throw failure;
        }
        // The answer for an identity that is gone goes to the callers who asked for it and nowhere else.
        if (d->generation != generation)
            co_return *idToken;
        d->idToken = *idToken;
        d->issuedAt = d->clock->now();
        if (d->identity) {
            // The service may hand out a new refresh token with each renewal; keeping it lets the
            // next renewal, also after a restart, use the latest one.
            d->identity->refreshToken = *newRefreshToken;
            auto saving = d->store->save(*d->identity);
            co_await std::move(saving);
        }
        // Returned from the local value: a sign-out during the save clears the one in the state.
        co_return *idToken;
    }

    // Tells whether the ID token in memory may still be handed out; without a token or an issue
    // time it may not.
    static bool fresh(const CornerSession::State& s)
    {
        if (!s.idToken || !s.issuedAt)
            return false;
        const auto now = s.clock->now();
        // A reading earlier than the issue time gives no usable age, so the token is renewed.
        if (now < *s.issuedAt)
            return false;
        // With a life of 3000, a token aged 2999.5 seconds is reused and one aged exactly 3000 is
        // renewed.
        return std::chrono::duration<double>(now - *s.issuedAt).count() < s.life;
    }

    static QCoro::Task<QString> token(StatePtr d, CancelToken cancel)
    {
        auto loading = ensureLoaded(d, cancel);
        co_await std::move(loading);
        if (!d->identity)
            throw WebAuthFailure::signedOut();
        // An explicit copy, for the reason given in SingleFlight::run: a move out of the state
        // would leave an empty token for the next caller.
        if (fresh(*d))
            co_return QString(*d->idToken);
        // Read together with the refresh token, with no wait between, so the pair describes one
        // identity.
        const quint64 generation = d->generation;
        const QString refreshToken = d->identity->refreshToken;
        SingleFlight<QString>::Work work = [d, generation, refreshToken](CancelToken) {
            return exchange(d, generation, refreshToken);
        };
        // Callers that find the token stale at the same moment join one exchange; `cancel` ends
        // only this caller's wait.
        auto joined = d->refreshing->run(std::move(work), cancel);
        QString token = co_await std::move(joined);
        co_return token;
    }

    static QCoro::Task<std::optional<CornerIdentity>> loadIdentity(StatePtr d, CancelToken cancel)
    {
        auto loading = ensureLoaded(d, cancel);
        co_await std::move(loading);
        // Wrapped in a new optional so that the identity in the state is copied, not moved from.
        co_return std::optional<CornerIdentity>(d->identity);
    }

    static QCoro::Task<void> signOut(StatePtr d)
    {
        // Memory is cleared before the store is awaited, so other operations see the session
        // signed out while the deletion is still under way.
        drop(*d);
        auto removing = d->store->remove();
        co_await std::move(removing);
    }
};

CornerSession::CornerSession(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                             std::shared_ptr<CornerStore> store, const ContinuousClock& clock, double life)
    : d(std::make_shared<State>(State{.config = std::move(config),
                                      .transport = std::move(transport),
                                      .store = std::move(store),
                                      .clock = &clock,
                                      .life = life}))
{}

CornerSession::~CornerSession()
{
    // Only cancels: coroutines still suspended hold the state and release it when their frames
    // end.
    d->alive.cancel();
}

std::optional<CornerIdentity> CornerSession::current() const
{
    return d->identity;
}

QCoro::Task<std::optional<CornerIdentity>> CornerSession::loadIdentity(CancelToken cancel)
{
    // Passes the shared state rather than `this`, so the coroutine does not depend on the session
    // object staying alive.
    return CornerWork::loadIdentity(d, std::move(cancel));
}

QCoro::Task<CornerIdentity> CornerSession::signIn(QString googleIDToken, CancelToken cancel)
{
    return CornerWork::signIn(d, std::move(googleIDToken), std::move(cancel));
}

QCoro::Task<QString> CornerSession::token(CancelToken cancel)
{
    return CornerWork::token(d, std::move(cancel));
}

QCoro::Task<void> CornerSession::signOut()
{
    return CornerWork::signOut(d);
}

} // namespace RcloneKit
