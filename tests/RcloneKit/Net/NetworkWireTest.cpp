/*
 * Drives NetworkWire over real loopback connections, once for whole replies through send() and
 * once for line streams through open(). A handler on the server shapes each answer, down to raw
 * bytes, cut connections and silence, while timers feed bodies from the same event loop that
 * runTask turns. collect() reads a stream to its end and keeps the lines beside the error that
 * ended it; failureOf() does the like for a send that must fail. Captured state is shared by
 * reference between handlers, timers and coroutines, so it has to outlive the runTask call that
 * uses it.
 */
#include "RcloneKit/Net/NetworkWire.h"
#include "support/LoopbackHttp.h"
#include "support/QtMessageGuard.h"
#include "support/RunTask.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;
using FerrowTest::LoopbackHttp;
using FerrowTest::runTask;

namespace {

// The path is resolved against the server's address, so "/x" keeps the scheme, host and port and
// replaces the path and query. The request has no body.
WireRequest get(const QUrl& base, const QString& pathAndQuery, QMap<QString, QString> headers = {})
{
    return WireRequest{QStringLiteral("GET"), base.resolved(QUrl(pathAndQuery)), std::move(headers),
                       std::nullopt};
}

// What a stream gave before it ended. An empty `error` means a normal end; with an error set,
// `chunks` still holds the lines that came before it.
struct Collected {
    int status = -1;
    std::vector<QByteArray> chunks;
    std::optional<WireError::Kind> error;
};

// Opens a stream and reads it to its end, calling `onChunk` after each chunk.
QCoro::Task<Collected> collect(WireTransport& wire, WireRequest request,
                               std::function<void(const QByteArray&)> onChunk = {})
{
    Collected out;
    // Outside the try block on purpose of the result: a failure to open reaches the caller as an
    // exception, while a failure during reading is stored in `error`.
    WireStream stream = co_await wire.open(std::move(request));
    out.status = stream.status;
    try {
        // The loop ends on an empty optional, not on an empty byte array. `onChunk` runs before
        // the next read, so it can change what the server does while the client has taken exactly
        // the lines seen so far.
        while (auto chunk = co_await stream.bytes->next()) {
            out.chunks.push_back(*chunk);
            if (onChunk)
                onChunk(*chunk);
        }
    } catch (const WireError& e) {
        out.error = e.kind();
    }
    co_return out;
}

// Only a WireError is turned into a kind. A CancellationError passes through, which is why the
// tests on cancelling use EXPECT_THROW instead.
WireError::Kind failureOf(QCoro::Task<WireReply> task)
{
    try {
        runTask(std::move(task));
    } catch (const WireError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the request did not fail";
    return WireError::Kind::failed;
}

} // namespace

TEST(WireRequest, TextFormShowsMethodAndPathOnly)
{
    // The secret sits in the query, a header and the body. The comparison is with the full text,
    // so the host may not appear either.
    const WireRequest request{QStringLiteral("PUT"),
                              QUrl(QStringLiteral("https://db.example.test/some/node.json?auth=SECRET")),
                              {{QStringLiteral("Authorization"), QStringLiteral("Bearer SECRET")}},
                              QByteArray("{\"token\":\"SECRET\"}")};
    EXPECT_EQ(request.description(), QStringLiteral("PUT /some/node.json"));
    QString debugText;
    QDebug(&debugText) << request;
    // QDebug puts a space after what it prints, hence the trimming. The temporary is destroyed at
    // the end of its statement, so the text is complete here.
    EXPECT_EQ(debugText.trimmed(), QStringLiteral("PUT /some/node.json"));
}

TEST(NetworkWire, SendGivesStatusAndBodyForEveryHttpAnswer)
{
    LoopbackHttp server;
    // The 401 and 407 answers carry a challenge, the case in which an HTTP client may ask for
    // credentials and try again. Any path not listed gets a 404, which "/missing" relies on.
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        const QByteArray path = r.path();
        if (path == "/ok")
            out.reply(200, "{\"a\":1}");
        else if (path == "/created")
            out.reply(201, r.method + ' ' + r.body);
        else if (path == "/empty")
            out.reply(204, {});
        else if (path == "/bad")
            out.reply(400, "bad");
        else if (path == "/auth")
            out.reply(401, "who", {{"WWW-Authenticate", "Basic realm=\"x\""}});
        else if (path == "/limit")
            out.reply(429, "slow down");
        else if (path == "/broken")
            out.reply(500, "oops");
        else if (path == "/teapot")
            out.reply(418, "short and stout");
        else if (path == "/proxy")
            out.reply(407, "proxy says no", {{"Proxy-Authenticate", "Basic realm=\"p\""}});
        else
            out.reply(404, "not here");
    });
    NetworkWire wire;
    struct Case {
        QString path;
        int status;
        QByteArray body;
    };
    const std::vector<Case> cases{
        {"/ok", 200, "{\"a\":1}"},
        {"/empty", 204, ""},
        {"/bad", 400, "bad"},
        {"/auth", 401, "who"},
        {"/missing", 404, "not here"},
        {"/limit", 429, "slow down"},
        {"/broken", 500, "oops"},
        {"/teapot", 418, "short and stout"},
        {"/proxy", 407, "proxy says no"},
    };
    // An HTTP error status is a normal reply here, with its body intact; an exception from send()
    // would fail the test.
    for (const Case& c : cases) {
        const WireReply reply = runTask(wire.send(get(server.baseUrl(), c.path)));
        EXPECT_EQ(reply.status, c.status) << c.path.toStdString();
        EXPECT_EQ(reply.body, c.body) << c.path.toStdString();
    }
    // A 401 is answered to the caller, never retried with credentials.
    EXPECT_EQ(server.requests().size(), static_cast<qsizetype>(cases.size()));

    // A HEAD answer and a 304 state a length without a body.
    LoopbackHttp bodiless;
    bodiless.setHandler([](const HttpRequest& r, HttpResponder& out) {
        // Ten bytes are stated and none follow. A client that went by the length alone would wait
        // for them or report a lost connection.
        out.raw(r.method == "HEAD" ? "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"
                                   : "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n");
    });
    const WireReply head =
        runTask(wire.send(WireRequest{QStringLiteral("HEAD"), bodiless.baseUrl(), {}, {}}));
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(runTask(wire.send(get(bodiless.baseUrl(), "/cached"))).status, 304);

    const WireRequest post{QStringLiteral("POST"),
                           server.baseUrl().resolved(QUrl("/created")),
                           {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("X-Firebase-ETag"), QStringLiteral("true")}},
                           QByteArray("{\"x\":2}")};
    const WireReply created = runTask(wire.send(post));
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, QByteArray("POST {\"x\":2}"));
    // The server's headers are looked up in lower case, whatever spelling the caller sent.
    EXPECT_EQ(server.requests().last().headers.value("x-firebase-etag"), QByteArray("true"));
}

