/*
 * Drives a Firebase identity session against a fake cloud and checks which requests it sends, what
 * it returns and what it leaves in its store. Tests build a CloudStand, run the session's
 * coroutines to their end with runTask, and then compare the request counts per route with the
 * identity held by the session and by the store. Where calls have to overlap, the route is held
 * first, the calls are begun with Started, and the held answer is let go once spinUntil has seen
 * the request arrive. Rebuilding the session over the same store stands for a new launch: the
 * identity survives it, the token in memory does not.
 */
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"
#include "support/Spin.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace FerrowTest;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

// The pointer itself is never read. It exists so that the registration runs during static
// initialization, since gtest needs its environments before RUN_ALL_TESTS starts.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// Turns the error of a Started call into something EXPECT_EQ can compare. A null pointer and an
// exception of another type both give nullopt, so a comparison with an expected failure then fails
// as an ordinary expectation.
std::optional<WebAuthFailure> failureOf(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined behaviour, so a call that ended well has to
        // be sorted out first.
        if (error)
            std::rethrow_exception(error);
    } catch (const WebAuthFailure& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Runs the task to its end and drops its value. Unlike the overload above it catches
// WebAuthFailure only: nullopt therefore means the task succeeded, and an exception of another
// type goes on to the calling test.
template <typename T> std::optional<WebAuthFailure> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const WebAuthFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Builds the service's error shape around the message: serviceError(400, "USER_DISABLED") gives
// {"error":{"code":400,"message":"USER_DISABLED"}}. The message goes in without JSON escaping, so
// it must hold no quotes or backslashes.
QByteArray serviceError(int code, const QByteArray& message)
{
    return R"({"error":{"code":)" + QByteArray::number(code) + R"(,"message":")" + message + R"("}})";
}

} // namespace

TEST(FirebaseSession, FirstTokenSignsUpOnceAndKeepsTheIdentity)
{
    CloudStand stand;
    const QString token = runTask(stand.session->token());

    // The sign-up's answer already carries a token, so the first call needs no exchange on top of
    // it.
    EXPECT_EQ(stand.cloud.count(Route::signUp), 1);
    EXPECT_EQ(stand.cloud.count(Route::token), 0);
    const auto kept = stand.store->current();
    ASSERT_TRUE(kept);
    EXPECT_EQ(stand.cloud.uidOf(token), kept->uid);
    // The anchors make this a check of the whole salt: exactly 16 lower-case hex digits, which is
    // 64 bits.
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(kept->salt).hasMatch())
        << kept->salt.toStdString();
    EXPECT_FALSE(kept->ownerUID);
    EXPECT_EQ(stand.session->current(), kept);

    // The sign-up as the identity service takes it.
    const HttpRequest signUp = stand.cloud.requests(Route::signUp).front();
    EXPECT_EQ(signUp.method, "POST");
    EXPECT_EQ(signUp.target, "/identity/v1/accounts:signUp?key=fake-api-key");
    EXPECT_EQ(signUp.headers.value("content-type"), "application/json");
    EXPECT_EQ(signUp.body, R"({"returnSecureToken":true})");
    EXPECT_EQ(signUp.body.size(), 26);

    // A later launch over the same store exchanges the kept refresh token instead of signing up.
    stand.remake();
    const QString later = runTask(stand.session->token());
    EXPECT_EQ(stand.cloud.count(Route::signUp), 1);
    ASSERT_EQ(stand.cloud.count(Route::token), 1);
    EXPECT_EQ(stand.cloud.uidOf(later), kept->uid);
    const HttpRequest exchange = stand.cloud.requests(Route::token).front();
    EXPECT_EQ(exchange.target, "/token/v1/token?key=fake-api-key");
    EXPECT_EQ(exchange.headers.value("content-type"), "application/x-www-form-urlencoded");
    // The kept token is compared without any encoding, which holds only while the fake issues
    // tokens made of characters that form encoding leaves alone.
    EXPECT_EQ(exchange.body, "grant_type=refresh_token&refresh_token=" + kept->refreshToken.toUtf8());
}

