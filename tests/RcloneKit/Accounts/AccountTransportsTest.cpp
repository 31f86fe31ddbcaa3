// The account requests and picture downloads on the real network stack, against a loopback fake that
// stands in for the services through an injected base address.
#include "RcloneKit/Accounts/AccountPictureFetcher.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"
#include "support/LoopbackHttp.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;
using FerrowTest::LoopbackHttp;
using FerrowTest::runTask;

namespace {

// Kept as a constant because the header check compares against "Bearer " followed by this same
// text.
const QString kToken = u"ya29.SECRET"_s;

// The type stays "drive" even when Dropbox is asked; the AccountProvider passed beside it chooses
// the requests.
RemoteToken token()
{
    return RemoteToken(u"drive"_s, kToken, std::nullopt);
}

// Both services share one server, so its handlers tell them apart by the path or the headers of a
// request.
AccountEndpoints fake(const LoopbackHttp& server)
{
    return AccountEndpoints{server.baseUrl(), server.baseUrl()};
}

// Starts from a copy of the defaults so that only the two times change. The tests with oversize
// answers rely on the remaining limits being those of the default form.
LockedHttp::Limits shortLimits(const LockedHttp::Limits& base)
{
    LockedHttp::Limits out = base;
    out.idle = 5s;
    out.total = 5s;
    return out;
}

// Differs from a default-constructed client in its allowed hosts and its times, so the tests below
// exercise the same sending code.
NetworkAccountHTTP testAccountHTTP()
{
    return NetworkAccountHTTP(AllowedHosts::loopbackForTests(),
                              shortLimits(NetworkAccountHTTP::defaultLimits()));
}

} // namespace

TEST(NetworkAccountHTTP, TheProductionFormNeverReachesTheFake)
{
    LoopbackHttp server;
    NetworkAccountHTTP http;
    const AccountProvider google(AccountProvider::Case::google);
    // Sending directly shows the refusal as an exception; the lookups further down turn the same
    // refusal into an offline failure.
    for (const AccountRequest& request : google.requests(token(), fake(server)))
        EXPECT_THROW(runTask(http.send(request)), LockedHttpError);
    // The fake's host under https, and a host that only looks like the API's.
    AccountEndpoints secure = fake(server);
    // With https in place the scheme is no longer a reason to refuse, which leaves the host.
    secure.google.setScheme(u"https"_s);
    // The allowed name is a prefix of this host, so a comparison by beginning would let it
    // through; the whole name has to match.
    secure.dropbox = QUrl(u"https://api.dropboxapi.com.example/"_s);
    for (const auto provider : {AccountProvider::Case::google, AccountProvider::Case::dropbox})
        EXPECT_EQ(runTask(AccountLookup::ask(http, AccountProvider(provider), token(), secure)),
                  AccountResult(AccountFailure(AccountFailure::Case::offline)));
    EXPECT_TRUE(server.requests().isEmpty());
    // Pins the complete list, so adding or removing a host has to be done here too.
    EXPECT_EQ(NetworkAccountHTTP::allowedHosts().hosts(),
              (QStringList{u"www.googleapis.com"_s, u"api.dropboxapi.com"_s}));
}