TEST(NetworkWire, KeepsNoCookiesAndSendsCallersAcceptUnchanged)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        out.reply(200, "{}", {{"Content-Type", "application/json"}, {"Set-Cookie", "session=abc; Path=/"}});
    });
    NetworkWire wire;
    // Both requests use one transport, so a cookie kept from this answer would be sent with the
    // next.
    runTask(wire.send(get(server.baseUrl(), "/one")));
    runTask(wire.send(
        get(server.baseUrl(), "/two", {{QStringLiteral("Accept"), QStringLiteral("application/json")}})));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().at(1).headers.contains("cookie"));
    EXPECT_EQ(server.requests().at(1).headers.value("accept"), QByteArray("application/json"));
}

TEST(NetworkWire, FailuresBelowHttpAreThrown)
{
    quint16 closedPort = 0;
    {
        // The server lives just long enough to obtain a port number; once it is gone, connecting
        // to that port is refused.
        LoopbackHttp gone;
        closedPort = gone.port();
    }
    NetworkWire wire;
    EXPECT_EQ(failureOf(wire.send(get(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), "/x"))),
              WireError::Kind::cannotConnect);

    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        // States 100 bytes and sends 9 before the reset. The status 200 has already arrived, yet
        // the result must be an error and not a short body.
        out.raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
        out.reset();
    });
    // The reset and the bytes before it can reach the client with different timing, so the same
    // outcome is asked for 20 times.
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(failureOf(wire.send(get(server.baseUrl(), "/cut"))), WireError::Kind::connectionLost);
}