TEST(FirebaseSession, RefreshTokensAreFormEncoded)
{
    struct Case {
        QString token;
        QByteArray sent;
    };
    // What is escaped is escaped byte by byte from UTF-8, in upper-case hex: U+00A0 is the bytes
    // C2 A0 and becomes %C2%A0. A space becomes %20 and not "+", while a real "+" becomes %2B, so
    // the two can't be confused.
    const std::vector<Case> cases{
        {"AMf-vB_x.y~z", "AMf-vB_x.y~z"},
        {"a+b/c=d e&f", "a%2Bb%2Fc%3Dd%20e%26f"},
        // Letters and numbers of any script stay as they are; the sharp s and the Arabic digit too.
        {u"straße٣"_s, u"straße٣"_s.toUtf8()},
        {u"a\u00A0b"_s, "a%C2%A0b"},
        // A lone surrogate has no UTF-8 form: nothing is sent for it.
        {QString(QChar(0xD800)) + u"x"_s, ""},
    };
    for (const Case& c : cases) {
        CloudStand stand;
        // The token is put straight into the store and the session rebuilt, because a session that
        // signed up itself would hold a token in memory and have no reason to exchange.
        stand.store->save(WebIdentity{"uid-1", c.token, "0123456789abcdef", std::nullopt});
        stand.remake();
        // The exchange is expected to fail for these made-up tokens. That doesn't matter here, as
        // the request has been recorded by then and its body is all that is compared.
        EXPECT_TRUE(failureOf(stand.session->token()));
        // This has to stop the test and not just note a failure: front() on an empty list is
        // undefined.
        ASSERT_EQ(stand.cloud.count(Route::token), 1);
        EXPECT_EQ(stand.cloud.requests(Route::token).front().body,
                  "grant_type=refresh_token&refresh_token=" + c.sent)
            << c.token.toStdString();
    }
}

// Pins the age at which a token is replaced: at 2999 seconds the one in memory is still handed
// out, at 3000 it is exchanged. Age is a difference on the clock that advance() moves, and a
// negative age counts as stale.
TEST(FirebaseSession, TokenAgeCountsOnTheContinuousClock)
{
    struct Case {
        const char* name;
        std::function<void(ManualClock&)> step;
        bool exchanged;
    };
    const std::vector<Case> cases{
        {"2999 s later", [](ManualClock& c) { c.advance(2999s); }, false},
        {"3000 s later", [](ManualClock& c) { c.advance(3000s); }, true},
        {"a day later", [](ManualClock& c) { c.advance(24h); }, true},
        // A person setting the system time back changes nothing of a token's age.
        {"system time set back an hour",
         [](ManualClock& c) {
             // Ten seconds are far below the limit, so the token must be kept. An age taken from
             // the system time would come out negative here and, by the rule the last case checks,
             // would force an exchange.
             c.advance(10s);
             c.setWall(c.wall().now().addSecs(-3600));
         },
         false},
        // A token from "later" than now has no age anyone can trust.
        {"continuous clock behind the token", [](ManualClock& c) { c.advance(-1h); }, true},
    };
    for (const Case& c : cases) {
        // A new stand per case starts the clock and the request counts afresh, so no case inherits
        // the age or the exchanges of the one before.
        CloudStand stand;
        const QString first = runTask(stand.session->token());
        c.step(stand.clock);
        const QString second = runTask(stand.session->token());
        EXPECT_EQ(stand.cloud.count(Route::token), c.exchanged ? 1 : 0) << c.name;
        // Checks both directions at once: without an exchange the very same token comes back, and
        // with one it has to be a different token.
        EXPECT_EQ(second != first, c.exchanged) << c.name;
        EXPECT_EQ(stand.cloud.uidOf(second), stand.session->current()->uid) << c.name;
    }
}

