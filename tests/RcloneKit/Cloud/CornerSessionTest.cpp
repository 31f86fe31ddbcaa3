#include "RcloneKit/Cloud/CornerSession.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace FerrowTest;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

// Initialising this at namespace scope registers the environment before the tests are run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// Rethrowing is the way to get the typed failure back out of an exception_ptr. A null pointer and
// an exception of another type both give nullopt, so a test that must tell them apart also checks
// the pointer itself.
std::optional<WebAuthFailure> failureOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const WebAuthFailure& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Runs the task to its end and drops its value. Unlike the overload above, it lets an exception of
// another type pass, so an unexpected error fails the test instead of reading as "no failure".
template <typename T> std::optional<WebAuthFailure> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const WebAuthFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Turns a failure into its kind number and text, so that one string comparison covers both and a
// mismatch prints readably. "no failure" cannot be mistaken for a real one, which starts with a
// number.
std::string describe(const std::optional<WebAuthFailure>& failure)
{
    if (!failure)
        return "no failure";
    return std::to_string(int(failure->kind())) + ' ' + failure->text().toStdString();
}

// Builds the error body by joining text: 400 and TOKEN_EXPIRED give
// {"error":{"code":400,"message":"TOKEN_EXPIRED"}}. The message is not escaped, so it must hold no
// quotes or backslashes.
QByteArray serviceError(int code, const QByteArray& message)
{
    return R"({"error":{"code":)" + QByteArray::number(code) + R"(,"message":")" + message + R"("}})";
}

// The sign-in test spells this text out again in the post body it expects, so the two must change
// together.
const QString kAdaToken = u"google-id-token-ada"_s;
const QString kBobToken = u"google-id-token-bob"_s;

// The stand-in cloud with two Google accounts it knows, and the corner's session over a memory store.
struct CornerStand {
    CornerStand()
    {
        // The two accounts differ on purpose. Ada's e-mail has capitals, to show that it is
        // lowered, and she has a display name and a picture. Bob has only a full name and no
        // picture, which covers the fallback name and the absent picture.
        cloud.addGoogleAccount(kAdaToken,
                               QJsonObject{{u"email"_s, u"Ada.Lovelace@Example.COM"_s},
                                           {u"displayName"_s, u"Ada Lovelace"_s},
                                           {u"photoUrl"_s, u"https://pictures.example/ada.png"_s}});
        cloud.addGoogleAccount(kBobToken,
                               QJsonObject{{u"email"_s, u"bob@example.com"_s}, {u"fullName"_s, u"Bob"_s}});
        remake();
    }
    // A new session over the same store, as a new launch would make.
    void remake() { session = std::make_unique<CornerSession>(cloud.config(), wire, store, clock); }

    // Members are destroyed in reverse order, so the session, declared last, goes first, while the
    // cloud, clock, wire and store still exist. Keep it last.
    FakeCloud cloud;
    ManualClock clock;
    std::shared_ptr<NetworkWire> wire = std::make_shared<NetworkWire>();
    std::shared_ptr<MemoryCornerStore> store = std::make_shared<MemoryCornerStore>();
    std::unique_ptr<CornerSession> session;
};

} // namespace