TEST(NetworkWire, SendTimesOutWhenIdleAndWhenTooLongInAll)
{
    LoopbackHttp server;
    QList<QTimer*> tricklers;
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/stall")
            return; // never answers
        // Keeps the transfer busy with a byte every 20 ms, so only the overall limit can end it.
        out.startChunked(200, {{"Content-Type", "application/json"}});
        // The server is the timer's parent and deletes it, so the timer can outlast this handler
        // call.
        auto* timer = new QTimer(&server);
        tricklers.append(timer);
        // Each tick asks the server for the responders still open instead of holding on to `out`,
        // which may not outlive its connection.
        QObject::connect(timer, &QTimer::timeout, [&server] {
            for (HttpResponder* open : server.openResponders())
                open->chunk(" ");
        });
        timer->start(20);
    });

    // Nothing is ever sent back, so 150 ms of silence ends the request long before the 20 s total.
    NetworkWire idle(NetworkWire::Limits{.sendIdle = 150ms, .sendTotal = 20s});
    EXPECT_EQ(failureOf(idle.send(get(server.baseUrl(), "/stall"))), WireError::Kind::timedOut);

    // With 20 ms between bytes the idle limit of 20 s is never reached, and the 250 ms total has
    // to end it.
    NetworkWire total(NetworkWire::Limits{.sendIdle = 20s, .sendTotal = 250ms});
    EXPECT_EQ(failureOf(total.send(get(server.baseUrl(), "/trickle"))), WireError::Kind::timedOut);
}

TEST(NetworkWire, CancellingEndsASendThatWaits)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder&) {});
    NetworkWire wire;
    CancelToken cancel;
    // Waits for the request to arrive, so that send() is already suspended when the token is
    // cancelled.
    QObject::connect(&server, &LoopbackHttp::requestArrived, [&] { cancel.cancel(); });
    EXPECT_THROW(runTask(wire.send(get(server.baseUrl(), "/wait"), cancel)), CancellationError);
}

TEST(NetworkWire, NoRequestFollowsARedirectToAnotherOrigin)
{
    // Set up before the servers and the transport, so that it collects what is logged during all
    // the exchanges below.
    FerrowTest::QtMessageGuard messages;
    LoopbackHttp elsewhere;
    elsewhere.setHandler([](const HttpRequest&, HttpResponder& out) { out.reply(200, "landed"); });
    LoopbackHttp server;
    // "elsewhere" listens on a port of its own, which makes it another origin. The redirect
    // carries the query along: "/moved?auth=SECRET" points to "/took?auth=SECRET", so following it
    // would hand over the token.
    server.setHandler([&](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/here")
            out.reply(200, "same origin");
        else if (r.path() == "/local")
            out.reply(307, {}, {{"Location", "/here"}});
        else
            out.reply(302, {},
                      {{"Location", elsewhere.baseUrl().toEncoded() + "/took?" +
                                        r.target.mid(r.target.indexOf('?') + 1)}});
    });
    NetworkWire wire;

    EXPECT_EQ(failureOf(wire.send(get(server.baseUrl(), "/moved?auth=SECRET"))),
              WireError::Kind::insecureRedirect);
    EXPECT_EQ(failureOf(wire.send(get(server.baseUrl(), "/moved",
                                      {{QStringLiteral("Authorization"), QStringLiteral("Bearer SECRET")}}))),
              WireError::Kind::insecureRedirect);
    // Opening a stream obeys the same rule. The error comes from open(), which collect() does not
    // catch.
    EXPECT_THROW(runTask(collect(wire, get(server.baseUrl(), "/moved?auth=SECRET"))), WireError);
    // Secrets in a body or in a header of another name go no further than a token does.
    const WireRequest refresh{
        QStringLiteral("POST"),
        server.baseUrl().resolved(QUrl("/moved")),
        {{QStringLiteral("X-Api-Key"), QStringLiteral("SECRET")},
         {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}},
        QByteArray("grant_type=refresh_token&refresh_token=SECRET")};
    EXPECT_EQ(failureOf(wire.send(refresh)), WireError::Kind::insecureRedirect);
    // Nothing here is secret, and the redirect is still refused: the origin decides, not the
    // content of the request.
    EXPECT_EQ(failureOf(wire.send(get(server.baseUrl(), "/moved?page=2"))),
              WireError::Kind::insecureRedirect);
    // The error kinds only say what the caller was told; the empty log shows that no request
    // reached the other server, not even one without the secret.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // Within its own origin a request follows.
    EXPECT_EQ(runTask(wire.send(get(server.baseUrl(), "/local?auth=SECRET"))).body,
              QByteArray("same origin"));
    // Nothing the network stack said may carry the token.
    for (const QString& m : messages.messages())
        EXPECT_FALSE(m.contains(QStringLiteral("SECRET"))) << m.toStdString();
}