TEST(FirebaseSession, ConcurrentCallersShareOneSignUpAndOneExchange)
{
    CloudStand stand;
    // The hold must be in place before the calls begin. Otherwise the sign-up could be answered
    // before the second caller arrives, and nothing would be shared.
    stand.cloud.hold(Route::signUp);
    Started<WebIdentity> a(stand.session->ensureIdentity());
    Started<QString> b(stand.session->token());
    // One held request shows only that the first has arrived. That no second one followed is
    // settled by the count taken after both callers have finished.
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::signUp) == 1; }));
    stand.cloud.release(Route::signUp);
    ASSERT_TRUE(a.finish() && b.finish());
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(stand.cloud.count(Route::signUp), 1);
    EXPECT_EQ(stand.cloud.uidOf(*b.value), a.value->uid);

    // Two stale tokens, and a refresh asked for meanwhile: one exchange for the three.
    stand.clock.advance(3000s);
    stand.cloud.hold(Route::token);
    Started<QString> c(stand.session->token());
    Started<QString> d(stand.session->token());
    Started<QString> e(stand.session->refresh());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    stand.cloud.release(Route::token);
    ASSERT_TRUE(c.finish() && d.finish() && e.finish());
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
    ASSERT_TRUE(c.value && d.value && e.value);
    EXPECT_EQ(*c.value, *d.value);
    EXPECT_EQ(*c.value, *e.value);
    // Tells a real exchange from three callers that were all handed the old token, which the two
    // comparisons above would let through.
    EXPECT_NE(*c.value, *b.value);
}

// Two callers wait on one exchange that the service turns down. Both get the same failure, the
// second doesn't start a request of its own after it, and the identity stays in the session and in
// the store: being signed out is reported, while dropping the identity is left to forget().
TEST(FirebaseSession, SharedFailedRefreshIsNotRetriedAndKeepsTheIdentity)
{
    CloudStand stand;
    runTask(stand.session->token());
    const auto kept = stand.store->current();
    stand.cloud.hold(Route::token);
    Started<QString> a(stand.session->refresh());
    Started<QString> b(stand.session->refresh());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    stand.cloud.releaseOldest(Route::token,
                              FakeCloud::Answer{400, serviceError(400, "INVALID_REFRESH_TOKEN")});
    ASSERT_TRUE(a.finish() && b.finish());
    EXPECT_EQ(failureOf(a.error), WebAuthFailure::signedOut());
    EXPECT_EQ(failureOf(b.error), WebAuthFailure::signedOut());
    // Still one request after both callers have finished, so neither answered the failure with a
    // retry.
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
    EXPECT_EQ(stand.store->current(), kept);
    EXPECT_EQ(stand.session->current(), kept);

    // The failure is not kept: the next refresh asks again.
    stand.cloud.release(Route::token);
    const QString token = runTask(stand.session->refresh());
    EXPECT_EQ(stand.cloud.uidOf(token), kept->uid);
    EXPECT_EQ(stand.cloud.count(Route::token), 2);
}

