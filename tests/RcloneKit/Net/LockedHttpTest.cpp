/*
 * Sends requests through LockedHttp to a loopback server in the same process and checks which
 * addresses are refused, how much of a body is kept and what ends an exchange. The server's
 * handler decides the answer and has to be set before the request goes out. runTask drives the
 * coroutine to its end, and failureOf turns a thrown error into its kind for comparison.
 * Afterwards the server's request log tells what was really sent, which the client's own result
 * cannot prove.
 */
#include "RcloneKit/Net/LockedHttp.h"
#include "support/LoopbackHttp.h"
#include "support/RunTask.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;
using FerrowTest::LoopbackHttp;
using FerrowTest::runTask;
using Kind = LockedHttpError::Kind;

namespace {

// 2097152 bytes. The client's limit and the sizes expected in the body test both come from this
// value, so they move together; the 3 MiB test body has to stay above it.
constexpr qint64 kCap = 2 * 1024 * 1024;

// The defaults leave ample time, so that a test about something else does not end on a clock.
// Tests about time pass one short and one long limit to know which of the two fired.
LockedHttp::Limits limits(std::chrono::milliseconds idle = 10s, std::chrono::milliseconds total = 20s)
{
    LockedHttp::Limits out;
    out.idle = idle;
    out.total = total;
    out.maxBody = kCap;
    return out;
}

LockedRequest get(const QUrl& url)
{
    return LockedRequest{QByteArrayLiteral("GET"), url, {}, std::nullopt};
}

QUrl at(const LoopbackHttp& server, const char* path)
{
    return server.baseUrl().resolved(QUrl(QString::fromLatin1(path)));
}

// Takes over the task, runs it and gives the kind of its LockedHttpError. An exception of another
// type is not caught here and fails the test.
Kind failureOf(QCoro::Task<LockedReply> task)
{
    try {
        runTask(std::move(task));
    } catch (const LockedHttpError& e) {
        return e.kind();
    }
    // ADD_FAILURE does not leave the function. The value returned after it may equal the kind a
    // caller expects, but the test is already marked as failed by then.
    ADD_FAILURE() << "the request did not fail";
    return Kind::failed;
}

} // namespace

TEST(LockedHttp, NothingOutsideItsHostsIsEverSent)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) { out.reply(200, "ok"); });
    const QUrl plain = at(server, "/x");
    // Each variant is a copy of the plain address with one part changed, so a refusal can be put
    // down to that part.
    QUrl withUser = plain;
    withUser.setUserName(QStringLiteral("u"));
    QUrl named = plain;
    named.setHost(QStringLiteral("localhost"));
    QUrl secure = plain;
    secure.setScheme(QStringLiteral("https"));

    // The production form with the fake's own host still speaks https only.
    LockedHttp productionForm(AllowedHosts({QStringLiteral("127.0.0.1")}, AllowedHosts::Depth::exact),
                              limits());
    EXPECT_EQ(failureOf(productionForm.send(get(plain))), Kind::refusedAddress);
    LockedHttp subdomainForm(AllowedHosts({QStringLiteral("0.0.1")}, AllowedHosts::Depth::withSubdomains),
                             limits());
    EXPECT_EQ(failureOf(subdomainForm.send(get(secure))), Kind::refusedAddress);

    LockedHttp testForm(AllowedHosts::loopbackForTests(), limits());
    for (const QUrl& url : {withUser, named, secure})
        EXPECT_EQ(failureOf(testForm.send(get(url))), Kind::refusedAddress) << url.toString().toStdString();
    EXPECT_TRUE(server.requests().isEmpty());

    // The one allowed address does reach it, so the refusals above were not a dead server.
    EXPECT_EQ(runTask(testForm.send(get(plain))).body, QByteArray("ok"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(LockedHttp, SendsTheCallersHeadersAndKeepsNoCookie)
{
    LoopbackHttp server;
    // The answer repeats the method and body that arrived, so the reply's body also shows what was
    // sent.
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        out.reply(200, r.method + ' ' + r.body,
                  {{"Content-Type", "text/plain"}, {"Set-Cookie", "session=abc; Path=/"}});
    });
    LockedHttp http(AllowedHosts::loopbackForTests(), limits());
    LockedRequest post{QByteArrayLiteral("POST"), at(server, "/a?q=1"), {{"X-One", "1"}}, QByteArray("body")};
    const LockedReply first = runTask(http.send(post));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, QByteArray("POST body"));
    EXPECT_EQ(first.contentType, QByteArray("text/plain"));
    EXPECT_EQ(first.bodyState, LockedReply::Body::whole);
    // Goes through the same client as the first request, since only then could a stored cookie or
    // a leftover header show up.
    runTask(http.send(get(at(server, "/b"))));

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, QByteArray("/a?q=1"));
    EXPECT_EQ(server.requests()[0].headers.value("x-one"), QByteArray("1"));
    EXPECT_FALSE(server.requests()[1].headers.contains("cookie"));
    EXPECT_FALSE(server.requests()[1].headers.contains("x-one"));
}