TEST(NetworkWire, StreamDeliversLinesAsTheyArriveWhateverTheChunks)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/closing") {
            // No length and no chunks: the body ends when the server closes, without a final line feed.
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n"
                    "event: put\ndata: {}\n\nevent: keep-alive");
            out.close();
            return;
        }
        out.startChunked(200);
    });
    NetworkWire wire;

    // The cuts fall inside words, inside a field name and between two line feeds. Put together,
    // the eight pieces make five complete lines and the unfinished "data: null".
    const std::vector<QByteArray> pieces{
        "ev", "ent: put\nda", "ta: {\"path\":\"/\"}\n", "\n", "event: keep", "-alive\n\n", "data: nul", "l"};
    std::size_t fed = 0;
    // Each piece goes out on its own turn of the loop, so they reach the client as separate reads.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const auto open = server.openResponders();
        // The timer starts before the request is made, so early ticks find nobody to write to and
        // must not use up a piece.
        if (open.isEmpty() || server.requests().isEmpty())
            return;
        if (fed < pieces.size())
            open.first()->chunk(pieces[fed++]);
        else {
            open.first()->endChunks();
            // A timer left running would call endChunks() on the next open connection, as all
            // pieces are used up by then.
            feeder.stop();
        }
    });
    feeder.start(5);
    const Collected got =
        runTask(collect(wire, get(server.baseUrl(), "/events?auth=SECRET",
                                  {{QStringLiteral("Accept"), QStringLiteral("application/json")}})));
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.error.has_value());
    // Chunks follow the lines, not the pieces. "ev" waits for "ent: put\nda", which completes
    // "event: put\n" and leaves "da" for the next piece; "-alive\n\n" ends one line and gives an
    // empty one. The final "data: null" has no line feed and is handed over when the body ends
    // normally.
    EXPECT_EQ(got.chunks, (std::vector<QByteArray>{"event: put\n", "data: {\"path\":\"/\"}\n", "\n",
                                                   "event: keep-alive\n", "\n", "data: null"}));
    // The caller asked for application/json. Unlike send(), open() replaces the Accept header with
    // the type of an event stream.
    EXPECT_EQ(server.requests().first().headers.value("accept"), QByteArray("text/event-stream"));

    const Collected closing = runTask(collect(wire, get(server.baseUrl(), "/closing")));
    EXPECT_EQ(closing.chunks,
              (std::vector<QByteArray>{"event: put\n", "data: {}\n", "\n", "event: keep-alive"}));
    EXPECT_FALSE(closing.error.has_value());
}