TEST(NetworkAccountHTTP, AsksWhoATokenSignsInAs)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        // The cookie in this answer is bait: the later requests go to the same server, and the
        // check below expects none of them to send it back.
        if (r.path() == "/drive/v3/about")
            out.reply(200, R"({"user":{"emailAddress":"ada@example.com","displayName":"Ada"}})",
                      {{"Content-Type", "application/json"}, {"Set-Cookie", "NID=1"}});
        else if (r.headers.contains("content-type"))
            out.reply(400, "Error in call to API function: could not decode input as JSON");
        else
            out.reply(200, R"({"email":"bob@example.com","name":{"display_name":"Bob"}})");
    });
    NetworkAccountHTTP http = testAccountHTTP();
    EXPECT_EQ(runTask(AccountLookup::ask(http, AccountProvider(AccountProvider::Case::google), token(),
                                         fake(server))),
              AccountResult(AccountAnswer{u"ada@example.com"_s, u"Ada"_s, std::nullopt}));
    // The fake refuses a request that has a content type with status 400, so this lookup succeeds
    // only by asking a second time without one.
    EXPECT_EQ(runTask(AccountLookup::ask(http, AccountProvider(AccountProvider::Case::dropbox), token(),
                                         fake(server))),
              AccountResult(AccountAnswer{u"bob@example.com"_s, u"Bob"_s, std::nullopt}));

    const QList<HttpRequest>& seen = server.requests();
    // One request for Google and two for Dropbox. The assertion ends the test on any other count,
    // because the lines below index up to 2.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].method, QByteArray("GET"));
    EXPECT_EQ(seen[0].target, QByteArray("/drive/v3/about?fields=user(emailAddress,displayName,photoLink)"));
    for (const HttpRequest& r : seen) {
        EXPECT_EQ(r.headers.value("authorization"), "Bearer " + kToken.toUtf8());
        EXPECT_EQ(r.headers.value("accept"), QByteArray("application/json"));
        EXPECT_FALSE(r.headers.contains("cookie"));
    }
    // The first way posts the JSON value null with its content type; the second, checked below,
    // sends neither a body nor a content type.
    EXPECT_EQ(seen[1].method, QByteArray("POST"));
    EXPECT_EQ(seen[1].headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(seen[1].body, QByteArray("null"));
    EXPECT_EQ(seen[2].target, QByteArray("/2/users/get_current_account"));
    EXPECT_FALSE(seen[2].headers.contains("content-type"));
    EXPECT_TRUE(seen[2].body.isEmpty());
}

TEST(NetworkAccountHTTP, RedirectsAndOversizeAnswersAreNotFollowedOrRead)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        // The redirect points to the same server, so following it would show up as a second
        // request.
        if (r.path() == "/drive/v3/about")
            out.reply(302, {}, {{"Location", "/stolen"}});
        else
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3145728\r\n\r\n{");
    });
    NetworkAccountHTTP http = testAccountHTTP();
    const AccountProvider google(AccountProvider::Case::google);
    // Only the first request is sent, without the lookup around it, so the untouched status 302
    // can be examined before interpret turns it into a service error.
    const AccountResponse moved = runTask(http.send(google.requests(token(), fake(server))[0]));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(google.interpret(moved), AccountResult(AccountFailure::serviceError(302)));
    EXPECT_EQ(server.requests().size(), 1);

    const AccountProvider dropbox(AccountProvider::Case::dropbox);
    // The header announces 3 × 1024 × 1024 = 3145728 bytes but a single one is sent. The result
    // must be unreadable, not offline: the service did answer, but with something that is not
    // taken in.
    EXPECT_EQ(runTask(AccountLookup::ask(http, dropbox, token(), fake(server))),
              AccountResult(AccountFailure(AccountFailure::Case::unreadable)));
}

namespace {

NetworkPictureFetcher testFetcher()
{
    return NetworkPictureFetcher(AllowedHosts::loopbackForTests(),
                                 shortLimits(NetworkPictureFetcher::defaultLimits()));
}

// These bytes are no decodable image, so a fetch that returns them has judged the answer by its
// status, type and size, not by its content.
const QByteArray kPicture = "\x89PNG fake picture bytes";

} // namespace

TEST(NetworkPictureFetcher, ReadsOnlyAWholeImageAnswer)
{
    LoopbackHttp server;
    const QByteArray three(3 * 1024 * 1024, 'x');
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        const QByteArray path = r.path();
        // The upper-case type shows that the comparison ignores case.
        if (path == "/png")
            out.reply(200, kPicture, {{"Content-Type", "IMAGE/PNG"}});
        else if (path == "/html")
            out.reply(200, kPicture, {{"Content-Type", "text/html"}});
        else if (path == "/untyped")
            out.reply(200, kPicture, {});
        else if (path == "/missing")
            out.reply(404, kPicture, {{"Content-Type", "image/png"}});
        else if (path == "/huge") {
            // No length is declared here, so the excess can only be found by counting while the
            // body arrives; closing the connection marks its end. "/declared" is the counterpart:
            // the length is announced and no body follows.
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n" + three);
            out.close();
        } else if (path == "/declared")
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3145728\r\n\r\n");
    });
    NetworkPictureFetcher fetcher = testFetcher();
    // An empty expected value means that the fetch gives no picture; a partial one would not match
    // either.
    struct Row {
        const char* path;
        std::optional<QByteArray> expected;
    };
    const Row rows[] = {
        {"/png", kPicture},         {"/html", std::nullopt}, {"/untyped", std::nullopt},
        {"/missing", std::nullopt}, {"/huge", std::nullopt}, {"/declared", std::nullopt},
    };
    for (const Row& row : rows) {
        const QString address = server.baseUrl().toString() + QString::fromLatin1(row.path);
        // The path is added to the message because the same line checks all rows.
        EXPECT_EQ(runTask(fetcher.fetch(address)), row.expected) << row.path;
    }
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().first().headers.value("accept"), QByteArray("image/*"));
}