// Follows an exchange that outlives its identity. forget() returns while the exchange is still
// held, a new identity signs up, and only then does the old answer arrive. It must reach its
// caller without overwriting the new identity, and the new identity must be able to run an
// exchange of its own in the meantime.
TEST(FirebaseSession, ForgetDuringAnExchangeLeavesTheNextIdentityAlone)
{
    CloudStand stand;
    // With rotation on, an exchange changes the refresh token, which is how the end of this test
    // can tell that the new identity's exchange was stored.
    stand.cloud.setRotateRefreshTokens(true);
    runTask(stand.session->token());
    const WebIdentity old = *stand.session->current();

    stand.cloud.hold(Route::token);
    Started<QString> forgotten(stand.session->refresh());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    runTask(stand.session->forget());
    EXPECT_FALSE(stand.session->current());
    EXPECT_FALSE(stand.store->current());

    // Completes although the exchange route is held, because without an identity token() goes to
    // the sign-up route.
    runTask(stand.session->token());
    const WebIdentity fresh = *stand.session->current();
    EXPECT_NE(fresh.uid, old.uid);
    EXPECT_NE(fresh.salt, old.salt);

    // A refresh asked for now is the new identity's own, not a share of the forgotten one's.
    Started<QString> own(stand.session->refresh());
    // Two held requests, the forgotten identity's and the new one's. A refresh that joined the old
    // exchange would leave this at one, and the wait would fail.
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 2; }));
    // Releases in order of arrival, so the forgotten identity's request is answered while the new
    // one's stays held. The checks that follow therefore see the effect of the old answer alone.
    stand.cloud.releaseOldest(Route::token);
    ASSERT_TRUE(forgotten.finish());
    ASSERT_TRUE(forgotten.value);
    EXPECT_EQ(stand.cloud.uidOf(*forgotten.value), old.uid);
    // The forgotten identity's answer went to its caller only.
    EXPECT_EQ(stand.session->current(), fresh);
    EXPECT_EQ(stand.store->current(), fresh);

    stand.cloud.release(Route::token);
    ASSERT_TRUE(own.finish());
    ASSERT_TRUE(own.value);
    EXPECT_EQ(stand.cloud.uidOf(*own.value), fresh.uid);
    const WebIdentity now = *stand.session->current();
    EXPECT_EQ(now.uid, fresh.uid);
    EXPECT_EQ(now.salt, fresh.salt);
    EXPECT_NE(now.refreshToken, fresh.refreshToken) << "the new identity's own exchange is kept";
    EXPECT_EQ(stand.store->current(), now);
    // The token from the refresh is now the session's current one, so a plain token() returns it
    // unchanged.
    EXPECT_EQ(runTask(stand.session->token()), *own.value);
}

// The sign-up is answered only after forget() has finished, so the service does create an identity
// that nobody wants any more. The session must not store it, and the caller that waited gets a
// failure and not an identity that has already been dropped.
TEST(FirebaseSession, ForgetDuringASignUpKeepsNothingOfIt)
{
    CloudStand stand;
    stand.cloud.hold(Route::signUp);
    Started<WebIdentity> signingUp(stand.session->ensureIdentity());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::signUp) == 1; }));
    runTask(stand.session->forget());
    stand.cloud.release(Route::signUp);
    ASSERT_TRUE(signingUp.finish());
    EXPECT_EQ(failureOf(signingUp.error), WebAuthFailure::other("no identity"));
    EXPECT_FALSE(stand.session->current());
    EXPECT_FALSE(stand.store->current());

    // The next caller signs up anew.
    const WebIdentity next = runTask(stand.session->ensureIdentity());
    // The second sign-up shows that the abandoned one was neither reused nor left blocking the
    // next caller.
    EXPECT_EQ(stand.cloud.count(Route::signUp), 2);
    EXPECT_EQ(stand.store->current(), next);
}