TEST(LockedHttp, ARedirectIsAnswerUnlessFollowingIsAllowed)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/from")
            out.reply(302, "moved", {{"Location", "/to"}});
        else
            out.reply(200, "arrived");
    });
    LockedHttp http(AllowedHosts::loopbackForTests(), limits());
    const LockedReply reply = runTask(http.send(get(at(server, "/from"))));
    EXPECT_EQ(reply.status, 302);
    // The body "moved" is not handed over as the answer's content; the caller gets the status and
    // a mark that the body was skipped.
    EXPECT_EQ(reply.bodyState, LockedReply::Body::skipped);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(LockedHttp, BodiesAreCutAtTheCapAndOneByte)
{
    LoopbackHttp server;
    // 3145728 bytes, the same number "/declared" states as its length.
    const QByteArray three(3 * 1024 * 1024, 'x');
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        const QByteArray path = r.path();
        if (path == "/undeclared") {
            // With neither a length nor chunks, the body ends where the connection does, so the
            // client can learn its size only by reading.
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + three);
            out.close();
        } else if (path == "/chunked") {
            out.startChunked(200, {{"Content-Type", "image/png"}});
            out.chunk(three);
            out.endChunks();
        } else if (path == "/declared") {
            // The head alone: a client that waited for the body would run into its time limit.
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3145728\r\n\r\n");
        } else if (path == "/exact") {
            out.reply(200, three.left(kCap));
        } else if (path == "/exact-undeclared") {
            out.raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + three.left(kCap));
            out.close();
        }
    });
    LockedHttp http(AllowedHosts::loopbackForTests(), limits(5s, 5s));
    struct Row {
        const char* path;
        LockedReply::Body state;
        qsizetype size;
    };
    // One byte over the cap, 2097153, is what tells a longer body from one that ends exactly at
    // 2097152 and is still whole. A stated length above the cap settles it from the head, so
    // "/declared" keeps 0 bytes.
    const Row rows[] = {
        {"/undeclared", LockedReply::Body::overCap, kCap + 1},
        {"/chunked", LockedReply::Body::overCap, kCap + 1},
        {"/declared", LockedReply::Body::overCap, 0},
        {"/exact", LockedReply::Body::whole, kCap},
        {"/exact-undeclared", LockedReply::Body::whole, kCap},
    };
    for (const Row& row : rows) {
        const LockedReply reply = runTask(http.send(get(at(server, row.path))));
        EXPECT_EQ(reply.status, 200) << row.path;
        EXPECT_EQ(reply.bodyState, row.state) << row.path;
        EXPECT_EQ(reply.body.size(), row.size) << row.path;
    }
}

TEST(LockedHttp, TheCallerMaySkipABodyFromItsHead)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        // The head, then nothing: only a skip ends this quickly.
        out.raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\n\r\n");
    });
    LockedHttp http(AllowedHosts::loopbackForTests(), limits(5s, 5s));
    // Stays empty unless the callback runs, which separates a skip asked for by the caller from
    // one the client chose itself.
    std::optional<LockedHead> seen;
    const LockedReply reply = runTask(http.send(get(at(server, "/page")), [&](const LockedHead& head) {
        seen = head;
        return false;
    }));
    EXPECT_EQ(reply.bodyState, LockedReply::Body::skipped);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, 200);
    EXPECT_EQ(seen->contentType, QByteArray("text/html"));
    EXPECT_EQ(seen->declaredLength, 10);
}

TEST(LockedHttp, TimeLimitsAndCancelEndAnExchange)
{
    LoopbackHttp server;
    QTimer trickle;
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/trickle") {
            out.startChunked(200, {{"Content-Type", "text/plain"}});
            HttpResponder* responder = &out;
            QObject::connect(&trickle, &QTimer::timeout, &server, [responder] { responder->chunk("."); });
            trickle.start(20);
        }
        // "/silent" is never answered.
    });
    {
        // The total of 30 s is far off, so the silence of 200 ms is what ends this.
        LockedHttp http(AllowedHosts::loopbackForTests(), limits(200ms, 30s));
        EXPECT_EQ(failureOf(http.send(get(at(server, "/silent")))), Kind::timedOut);
    }
    {
        // A byte every 20 ms never lets the 10 s idle limit pass, which leaves the 300 ms total.
        LockedHttp http(AllowedHosts::loopbackForTests(), limits(10s, 300ms));
        EXPECT_EQ(failureOf(http.send(get(at(server, "/trickle")))), Kind::timedOut);
        trickle.stop();
    }
    {
        LockedHttp http(AllowedHosts::loopbackForTests(), limits(30s, 30s));
        CancelToken cancel;
        // Cancels only once the request has reached the server, so the exchange is under way. The
        // lambda holds a copy of the token, and cancelling that copy acts on the one given to
        // send().
        QObject::connect(&server, &LoopbackHttp::requestArrived, &server, [cancel] { cancel.cancel(); });
        EXPECT_THROW(runTask(http.send(get(at(server, "/silent")), {}, cancel)), CancellationError);
    }
}

TEST(LockedHttp, AClosedPortIsATransportFailure)
{
    quint16 port = 0;
    {
        // Binding a server and destroying it yields a port number on which nothing listens any
        // more.
        LoopbackHttp gone;
        port = gone.port();
    }
    LockedHttp http(AllowedHosts::loopbackForTests(), limits(5s, 5s));
    EXPECT_EQ(failureOf(http.send(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))))),
              Kind::failed);
}