// Follows one sign-in from the request it sends to the first renewal of its token.
TEST(CornerSession, SignInKeepsTheIdentityAndItsTokenUntilItsLifeEnds)
{
    CornerStand stand;
    const CornerIdentity ada = runTask(stand.session->signIn(kAdaToken));
    EXPECT_EQ(ada.email, u"ada.lovelace@example.com"_s);
    EXPECT_EQ(ada.name, u"Ada Lovelace"_s);
    EXPECT_EQ(ada.picture, u"https://pictures.example/ada.png"_s);
    EXPECT_FALSE(ada.uid.isEmpty());
    // The session and the store must agree straight after the sign-in, because a later launch has
    // only the store to read.
    EXPECT_EQ(stand.session->current(), ada);
    EXPECT_EQ(stand.store->current(), ada);

    // The sign-in as the identity service takes it.
    ASSERT_EQ(stand.cloud.count(Route::idpSignIn), 1);
    const HttpRequest signIn = stand.cloud.requests(Route::idpSignIn).front();
    EXPECT_EQ(signIn.method, "POST");
    EXPECT_EQ(signIn.target, "/identity/v1/accounts:signInWithIdp?key=fake-api-key");
    EXPECT_EQ(signIn.headers.value("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(signIn.body).object();
    // QJsonObject gives its keys in sorted order, so the list is alphabetical. Comparing the whole
    // list also catches a field that was added, not just one that is missing.
    EXPECT_EQ(body.keys(), (QStringList{u"postBody"_s, u"requestUri"_s, u"returnIdpCredential"_s,
                                        u"returnSecureToken"_s}));
    // The post body is itself form-encoded text carried as one JSON string, which is why it is
    // compared as text and not as an object.
    EXPECT_EQ(body.value(u"postBody"_s), u"id_token=google-id-token-ada&providerId=google.com"_s);
    EXPECT_EQ(body.value(u"requestUri"_s), u"http://localhost"_s);
    EXPECT_EQ(body.value(u"returnSecureToken"_s), true);
    EXPECT_EQ(body.value(u"returnIdpCredential"_s), true);

    // The sign-in's own token serves for the token's life, then one exchange renews it.
    const QString first = runTask(stand.session->token());
    EXPECT_EQ(stand.cloud.uidOf(first), ada.uid);
    // The two steps pin the exact edge: at 2999 s the first token is still served with no
    // exchange, and one second later, at 3000 s, the next call renews it. Other tests advance by
    // 3000 s to force a renewal.
    stand.clock.advance(2999s);
    EXPECT_EQ(runTask(stand.session->token()), first);
    EXPECT_EQ(stand.cloud.count(Route::token), 0);
    stand.clock.advance(1s);
    const QString renewed = runTask(stand.session->token());
    EXPECT_NE(renewed, first);
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
    EXPECT_EQ(stand.cloud.uidOf(renewed), ada.uid);
    const HttpRequest exchange = stand.cloud.requests(Route::token).front();
    EXPECT_EQ(exchange.target, "/token/v1/token?key=fake-api-key");
    EXPECT_EQ(exchange.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.body, "grant_type=refresh_token&refresh_token=" + ada.refreshToken.toUtf8());
}

// Rotation makes the cloud give a new refresh token with each renewal, so the test can see whether
// the session saves it.
TEST(CornerSession, LaterLaunchRenewsFirstAndKeepsTheNewRefreshToken)
{
    CornerStand stand;
    stand.cloud.setRotateRefreshTokens(true);
    const CornerIdentity ada = runTask(stand.session->signIn(kAdaToken));

    // Only the store survives this step. The new session has no identity in memory until
    // loadIdentity() or token() reads it, hence the empty current() on the next line.
    stand.remake();
    EXPECT_FALSE(stand.session->current());
    EXPECT_EQ(runTask(stand.session->loadIdentity()), ada);
    const QString token = runTask(stand.session->token());
    // The clock has not moved, yet an exchange was needed: the stored identity carries a refresh
    // token but no ID token.
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
    EXPECT_EQ(stand.cloud.uidOf(token), ada.uid);
    ASSERT_TRUE(stand.store->current());
    // The rotated refresh token must reach the store as well as memory. If it stayed in memory,
    // the launch after this one would start from the replaced token.
    EXPECT_NE(stand.store->current()->refreshToken, ada.refreshToken);
    EXPECT_EQ(stand.session->current()->refreshToken, stand.store->current()->refreshToken);
    EXPECT_EQ(runTask(stand.session->token()), token);
    // The second call is served from the token just renewed, so the count stays at 1.
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
}

// Each case signs Bob in first and then gives Ada's sign-in a prepared answer, so a failed sign-in
// has an earlier identity that it could damage.
TEST(CornerSession, SignInAnswersMakeTheIdentityOrLeaveTheSessionAsItWas)
{
    // An empty failure means that the sign-in succeeds, and only then are name_ and picture read.
    // The field name labels the case in the output, while name_ is the name expected in the
    // identity.
    struct Case {
        const char* name;
        FakeCloud::Answer answer;
        std::optional<WebAuthFailure> failure;
        QString name_;
        std::optional<QString> picture;
    };
    // A fragment without braces: each row that uses it adds them along with the fields under test.
    const QByteArray base = R"("idToken":"id-1","refreshToken":"r-1","localId":"u-1")";
    // The display name wins over the full name, and a value that is not a text, such as the 7,
    // counts as absent. A 200 answer that lacks a needed field is still a failure and is reported
    // by its status. The 503 and 429 rows are both told as unreachable.
    const std::vector<Case> cases{
        {"display name first",
         {200, "{" + base + R"(,"email":"A@B.C","displayName":"D","fullName":"F"})"},
         std::nullopt,
         u"D"_s,
         std::nullopt},
        {"full name without display name",
         {200, "{" + base + R"(,"email":"a@b.c","fullName":"F","photoUrl":"p"})"},
         std::nullopt,
         u"F"_s,
         u"p"_s},
        {"neither name",
         {200, "{" + base + R"(,"email":"a@b.c","displayName":7})"},
         std::nullopt,
         QString(),
         std::nullopt},
        {"empty e-mail", {200, "{" + base + R"(,"email":""})"}, WebAuthFailure::other(u"HTTP 200"_s)},
        {"no e-mail", {200, "{" + base + "}"}, WebAuthFailure::other(u"HTTP 200"_s)},
        {"no refresh token",
         {200, R"({"idToken":"i","localId":"u","email":"a@b.c"})"},
         WebAuthFailure::other(u"HTTP 200"_s)},
        {"not JSON", {200, "<html>", {{"Content-Type", "text/html"}}}, WebAuthFailure::other(u"HTTP 200"_s)},
        {"refused Google token",
         {400, serviceError(400, "INVALID_IDP_RESPONSE")},
         WebAuthFailure::other(u"HTTP 400 INVALID_IDP_RESPONSE"_s)},
        {"Google sign-in not allowed",
         {400, serviceError(400, "OPERATION_NOT_ALLOWED")},
         WebAuthFailure::notAllowed()},
        {"server trouble",
         {503, "unavailable", {{"Content-Type", "text/plain"}}},
         WebAuthFailure::unreachable()},
        {"busy", {429, serviceError(429, "QUOTA_EXCEEDED")}, WebAuthFailure::unreachable()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerStand stand;
        const CornerIdentity before = runTask(stand.session->signIn(kBobToken));
        const QString beforeToken = runTask(stand.session->token());
        // The answer is set only after Bob has signed in, because it goes to the next sign-in
        // request whoever makes it.
        stand.cloud.answerNext(Route::idpSignIn, c.answer);
        std::optional<WebAuthFailure> failure;
        std::optional<CornerIdentity> made;
        try {
            made = runTask(stand.session->signIn(kAdaToken));
        } catch (const WebAuthFailure& f) {
            failure = f;
        }
        EXPECT_EQ(describe(failure), describe(c.failure));
        if (c.failure) {
            // After a failure all three must still be Bob's: the identity in memory, the one in
            // the store and the token being served.
            EXPECT_EQ(stand.session->current(), before);
            EXPECT_EQ(stand.store->current(), before);
            EXPECT_EQ(runTask(stand.session->token()), beforeToken);
        } else {
            ASSERT_TRUE(made);
            EXPECT_EQ(*made, (CornerIdentity{u"u-1"_s, u"r-1"_s, made->email, c.name_, c.picture}));
            EXPECT_EQ(made->email, made->email.toLower());
            EXPECT_EQ(stand.store->current(), made);
            EXPECT_EQ(runTask(stand.session->token()), u"id-1"_s);
        }
        // Neither path may cost a renewal, since the clock stands still and the token kept from
        // the sign-in is still good.
        EXPECT_EQ(stand.cloud.count(Route::token), 0);
    }
}

// Separates refusals that mean the identity is gone, which clear session and store, from those
// that may pass, which must leave both alone.
TEST(CornerSession, RenewalRefusalsSignOutOnlyWhenTheIdentityIsGone)
{
    struct Case {
        const char* name;
        std::optional<FakeCloud::Answer> answer; // none: the user is disabled at the service
        WebAuthFailure failure;
        bool signedOut;
    };
    // The error code decides before the status does: TOKEN_EXPIRED signs out even with a 500,
    // while a 429 with QUOTA_EXCEEDED does not. Text after the code, as in "INVALID_REFRESH_TOKEN
    // : the token is bad", does not hide it. A message in plain words is turned into code form, so
    // "Invalid grant type" is reported as INVALID_GRANT_TYPE.
    const std::vector<Case> cases{
        {"token expired", FakeCloud::Answer{400, serviceError(400, "TOKEN_EXPIRED")},
         WebAuthFailure::signedOut(), true},
        {"invalid refresh token with more text",
         FakeCloud::Answer{400, serviceError(400, "INVALID_REFRESH_TOKEN : the token is bad")},
         WebAuthFailure::signedOut(), true},
        {"user disabled", std::nullopt, WebAuthFailure::signedOut(), true},
        {"500 saying token expired", FakeCloud::Answer{500, serviceError(500, "TOKEN_EXPIRED")},
         WebAuthFailure::signedOut(), true},
        {"busy", FakeCloud::Answer{429, serviceError(429, "QUOTA_EXCEEDED")}, WebAuthFailure::unreachable(),
         false},
        {"other refusal", FakeCloud::Answer{400, serviceError(400, "Invalid grant type")},
         WebAuthFailure::other(u"HTTP 400 INVALID_GRANT_TYPE"_s), false},
        {"200 without a refresh token", FakeCloud::Answer{200, R"({"id_token":"x"})"},
         WebAuthFailure::other(u"HTTP 200"_s), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerStand stand;
        const CornerIdentity ada = runTask(stand.session->signIn(kAdaToken));
        // Puts the sign-in's token at its 3000 s edge, so the next token() has to ask the service.
        stand.clock.advance(3000s);
        if (c.answer)
            stand.cloud.answerNext(Route::token, *c.answer);
        else
            stand.cloud.disable(ada.uid);
        EXPECT_EQ(describe(failureOf(stand.session->token())), describe(c.failure));
        EXPECT_EQ(stand.cloud.count(Route::token), 1);
        if (c.signedOut) {
            EXPECT_FALSE(stand.session->current());
            EXPECT_FALSE(stand.store->current());
            EXPECT_EQ(describe(failureOf(stand.session->token())), describe(WebAuthFailure::signedOut()));
            // Still 1: once signed out, token() fails on its own without asking the service again.
            EXPECT_EQ(stand.cloud.count(Route::token), 1);
        } else {
            EXPECT_EQ(stand.session->current(), ada);
            EXPECT_EQ(stand.store->current(), ada);
            // A failed renewal is not remembered: the next caller tries again at once.
            const QString token = runTask(stand.session->token());
            EXPECT_EQ(stand.cloud.uidOf(token), ada.uid);
            // The prepared answer served one request only, so the second one gets the cloud's
            // normal renewal and the count goes from 1 to 2.
            EXPECT_EQ(stand.cloud.count(Route::token), 2);
        }
    }
}

// Three callers ask while one renewal is under way. They must all get its result, good or bad,
// from a single request.
TEST(CornerSession, ConcurrentCallersShareOneRenewal)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "renewed");
        CornerStand stand;
        const CornerIdentity ada = runTask(stand.session->signIn(kAdaToken));
        stand.clock.advance(3000s);
        // Holding the route keeps the first renewal unanswered while the other two calls start.
        // Without it, the calls might not overlap and the test would prove nothing about sharing.
        stand.cloud.hold(Route::token);
        Started<QString> a(stand.session->token());
        Started<QString> b(stand.session->token());
        Started<QString> c(stand.session->token());
        ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
        if (refused)
            stand.cloud.releaseOldest(Route::token,
                                      FakeCloud::Answer{400, serviceError(400, "USER_NOT_FOUND")});
        else
            stand.cloud.release(Route::token);
        ASSERT_TRUE(a.finish() && b.finish() && c.finish());
        EXPECT_EQ(stand.cloud.count(Route::token), 1);
        if (refused) {
            // Every waiting caller must hear the refusal, not just the one whose call sent the
            // request.
            for (Started<QString>* s : {&a, &b, &c})
                EXPECT_EQ(describe(failureOf(s->error)), describe(WebAuthFailure::signedOut()));
            EXPECT_FALSE(stand.session->current());
        } else {
            ASSERT_TRUE(a.value);
            EXPECT_EQ(stand.cloud.uidOf(*a.value), ada.uid);
            // Equal tokens show that the callers got the same renewal and not merely one each for
            // the same user.
            EXPECT_EQ(b.value, a.value);
            EXPECT_EQ(c.value, a.value);
        }
    }
}

// A renewal started for Ada is answered only after Bob has signed in. Whether it succeeds or is
// refused, it must neither overwrite Bob's identity nor sign him out.
TEST(CornerSession, RenewalOfAnEarlierIdentityTouchesNothingAfterIt)
{
    struct Case {
        const char* name;
        std::optional<FakeCloud::Answer> heldAnswer; // none: the model's renewal
    };
    const std::vector<Case> cases{
        {"renewal succeeds late", std::nullopt},
        {"renewal refused late", FakeCloud::Answer{400, serviceError(400, "TOKEN_EXPIRED")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerStand stand;
        // With rotation on, the late success carries a new refresh token for Ada, which would show
        // up in Bob's place if the session saved it.
        stand.cloud.setRotateRefreshTokens(true);
        runTask(stand.session->signIn(kAdaToken));
        stand.clock.advance(3000s);
        stand.cloud.hold(Route::token);
        Started<QString> renewal(stand.session->token());
        ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));

        // The user signs out and in as another account while Ada's renewal is still held.
        runTask(stand.session->signOut());
        EXPECT_FALSE(stand.store->current());
        const CornerIdentity bob = runTask(stand.session->signIn(kBobToken));
        EXPECT_EQ(bob.email, u"bob@example.com"_s);
        EXPECT_EQ(bob.name, u"Bob"_s);
        EXPECT_FALSE(bob.picture);
        // The token route is still held, so this call can finish only because Bob's own sign-in
        // token is served without a renewal.
        const QString bobToken = runTask(stand.session->token());

        // An empty heldAnswer lets the cloud answer as it normally would, and a set one replaces
        // that with the refusal.
        stand.cloud.releaseOldest(Route::token, c.heldAnswer);
        ASSERT_TRUE(renewal.finish());
        EXPECT_EQ(stand.session->current(), bob);
        EXPECT_EQ(stand.store->current(), bob);
        EXPECT_EQ(runTask(stand.session->token()), bobToken);
        // The one request is Ada's. Bob's token is served from memory before and after her late
        // answer.
        EXPECT_EQ(stand.cloud.count(Route::token), 1);
    }
}

// The sign-in's answer arrives after the sign-out, and must not bring the identity back in memory
// or in the store.
TEST(CornerSession, SignOutDuringASignInWins)
{
    CornerStand stand;
    stand.cloud.hold(Route::idpSignIn);
    Started<CornerIdentity> signIn(stand.session->signIn(kAdaToken));
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::idpSignIn) == 1; }));
    runTask(stand.session->signOut());
    stand.cloud.release(Route::idpSignIn);
    ASSERT_TRUE(signIn.finish());
    EXPECT_FALSE(signIn.value);
    EXPECT_FALSE(failureOf(signIn.error)) << "a cancellation, not a failure of the service";
    // failureOf() gives nullopt for a missing error too, so this line is needed to show that the
    // sign-in did end with an exception.
    EXPECT_TRUE(signIn.error);
    EXPECT_FALSE(stand.session->current());
    EXPECT_FALSE(stand.store->current());
}