// Each answer is played once to the sign-up and once to the exchange, and both must give the same
// failure. Known words in the service's message decide first, then the status: 429 and the 5xx
// statuses count as unreachable, and what remains becomes "HTTP" with the status and, if there is
// a message, its reason word.
TEST(FirebaseSession, AnswersBecomeFailures)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        WebAuthFailure failure;
    };
    // A known word is recognised with more text behind it: "USER_NOT_FOUND: gone" would read
    // USER_NOT_FOUND_GONE as a whole and still means signed out. The 200 bodies spell their
    // members both ways, id_token for the exchange and idToken for the sign-up, so that one body
    // can serve both routes.
    const std::vector<Case> cases{
        {"invalid refresh token", 400, serviceError(400, "INVALID_REFRESH_TOKEN"),
         WebAuthFailure::signedOut()},
        {"service words before the status", 503, serviceError(503, "TOKEN_EXPIRED"),
         WebAuthFailure::signedOut()},
        {"disabled user", 400, serviceError(400, "USER_DISABLED"), WebAuthFailure::signedOut()},
        {"missing user", 400, serviceError(400, "USER_NOT_FOUND: gone"), WebAuthFailure::signedOut()},
        {"not allowed", 400, serviceError(400, "OPERATION_NOT_ALLOWED : Anonymous sign-in is off."),
         WebAuthFailure::notAllowed()},
        {"busy", 429, serviceError(429, "Slow down"), WebAuthFailure::unreachable()},
        {"failing", 503, "<html>Service Unavailable</html>", WebAuthFailure::unreachable()},
        {"failing without body", 500, "", WebAuthFailure::unreachable()},
        {"refused with a message", 403, serviceError(403, "Permission denied."),
         WebAuthFailure::other("HTTP 403 PERMISSION_DENIED")},
        {"not JSON", 404, "<html>Not Found</html>", WebAuthFailure::other("HTTP 404")},
        {"error without message", 400, R"({"error":"bad"})", WebAuthFailure::other("HTTP 400")},
        {"200 missing a member", 200, R"({"id_token":"x","idToken":"x","localId":"u"})",
         WebAuthFailure::other("HTTP 200")},
        {"200 not JSON", 200, "OK", WebAuthFailure::other("HTTP 200")},
        {"200 members of the wrong type", 200,
         R"({"id_token":1,"refresh_token":"r","idToken":1,"refreshToken":"r","localId":"u"})",
         WebAuthFailure::other("HTTP 200")},
    };
    for (const Case& c : cases) {
        // A sign-up that fails leaves no identity.
        CloudStand stand;
        // The planted answer serves one request only. The next sign-up on this stand gets the
        // fake's ordinary answer, which the second half of the loop relies on.
        stand.cloud.answerNext(Route::signUp, {c.status, c.body});
        EXPECT_EQ(failureOf(stand.session->token()), c.failure) << "sign-up: " << c.name;
        EXPECT_FALSE(stand.session->current()) << c.name;
        EXPECT_FALSE(stand.store->current()) << c.name;

        // A failed exchange leaves the identity and the token as they were.
        const QString token = runTask(stand.session->token());
        const auto kept = stand.store->current();
        stand.cloud.answerNext(Route::token, {c.status, c.body});
        EXPECT_EQ(failureOf(stand.session->refresh()), c.failure) << "exchange: " << c.name;
        EXPECT_EQ(stand.store->current(), kept) << c.name;
        // The token from before the failed refresh is still young enough, so it is handed out
        // again. The count below stays at one, which is the failed exchange itself.
        EXPECT_EQ(runTask(stand.session->token()), token) << c.name;
        EXPECT_EQ(stand.cloud.count(Route::token), 1) << c.name;
    }
}

TEST(FirebaseSession, NoAnswerIsUnreachable)
{
    CloudStand stand;
    stand.overrides = [](WebControlConfig& c) {
        c.identityURL = deadAddress();
        c.tokenURL = deadAddress();
    };
    // The overrides are set after the stand was built, so the session has to be made again for the
    // dead addresses to reach it.
    stand.remake();
    EXPECT_EQ(failureOf(stand.session->ensureIdentity()), WebAuthFailure::unreachable());
    EXPECT_FALSE(stand.session->current());

    stand.store->save(WebIdentity{"uid-1", "refresh-1", "0123456789abcdef", std::nullopt});
    stand.remake();
    EXPECT_EQ(failureOf(stand.session->token()), WebAuthFailure::unreachable());
    // A missing answer says nothing about the identity, so the one read from the store stays
    // current.
    EXPECT_EQ(stand.session->current()->uid, "uid-1");
}

// refresh() differs from token() here: with no identity it reports signed out and doesn't sign up.
// setOwner() has nothing to attach the owner to and ends quietly, without creating an identity.
// The request list at the end covers all routes.
TEST(FirebaseSession, WithoutIdentityNothingIsRefreshedOrOwned)
{
    CloudStand stand;
    EXPECT_EQ(failureOf(stand.session->refresh()), WebAuthFailure::signedOut());
    runTask(stand.session->setOwner(QString("owner-1")));
    EXPECT_FALSE(stand.store->current());
    EXPECT_EQ(stand.cloud.http().requests().size(), 0);
}