TEST(NetworkPictureFetcher, FollowsAtMostTenCheckedRedirects)
{
    // A second server on its own port, so its request list shows which redirects between servers
    // were really followed.
    LoopbackHttp other;
    other.setHandler([](const HttpRequest&, HttpResponder& out) {
        out.reply(200, kPicture, {{"Content-Type", "image/jpeg"}});
    });
    LoopbackHttp server;
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        const QByteArray path = r.path();
        if (path == "/loop") {
            out.reply(302, {}, {{"Location", "/loop"}});
        } else if (path.startsWith("/hop/")) {
            // Skips the five characters of "/hop/" to read how many redirects remain: "/hop/2"
            // leads to "/hop/1", then "/hop/0", which answers 200 with the picture. The Location
            // sent along with that 200 has no effect.
            const int left = path.mid(5).toInt();
            out.reply(left > 0 ? 307 : 200, left > 0 ? QByteArray() : kPicture,
                      {{"Location", "/hop/" + QByteArray::number(left - 1)}, {"Content-Type", "image/png"}});
        } else if (path == "/elsewhere") {
            out.reply(301, {}, {{"Location", other.baseUrl().toEncoded() + "/p.jpg"}});
        } else if (path == "/named") {
            // The same server and port under the name localhost: the redirect target is checked by
            // its written host, not by where the name leads.
            QUrl named = other.baseUrl();
            named.setHost(u"localhost"_s);
            out.reply(302, {}, {{"Location", named.toEncoded() + "/p.jpg"}});
        } else if (path == "/secure") {
            // Only the scheme differs from the address that "/elsewhere" redirects to.
            QUrl secure = other.baseUrl();
            secure.setScheme(u"https"_s);
            out.reply(302, {}, {{"Location", secure.toEncoded() + "/p.jpg"}});
        }
    });
    NetworkPictureFetcher fetcher = testFetcher();
    const auto fetch = [&](const char* path) {
        return runTask(fetcher.fetch(server.baseUrl().toString() + QString::fromLatin1(path)));
    };

    EXPECT_EQ(fetch("/loop"), std::nullopt);
    // One original request plus ten followed redirects makes 11. This must be checked before the
    // other fetches add to the same list.
    EXPECT_EQ(server.requests().size(), 11);
    // Ten hops are just within the limit and end in the picture; with eleven, the last redirect is
    // not followed and the result is empty.
    EXPECT_EQ(fetch("/hop/10"), kPicture);
    EXPECT_EQ(fetch("/hop/11"), std::nullopt);

    EXPECT_EQ(fetch("/elsewhere"), kPicture);
    ASSERT_EQ(other.requests().size(), 1);
    // The accept header is sent again on the redirected request, not only on the first.
    EXPECT_EQ(other.requests()[0].headers.value("accept"), QByteArray("image/*"));
    EXPECT_EQ(fetch("/named"), std::nullopt);
    EXPECT_EQ(fetch("/secure"), std::nullopt);
    // Still the single request from "/elsewhere", so neither of the two refused redirects produced
    // a request here.
    EXPECT_EQ(other.requests().size(), 1);
}

TEST(NetworkPictureFetcher, TheProductionFormRefusesWithoutTraffic)
{
    LoopbackHttp server;
    // Built without arguments, so it has the default hosts, and neither the loopback address nor
    // an unlisted https host is accepted. The refusal comes back as an empty result, not as an
    // exception.
    NetworkPictureFetcher fetcher;
    for (const QString& address : {server.baseUrl().toString() + u"/p.png"_s, u"https://example.com/p.png"_s})
        EXPECT_EQ(runTask(fetcher.fetch(address)), std::nullopt) << address.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}