TEST(NetworkWire, StreamStatusComesBeforeTheBody)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/denied") {
            // Qt holds a 401 until its body is complete, as the cloud database's refusals are.
            out.startChunked(401, {{"Content-Type", "application/json"}});
            out.chunk("{\"error\":\"Permission denied\"}");
            out.endChunks();
            return;
        }
        // The head goes out and the body stays open without a byte, so a status that waited for
        // data would not arrive.
        out.startChunked(r.path() == "/gone" ? 410 : 200);
    });
    NetworkWire wire;
    // The captures live in the lambda object and not in the coroutine's frame, so the lambda is
    // kept in a named variable that outlives the task. `path` is taken by value and thus copied
    // into the frame.
    auto statusOf = [&](QString path) -> QCoro::Task<int> {
        WireStream stream = co_await wire.open(get(server.baseUrl(), path));
        co_return stream.status;
    };
    EXPECT_EQ(runTask(statusOf("/open")), 200);
    EXPECT_EQ(runTask(statusOf("/gone")), 410);
    EXPECT_EQ(runTask(statusOf("/denied")), 401);
}

TEST(NetworkWire, ResetMidStreamEndsItWithAnErrorAfterTheCompleteLines)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/chunked") {
            out.startChunked(200);
            out.chunk("data: 1\n");
        } else {
            // 1000 bytes are stated and 8 sent, so the client can tell from the count that the
            // body was cut.
            out.raw("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 1000\r\n\r\n"
                    "data: 1\n");
        }
    });
    NetworkWire wire;
    // Called by collect() after a line has been taken, so the reset cannot overtake the first
    // line. It leaves half a line behind it.
    auto cutAfterFirstLine = [&](const QByteArray&) {
        for (HttpResponder* open : server.openResponders()) {
            open->raw("data: par");
            open->reset();
        }
    };
    for (int round = 0; round < 20; ++round) {
        const Collected got = runTask(collect(wire, get(server.baseUrl(), "/stated"), cutAfterFirstLine));
        // "data: par" must not appear. An unfinished last line is handed over at a normal end, but
        // dropped when the stream ends with an error.
        EXPECT_EQ(got.chunks, (std::vector<QByteArray>{"data: 1\n"}));
        EXPECT_EQ(got.error, WireError::Kind::connectionLost);
    }
    // Qt 6.4 cannot always tell a cut chunked body from its end, and sometimes misses the cut until the
    // idle limit; the complete lines still come first, and the stream does end.
    NetworkWire quick(NetworkWire::Limits{.streamIdle = 300ms});
    const Collected chunked = runTask(collect(quick, get(server.baseUrl(), "/chunked"), cutAfterFirstLine));
    // Stops the test here if there are no chunks, because front() on an empty vector is undefined.
    ASSERT_FALSE(chunked.chunks.empty());
    EXPECT_EQ(chunked.chunks.front(), QByteArray("data: 1\n"));
}

TEST(NetworkWire, StreamTimesOutWhenIdleAndAfterItsWholeLife)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        out.startChunked(200);
        out.chunk("event: put\n");
    });
    NetworkWire idle(NetworkWire::Limits{.streamIdle = 150ms, .streamTotal = 20s});
    const Collected quiet = runTask(collect(idle, get(server.baseUrl(), "/events")));
    // The line received before the silence is still delivered; the time limit shows up only in the
    // read after it.
    EXPECT_EQ(quiet.chunks, (std::vector<QByteArray>{"event: put\n"}));
    EXPECT_EQ(quiet.error, WireError::Kind::timedOut);

    QTimer keepAlive;
    // Each tick sends a complete empty line, so the reader keeps getting chunks and the idle limit
    // starts anew.
    QObject::connect(&keepAlive, &QTimer::timeout, [&] {
        for (HttpResponder* open : server.openResponders())
            open->chunk("\n");
    });
    keepAlive.start(20);
    NetworkWire total(NetworkWire::Limits{.streamIdle = 20s, .streamTotal = 250ms});
    const Collected busy = runTask(collect(total, get(server.baseUrl(), "/events")));
    // How many lines fit into 250 ms depends on the machine, so only the kind of the error is
    // compared.
    EXPECT_EQ(busy.error, WireError::Kind::timedOut);
}