TEST(FirebaseSession, TheKeptIdentityIsKnownOnceTheStoreWasRead)
{
    CloudStand stand;
    const WebIdentity kept{"kept-uid", "kept-refresh", "0123456789abcdef", QString("owner-1")};
    stand.store->save(kept);
    stand.remake();
    // Building a session doesn't read the store. Until a call has done so, current() is empty even
    // though an identity is kept, so an empty current() alone doesn't mean that nobody is signed
    // in.
    EXPECT_FALSE(stand.session->current());
    EXPECT_EQ(runTask(stand.session->loadIdentity()), kept);
    EXPECT_EQ(stand.session->current(), kept);

    // Reading an empty store signs nobody up.
    CloudStand empty;
    EXPECT_FALSE(runTask(empty.session->loadIdentity()));
    // An empty store and one that can't be read are told apart: the first gives no identity, the
    // second a failure. Treating both alike would make an unreadable identity look like none at
    // all.
    empty.store->setAvailable(false);
    empty.remake();
    EXPECT_EQ(failureOf(empty.session->loadIdentity()), WebAuthFailure::unreachable());
    EXPECT_EQ(empty.cloud.http().requests().size(), 0);
}

// While the store can't be read, the session can't know whether it holds an identity, so both
// calls fail without a request. Signing up at that point could replace a kept identity with a new
// one.
TEST(FirebaseSession, AnUnavailableStoreIsNeverSignedUpOver)
{
    CloudStand stand;
    stand.store->setAvailable(false);
    EXPECT_EQ(failureOf(stand.session->token()), WebAuthFailure::unreachable());
    EXPECT_EQ(failureOf(stand.session->ensureIdentity()), WebAuthFailure::unreachable());
    EXPECT_EQ(stand.cloud.http().requests().size(), 0);

    // Once the store answers, the identity it keeps is the one used.
    stand.store->setAvailable(true);
    // The session is not rebuilt, so this also shows that the failed reads were not remembered:
    // the next call reads the store again.
    stand.store->save(WebIdentity{"kept-uid", "kept-refresh", "0123456789abcdef", std::nullopt});
    EXPECT_EQ(runTask(stand.session->ensureIdentity()).uid, "kept-uid");
    EXPECT_EQ(stand.cloud.count(Route::signUp), 0);
}

TEST(FirebaseSession, ExchangesFollowTheServicesUserId)
{
    struct Case {
        const char* name;
        QByteArray userId;
        QString uid;
    };
    // userId is spliced into the answer with its own leading comma, so an empty value leaves valid
    // JSON without the member. In that case the uid from the sign-up, fake-uid-1, stays.
    const std::vector<Case> cases{
        {"another user id", R"(,"user_id":"moved-uid")", "moved-uid"},
        {"no user id", "", "fake-uid-1"},
    };
    for (const Case& c : cases) {
        CloudStand stand;
        runTask(stand.session->token());
        // Planted after the sign-up, since an exchange needs an identity to start from.
        stand.cloud.answerNext(
            Route::token,
            {200, R"({"id_token":"fresh-id","refresh_token":"fresh-refresh")" + c.userId + "}"});
        EXPECT_EQ(runTask(stand.session->refresh()), "fresh-id") << c.name;
        const auto kept = stand.store->current();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->uid, c.uid) << c.name;
        EXPECT_EQ(kept->refreshToken, "fresh-refresh") << c.name;
        EXPECT_EQ(stand.session->current(), kept) << c.name;
    }
}

TEST(FirebaseSession, OwnerIsKeptWithTheIdentity)
{
    CloudStand stand;
    runTask(stand.session->ensureIdentity());
    runTask(stand.session->setOwner(QString("owner-1")));
    EXPECT_EQ(stand.store->current()->ownerUID, "owner-1");
    EXPECT_TRUE(stand.store->current()->stored().contains("\"ownerUID\""));
    runTask(stand.session->setOwner(std::nullopt));
    EXPECT_FALSE(stand.store->current()->ownerUID);
    // The search is for the bare name, without quotes, so a member written with a null value would
    // fail it too: a cleared owner is left out of the stored text altogether.
    EXPECT_FALSE(stand.store->current()->stored().contains("ownerUID"));
}