// Covers three ways to lack a token: no identity, a store that cannot answer, and a token service
// that cannot be reached. Only the first is told as signed out.
TEST(CornerSession, WithoutIdentityNoRequest)
{
    CornerStand stand;
    EXPECT_FALSE(stand.session->current());
    EXPECT_EQ(describe(failureOf(stand.session->token())), describe(WebAuthFailure::signedOut()));
    // Signing out with nobody signed in, even twice, is harmless and sends no request.
    runTask(stand.session->signOut());
    runTask(stand.session->signOut());
    EXPECT_FALSE(stand.session->current());
    EXPECT_EQ(stand.cloud.http().requests().size(), 0);

    // A store that cannot answer now is not an empty one: the caller hears it cannot reach it.
    stand.store = std::make_shared<MemoryCornerStore>(
        CornerIdentity{u"u"_s, u"r"_s, u"a@b.c"_s, QString(), std::nullopt});
    stand.store->setAvailable(false);
    stand.remake();
    EXPECT_EQ(describe(failureOf(stand.session->token())), describe(WebAuthFailure::unreachable()));
    EXPECT_EQ(stand.cloud.http().requests().size(), 0);
    stand.store->setAvailable(true);
    // The same session now finds the identity, so the earlier trouble was not remembered as
    // "nobody is signed in".
    EXPECT_TRUE(runTask(stand.session->loadIdentity()));

    // Nothing listening: unreachable, and nothing changes.
    CornerStand dead;
    const CornerIdentity ada = runTask(dead.session->signIn(kAdaToken));
    dead.clock.advance(3000s);
    WebControlConfig config = dead.cloud.config();
    // Only the token address is replaced, after a normal sign-in, so the new session can load Ada
    // from the store and fails just at the renewal.
    config.tokenURL = deadAddress();
    dead.session = std::make_unique<CornerSession>(config, dead.wire, dead.store, dead.clock);
    EXPECT_EQ(describe(failureOf(dead.session->token())), describe(WebAuthFailure::unreachable()));
    EXPECT_EQ(dead.session->current(), ada);
}