TEST(NetworkWire, DroppingAStreamClosesItsConnection)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        out.startChunked(200);
        out.chunk("event: put\n");
    });
    NetworkWire wire;
    // Reads one line and returns. The stream is local to the coroutine, so it is destroyed with
    // the body still open, and "none" would show that it ended before giving a line.
    auto firstLineThenStop = [&]() -> QCoro::Task<QByteArray> {
        WireStream stream = co_await wire.open(get(server.baseUrl(), "/events"));
        co_return co_await stream.bytes->next().then(
            [](std::optional<QByteArray> c) { return c.value_or("none"); });
    };
    EXPECT_EQ(runTask(firstLineThenStop()), QByteArray("event: put\n"));
    // Closing needs further turns of the event loop, which qWaitFor gives it for up to 5 s. `wire`
    // is still alive here, so it is dropping the stream that closes the connection, not the end of
    // the transport.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openResponders().isEmpty(); }, 5000));
}

TEST(NetworkWire, CancellingAnOpenStreamEndsIt)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest&, HttpResponder& out) {
        out.startChunked(200);
        out.chunk("event: put\n");
    });
    NetworkWire wire;
    CancelToken cancel;
    // Gives the number of lines read before the cancellation, or -1 if the stream ended without
    // one. The token is cancelled after the first line, so the next read has to throw and the
    // result is 1.
    auto readUntilCancelled = [&]() -> QCoro::Task<int> {
        WireStream stream = co_await wire.open(get(server.baseUrl(), "/events"), cancel);
        int lines = 0;
        try {
            while (co_await stream.bytes->next()) {
                ++lines;
                cancel.cancel();
            }
        } catch (const CancellationError&) {
            co_return lines;
        }
        co_return -1;
    };
    EXPECT_EQ(runTask(readUntilCancelled()), 1);
    // The token stays cancelled, so opening with it fails as well.
    EXPECT_THROW(runTask(wire.open(get(server.baseUrl(), "/events"), cancel)), CancellationError);
}

TEST(NetworkWire, ATransportGoneBeforeItsRequestsEndsThemWithAnError)
{
    LoopbackHttp server;
    server.setHandler([](const HttpRequest& r, HttpResponder& out) {
        if (r.path() == "/events") {
            out.startChunked(200);
            out.chunk("event: put\n");
        }
    });
    // Held by pointer so that the test can destroy the transport while a request or a stream still
    // depends on it.
    auto wire = std::make_unique<NetworkWire>();
    auto pending = [&]() -> QCoro::Task<bool> {
        try {
            co_await wire->send(get(server.baseUrl(), "/stall"));
        } catch (const WireError&) {
            co_return true;
        }
        co_return false;
    };
    // The transport is destroyed while send() waits for its answer; the waiting coroutine must be
    // resumed with a WireError and not be left hanging.
    const auto dropOnArrival =
        QObject::connect(&server, &LoopbackHttp::requestArrived, [&] { wire.reset(); });
    EXPECT_TRUE(runTask(pending()));
    // Without this the handler would also destroy the second transport as soon as its request
    // arrived, before a stream could be read.
    QObject::disconnect(dropOnArrival);

    wire = std::make_unique<NetworkWire>();
    auto streaming = [&]() -> QCoro::Task<bool> {
        WireStream stream = co_await wire->open(get(server.baseUrl(), "/events"));
        // The first line proves that the stream is running before its transport goes away.
        co_await stream.bytes->next();
        wire.reset();
        try {
            // Lines already received may still come out, so the loop reads on until the error. A
            // normal end would return false, as it would pass off a broken stream as a complete
            // one.
            while (co_await stream.bytes->next()) {
            }
        } catch (const WireError&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(streaming()));
}