TEST(FirebaseSession, ForgetMakesTheNextTokenANewIdentity)
{
    CloudStand stand;
    const WebIdentity first = runTask(stand.session->ensureIdentity());
    runTask(stand.session->forget());
    EXPECT_FALSE(stand.session->current());
    EXPECT_FALSE(stand.store->current());
    const QString token = runTask(stand.session->token());
    const WebIdentity second = *stand.store->current();
    EXPECT_NE(second.uid, first.uid);
    EXPECT_NE(second.salt, first.salt);
    EXPECT_EQ(stand.cloud.uidOf(token), second.uid);
    EXPECT_EQ(stand.cloud.count(Route::signUp), 2);
}

TEST(FirebaseSession, ACancelledCallerLeavesTheSharedExchangeToTheOthers)
{
    CloudStand stand;
    runTask(stand.session->token());
    stand.cloud.hold(Route::token);
    CancelToken cancel;
    // The caller that will leave comes first, so the shared exchange is begun on its behalf.
    // Cancelling it must end its own wait only, not the request the other caller depends on.
    Started<QString> leaving(stand.session->refresh(cancel));
    Started<QString> staying(stand.session->refresh());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    cancel.cancel();
    ASSERT_TRUE(leaving.finish());
    EXPECT_THROW(std::rethrow_exception(leaving.error), CancellationError);
    // Checked before the route is released: the cancellation must have given the remaining caller
    // neither a result nor an error.
    EXPECT_FALSE(staying.done);
    stand.cloud.release(Route::token);
    ASSERT_TRUE(staying.finish());
    ASSERT_TRUE(staying.value);
    EXPECT_EQ(stand.cloud.uidOf(*staying.value), stand.session->current()->uid);
}

TEST(FirebaseSession, ASessionThatGoesCancelsWhatWaitsOnIt)
{
    CloudStand stand;
    runTask(stand.session->token());
    stand.cloud.hold(Route::token);
    Started<QString> waiting(stand.session->refresh());
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    // The route is never released in this test, so the destruction of the session is all that can
    // end the wait. A caller left suspended would make finish() fail.
    stand.session.reset();
    ASSERT_TRUE(waiting.finish());
    EXPECT_THROW(std::rethrow_exception(waiting.error), CancellationError);
}

// Letters are put in upper case, each run of other characters becomes one underscore, underscores
// at the ends are dropped, and the result is cut to 40 characters.
TEST(FirebaseSession, ReasonWords)
{
    const QString capitals39 = QString(39, u'A');
    struct Case {
        QString message;
        QString word;
    };
    // Order matters in two cases. Upper case comes before the filter, so the sharp s turns into SS
    // and survives, while É has no place in the word and merges with the space after it into one
    // underscore. The cut comes after the trimming: 39 letters, an underscore and a B are 41
    // characters, and cutting to 40 leaves the underscore at the end.
    const std::vector<Case> cases{
        {"Token has expired", "TOKEN_HAS_EXPIRED"},
        {"  -- abc 12  ", "ABC_12"},
        {"INVALID_REFRESH_TOKEN", "INVALID_REFRESH_TOKEN"},
        {"TOO MANY: try later, please", "TOO_MANY_TRY_LATER_PLEASE"},
        {"", ""},
        {"?!. ,", ""},
        {capitals39 + u" B"_s, capitals39 + u"_"_s},
        {QString(50, u'x'), QString(40, u'X')},
        {u"straße"_s, "STRASSE"},
        {u"CAFÉ au lait"_s, "CAF_AU_LAIT"},
        {u"日本 OK"_s, "OK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirebaseSession::reasonWord(c.message), c.word) << c.message.toStdString();
}