TEST(CornerSession, StoredForm)
{
    struct Case {
        const char* name;
        QByteArray stored;
        std::optional<CornerIdentity> identity;
    };
    // A missing or null picture is accepted as no picture. A missing e-mail or a name that is not
    // a text rejects the whole record, so a half-read identity never comes out.
    const std::vector<Case> cases{
        {"whole", R"({"uid":"u","refreshToken":"r","email":"e","name":"n","picture":"p"})",
         CornerIdentity{u"u"_s, u"r"_s, u"e"_s, u"n"_s, u"p"_s}},
        {"null picture", R"({"uid":"u","refreshToken":"r","email":"e","name":"","picture":null})",
         CornerIdentity{u"u"_s, u"r"_s, u"e"_s, QString(), std::nullopt}},
        {"no e-mail", R"({"uid":"u","refreshToken":"r","name":"n"})", std::nullopt},
        {"name not a text", R"({"uid":"u","refreshToken":"r","email":"e","name":1})", std::nullopt},
        {"not JSON", "uid=u", std::nullopt},
        {"not an object", R"("u")", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CornerIdentity::fromStored(c.stored), c.identity) << c.name;

    const CornerIdentity plain{u"u"_s, u"r"_s, u"e"_s, u"n"_s, std::nullopt};
    // The keys come out sorted, and an absent picture is left out instead of being written as
    // null. Reading accepts both forms.
    EXPECT_EQ(plain.stored(), R"({"email":"e","name":"n","refreshToken":"r","uid":"u"})");
    EXPECT_EQ(CornerIdentity::fromStored(plain.stored()), plain);

    // The secret store keeps one item under the corner's service and account; saving again replaces it.
    MemorySecretStore secrets;
    SecretCornerStore store(secrets, QString::fromLatin1(SecretCornerStore::googleAccount));
    runTask(store.save(plain));
    const CornerIdentity second{u"u2"_s, u"r2"_s, u"e2"_s, QString(), u"p2"_s};
    runTask(store.save(second));
    EXPECT_EQ(secrets.size(), 1u);
    // The lookup spells out the service and account names instead of taking them from the store
    // class, so a change to either fails here. Identities saved under the old names would no
    // longer be found.
    const SecretLookup kept = runTask(secrets.lookup(u"halvane.ferrow.account"_s, u"google"_s));
    EXPECT_EQ(kept.answer, SecretLookup::Answer::found);
    EXPECT_EQ(CornerIdentity::fromStored(kept.secret), second);
    EXPECT_EQ(runTask(store.load()).identity, second);
    runTask(store.remove());
    EXPECT_EQ(secrets.size(), 0u);
    EXPECT_EQ(runTask(store.load()).answer, IdentityLoad::Answer::none);
    runTask(secrets.store(u"halvane.ferrow.account"_s, u"google"_s, "not an identity"));
    // An item that cannot be read as an identity counts as none, the same as an empty store. Only
    // a secret store that cannot answer gives unavailable.
    EXPECT_EQ(runTask(store.load()).answer, IdentityLoad::Answer::none);
    secrets.setHealth(MemorySecretStore::Health::unavailable);
    EXPECT_EQ(runTask(store.load()).answer, IdentityLoad::Answer::unavailable);
}
