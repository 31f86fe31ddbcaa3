/*
 * Runs a browser sign-in through a listener on the loopback address, with the test playing the
 * browser and a loopback server playing the token endpoint. run() hands the consent address to a
 * callback, which records it; the helpers read the port and state out of that address, and get()
 * or send() plays the redirect back to the listener. An accepted code is then traded at the
 * stand's endpoint, and the token or a Stop arrives in the Started object. Port and state come
 * from the newest recorded address, so they can be read only after run() has begun. The last test
 * covers reading the client's id and secret from JSON.
 */
#include "RcloneKit/Cloud/GoogleLoopback.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace FerrowTest;
using namespace std::chrono_literals;
using Stop = GoogleLoopback::Stop;

namespace {

// gtest takes ownership of the environment and deletes it, so nothing here may do so.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// What the browser got back.
struct Page {
    // Zero means that no complete reply head was read, so a check for a particular status also
    // fails when the connection failed or closed early.
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Minus one stands for a reply without the header, which keeps it apart from an announced
    // length of 0.
    qsizetype contentLength = -1;
};

// Splits a raw HTTP reply at the first blank line. A reply without one comes back as the default
// Page, with status 0 and length -1.
Page pageOf(const QByteArray& reply)
{
    Page page;
    const qsizetype split = reply.indexOf("\r\n\r\n");
    if (split < 0)
        return page;
    page.head = reply.left(split);
    page.body = reply.mid(split + 4);
    const QList<QByteArray> lines = page.head.split('\n');
    // For "HTTP/1.1 200 OK" the second word is 200. value(1) gives an empty array when there is no
    // second word, and toInt() makes that 0, so a malformed first line needs no check of its own.
    page.status = lines.front().split(' ').value(1).toInt();
    // Splitting at the line feed leaves the carriage return on each line, which is why the number
    // is trimmed. The prefix with its space is 16 characters long, and it is matched with exactly
    // this spelling.
    for (const QByteArray& line : lines)
        if (line.startsWith("Content-Length: "))
            page.contentLength = line.mid(16).trimmed().toLongLong();
    return page;
}

// Plays the browser: sends the request in the pieces given, each after the one before was delivered
// and left unanswered, and reads the reply until the listener closes the connection.
Page send(quint16 port, const QList<QByteArray>& pieces)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        socket.write(pieces[i]);
        // Waits until the piece has left the socket's buffer. Without this, two pieces could go
        // out together and the listener would never see a partial request.
        spinUntil([&] { return socket.bytesToWrite() == 0; });
        if (i + 1 < pieces.size()) {
            // spinUntil returns false when the time runs out, and here that is the wanted result:
            // 50 ms pass without a byte of reply. It is skipped after the last piece, when a reply
            // is due.
            EXPECT_FALSE(spinUntil([&] { return socket.bytesAvailable() > 0; }, 50ms))
                << "a reply came before the request line was whole";
        }
    }
    // The end of the reply is the close of the connection and not the announced length. That lets
    // tests compare Content-Length with the body as two independent values.
    QByteArray reply;
    spinUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    reply += socket.readAll();
    return pageOf(reply);
}

// The target goes into the request line exactly as given. Callers escape what needs escaping, and
// a case can send a target that is no valid URL.
Page get(quint16 port, const QByteArray& target)
{
    return send(port, {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nAccept: text/html\r\nUser-Agent: test\r\n\r\n"});
}

// Whether a connection to the port is refused: nothing listens there any more.
bool refuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The connection attempt is asynchronous, so this waits until it has settled one way or the
    // other.
    spinUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    // The error is checked as well as the state, so a connection that failed for another reason
    // doesn't pass as a closed listener. If the wait runs out while still connecting, the answer
    // is false too.
    return socket.state() == QAbstractSocket::UnconnectedState &&
           socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// Gives the Stop a run ended with. No error and an error of another type both give nullopt, so a
// test that expects success has to look at the value or the trade as well.
std::optional<Stop> stopOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Stop& stop) {
        return stop;
    } catch (...) {
    }
    return std::nullopt;
}

// Puts a Stop into one readable text, its kind as a number and then its words, so that a failed
// comparison shows both sides. No Stop has a text of its own, which lets cases that expect success
// use the same comparison.
std::string describe(const std::optional<Stop>& stop)
{
    if (!stop)
        return "no stop";
    return std::to_string(int(stop->kind())) + ' ' + stop->text().toStdString();
}

// A loopback sign-in with Google's token endpoint played by a loopback server and a browser that
// the test drives by hand.
struct LoopbackStand {
    LoopbackStand()
    {
        // These are the texts that pass through the sign-ins below: the endpoint's token, the
        // client's secret and two codes. One code is listed in its decoded form; in the redirect
        // and the trade it travels as 4%2F0Ab%2Bc.
        for (const QString& secret :
             {u"google-id-token-1"_s, u"corner-secret-1"_s, u"4/0Ab+c"_s, u"split-code"_s})
            FakeCloud::watchSecret(secret);
        // Answers from the queue in order, and with a successful token once the queue is empty, so
        // tests only queue what should differ. The lambda holds this, so the stand must stay where
        // it was built.
        google.setHandler([this](const HttpRequest&, HttpResponder& responder) {
            // A copy and not a reference: the element is removed from the queue before the reply
            // is sent.
            const FakeCloud::Answer answer =
                answers.empty() ? FakeCloud::Answer{200, R"({"id_token":"google-id-token-1"})"}
                                : answers.front();
            if (!answers.empty())
                answers.pop_front();
            responder.reply(answer.status, answer.body, answer.headers);
        });
        // Only the token address points at the stand's server, since that is the one address the
        // sign-in itself requests. The consent address is recorded and never opened.
        client = CornerClient{u"corner-client.apps.example"_s, u"corner-secret-1"_s,
                              QUrl(u"https://accounts.example.test/o/oauth2/v2/auth"_s),
                              QUrl(google.baseUrl().toString() + u"/token"_s)};
        make();
    }

    // Builds the sign-in again with another source of randomness. Calling it replaces the earlier
    // object, so it belongs before run().
    void make(SecureRandom::Source random = &SecureRandom::fill)
    {
        loopback = std::make_unique<GoogleLoopback>(
            wire, clock, [this](const QUrl& url) { opened.append(url); },
            GoogleLoopback::Options{GoogleLoopback::defaultLimit, std::move(random)});
    }

    // Needs at least one recorded address, as back() on an empty list is undefined. Tests that
    // rely on it begin a run first.
    QUrlQuery lastQuery() const { return QUrlQuery(opened.back()); }
    // Takes the port from the redirect_uri the browser would be sent to. The address stays
    // recorded after the sign-in, so the port can still be probed once the listener is gone.
    quint16 port() const
    {
        return quint16(QUrl(lastQuery().queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded)).port());
    }
    QByteArray state() const { return lastQuery().queryItemValue(u"state"_s, QUrl::FullyDecoded).toUtf8(); }

    LoopbackHttp google;
    std::deque<FakeCloud::Answer> answers;
    ManualClock clock;
    std::shared_ptr<NetworkWire> wire = std::make_shared<NetworkWire>();
    CornerClient client;
    QList<QUrl> opened;
    // Declared last so that it is destroyed first: its callback appends to opened, which must
    // still exist while the sign-in is being torn down.
    std::unique_ptr<GoogleLoopback> loopback;
};

// Leaves out "+", "/" and "=", so a text in standard Base64 or with padding doesn't match.
const QRegularExpression kBase64url(u"^[A-Za-z0-9_-]+$"_s);

} // namespace

TEST(GoogleLoopback, WholeSignInTradesTheCodeWithTheSameRedirect)
{
    LoopbackStand stand;
    Started<QString> run(stand.loopback->run(stand.client));
    // No waiting is needed here: run() gets as far as opening the address before it suspends for
    // the first time.
    ASSERT_EQ(stand.opened.size(), 1);
    EXPECT_TRUE(stand.loopback->waiting());
    EXPECT_EQ(stand.loopback->opened(), stand.opened.front());

    // The consent page's address: Google's endpoint with exactly these items, in this order.
    const QUrl address = stand.opened.front();
    EXPECT_EQ(address.scheme(), u"https"_s);
    EXPECT_EQ(address.host(), u"accounts.example.test"_s);
    EXPECT_EQ(address.path(), u"/o/oauth2/v2/auth"_s);
    const auto items = QUrlQuery(address).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto& [name, value] : items)
        names.append(name);
    // Compares the whole list of names, so an added, missing or moved item fails here, before the
    // values are looked at one by one.
    EXPECT_EQ(names, (QStringList{u"client_id"_s, u"redirect_uri"_s, u"response_type"_s, u"scope"_s,
                                  u"code_challenge"_s, u"code_challenge_method"_s, u"state"_s, u"prompt"_s}));
    const QUrlQuery query(address);
    const QString redirect = query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded);
    EXPECT_EQ(query.queryItemValue(u"client_id"_s, QUrl::FullyDecoded), stand.client.id);
    EXPECT_EQ(redirect, u"http://127.0.0.1:"_s + QString::number(stand.port()));
    EXPECT_GT(stand.port(), 0);
    EXPECT_EQ(query.queryItemValue(u"response_type"_s, QUrl::FullyDecoded), u"code"_s);
    EXPECT_EQ(query.queryItemValue(u"scope"_s, QUrl::FullyDecoded), u"openid email profile"_s);
    // Looks at the encoded address because decoding would hide the difference: the spaces in the
    // scope must travel as %20. For the redirect below, plain and escaped colons and slashes are
    // both accepted.
    EXPECT_TRUE(address.toEncoded().contains("scope=openid%20email%20profile"))
        << address.toEncoded().constData();
    EXPECT_TRUE(address.toEncoded().contains("redirect_uri=http://127.0.0.1:") ||
                address.toEncoded().contains("redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
    EXPECT_EQ(query.queryItemValue(u"code_challenge_method"_s, QUrl::FullyDecoded), u"S256"_s);
    EXPECT_EQ(query.queryItemValue(u"prompt"_s, QUrl::FullyDecoded), u"select_account"_s);
    const QString challenge = query.queryItemValue(u"code_challenge"_s, QUrl::FullyDecoded);
    const QString state = query.queryItemValue(u"state"_s, QUrl::FullyDecoded);
    // 32 bytes, the size of a SHA-256 digest, make 43 characters in unpadded Base64url, and the 16
    // bytes of the state make 22.
    EXPECT_EQ(challenge.size(), 43);
    EXPECT_TRUE(kBase64url.match(challenge).hasMatch()) << challenge.toStdString();
    EXPECT_EQ(state.size(), 22);
    EXPECT_TRUE(kBase64url.match(state).hasMatch()) << state.toStdString();

    // The page's icon, asked for by the browser on its own, is not the answer.
    const Page icon = get(stand.port(), "/favicon.ico");
    EXPECT_EQ(icon.status, 404);
    // An announced length of 0 and not -1: the refusal does carry the header, so a browser needn't
    // wait for a body.
    EXPECT_EQ(icon.contentLength, 0);
    EXPECT_TRUE(icon.body.isEmpty());
    EXPECT_TRUE(stand.loopback->waiting());

    // The items come in another order than a check for a fixed text would allow, with one the
    // sign-in has no use for. The code is escaped: decoded it reads 4/0Ab+c.
    const Page page =
        get(stand.port(), "/?state=" + state.toUtf8() + "&code=4%2F0Ab%2Bc&scope=email%20openid");
    EXPECT_EQ(page.status, 200);
    // The length is counted in bytes of the body that arrived. A header that was too large or too
    // small would leave a browser waiting or cut the page short.
    EXPECT_EQ(page.contentLength, page.body.size());
    EXPECT_TRUE(page.head.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.head.contains("Connection: close"));
    EXPECT_EQ(page.body,
              "<!doctype html><meta charset=utf-8><title>Ferrow</title><body "
              "style=\"background:#000;color:#fff;font:16px system-ui,sans-serif;padding:48px\">Signed "
              "in. You can close this tab and go back to Ferrow.</body>");
    EXPECT_FALSE(stand.loopback->waiting());

    ASSERT_TRUE(run.finish());
    // Asserted before the value is read, since dereferencing an empty optional is undefined. The
    // message then names the Stop that came instead.
    ASSERT_FALSE(run.error) << describe(stopOf(run.error));
    EXPECT_EQ(*run.value, u"google-id-token-1"_s);

    // The code is traded once, with the verifier behind the challenge and the same redirect.
    ASSERT_EQ(stand.google.requests().size(), 1);
    const HttpRequest trade = stand.google.requests().front();
    EXPECT_EQ(trade.method, "POST");
    EXPECT_EQ(trade.target, "/token");
    EXPECT_EQ(trade.headers.value("content-type"), "application/x-www-form-urlencoded");
    // Splitting at "&" is sound because an "&" inside a value would have been escaped. The order
    // of the six fields is part of what is checked.
    const QList<QByteArray> fields = trade.body.split('&');
    ASSERT_EQ(fields.size(), 6) << trade.body.constData();
    // The code was decoded when the redirect was read and is encoded again for the form. Left
    // decoded, its "+" would reach a form parser as a space.
    EXPECT_EQ(fields[0], "code=4%2F0Ab%2Bc");
    EXPECT_EQ(fields[1], "client_id=corner-client.apps.example");
    EXPECT_EQ(fields[2], "client_secret=corner-secret-1");
    EXPECT_EQ(QUrl::fromPercentEncoding(fields[3]), u"redirect_uri="_s + redirect);
    EXPECT_EQ(fields[4], "grant_type=authorization_code");
    ASSERT_TRUE(fields[5].startsWith("code_verifier="));
    // "code_verifier=" is 14 characters long, and what follows is the verifier itself.
    const QString verifier = QString::fromUtf8(fields[5].mid(14));
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_TRUE(kBase64url.match(verifier).hasMatch());
    // Ties the two ends together: the address carried the hash, the trade carries the text it was
    // made from, and hashing that text must give the hash again. This is the comparison a PKCE
    // token endpoint makes.
    EXPECT_EQ(GoogleLoopback::challenge(verifier), challenge);

    // The sign-in is over: a late redirect finds nothing listening.
    EXPECT_TRUE(refuses(stand.port()));
}

// Plays sequences of redirects to one sign-in. A request counts only if it carries the right state
// and also a code or an error; others get 404 and leave the sign-in waiting, so a stray request
// can't end it. If code and error come together, the code wins.
TEST(GoogleLoopback, BrowserAnswersEndTheSignInAsTheyShould)
{
    struct Case {
        const char* name;
        // Targets the browser asks for in turn, "<state>" standing for the sign-in's state.
        QList<QByteArray> targets;
        // Runs parallel to targets, one status for each. In these cases the last one is 200, the
        // request that ends the sign-in.
        QList<int> statuses;
        std::optional<Stop> stop; // none: signed in with the token endpoint's token
        QByteArray code;          // the code traded
    };
    // Exactly 40 characters, the length an error is cut to. The case that uses it adds 20 more
    // that start with "f", so a cut in the wrong place shows in the text.
    const QByteArray forty = "e123456789e123456789e123456789e123456789";
    // A bare "code" without a value counts as no code, and a bare "state" as a wrong one. In the
    // case with the malformed target, state and code would both be right, so it is the target's
    // form alone that gets it refused.
    const std::vector<Case> cases{
        {"wrong state then right state",
         {"/?state=not-the-state&code=stolen", "/?code=right-code&state=<state>"},
         {404, 200},
         std::nullopt,
         "right-code"},
        {"right state without code or error",
         {"/?state=<state>", "/?state=<state>&code", "/?state=<state>&code=c"},
         {404, 404, 200},
         std::nullopt,
         "c"},
        {"a state item without a value",
         {"/?state&code=x", "/?state=<state>&code=x"},
         {404, 200},
         std::nullopt,
         "x"},
        {"code and error together count as signed in",
         {"/?state=<state>&error=access_denied&code=both"},
         {200},
         std::nullopt,
         "both"},
        {"declined at Google", {"/?state=<state>&error=access_denied"}, {200}, Stop::cancelled(), {}},
        {"refused by an admin policy",
         {"/?state=<state>&error=admin_policy_enforced"},
         {200},
         Stop::refused(u"admin_policy_enforced"_s),
         {}},
        {"a 60-character error is cut to 40",
         {"/?error=" + forty + "f123456789f123456789&state=<state>"},
         {200},
         Stop::refused(QString::fromLatin1(forty)),
         {}},
        {"a target that is no URL",
         {"/ bad\x01target?state=<state>&code=x", "/?state=<state>&code=y"},
         {404, 200},
         std::nullopt,
         "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackStand stand;
        Started<QString> run(stand.loopback->run(stand.client));
        ASSERT_EQ(stand.opened.size(), 1);
        for (qsizetype i = 0; i < c.targets.size(); ++i) {
            QByteArray target = c.targets[i];
            // The state is new for each run, so it can be filled in only after the sign-in has
            // begun.
            target.replace("<state>", stand.state());
            const Page page = get(stand.port(), target);
            EXPECT_EQ(page.status, c.statuses[i]) << target.constData();
            EXPECT_EQ(page.contentLength, page.body.size());
            if (page.status == 200) {
                EXPECT_TRUE(
                    page.body.contains(c.stop ? "Not signed in. You can close this tab." : "Signed in."));
            }
            // Waiting holds after each target but the last: the refused ones leave the listener
            // up, the accepted one ends the wait.
            EXPECT_EQ(stand.loopback->waiting(), i + 1 < c.targets.size());
        }
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(describe(stopOf(run.error)), describe(c.stop));
        if (c.stop) {
            // A sign-in that was declined or refused has no code, so the token endpoint must not
            // have been asked at all.
            EXPECT_TRUE(stand.google.requests().isEmpty());
        } else {
            ASSERT_EQ(stand.google.requests().size(), 1);
            // The "&" after the code makes the comparison exact: without it, an expected "c" would
            // also accept a longer code that starts with c.
            EXPECT_TRUE(stand.google.requests().front().body.startsWith("code=" + c.code + "&"));
        }
    }
}

// The redirect succeeds in these cases and the trade is what fails. The Stop's text is "token"
// followed by the endpoint's error word, or by the status if there is none. A 5xx status means
// unreachable even when the body names an error, and so does an endpoint where nothing listens.
TEST(GoogleLoopback, TokenEndpointAnswersBecomeStops)
{
    struct Case {
        const char* name;
        std::optional<FakeCloud::Answer> answer; // none: nothing listens at the endpoint
        std::optional<Stop> stop;
    };
    // Only the endpoint's word is cut, to 40 characters, and not the whole text: "token " comes on
    // top of it. A 200 counts as success only with an id_token that isn't empty.
    const std::vector<Case> cases{
        {"invalid grant",
         FakeCloud::Answer{400, R"({"error":"invalid_grant","error_description":"Bad Request"})"},
         Stop::refused(u"token invalid_grant"_s)},
        {"400 not JSON", FakeCloud::Answer{400, "<html>bad</html>", {{"Content-Type", "text/html"}}},
         Stop::refused(u"token 400"_s)},
        {"200 with an empty id_token", FakeCloud::Answer{200, R"({"id_token":"","access_token":"a"})"},
         Stop::refused(u"token 200"_s)},
        {"200 with an error and no id_token", FakeCloud::Answer{200, R"({"error":"odd"})"},
         Stop::refused(u"token odd"_s)},
        {"a long error is cut",
         FakeCloud::Answer{401, R"({"error":"abcdefghijabcdefghijabcdefghijabcdefghijXYZ"})"},
         Stop::refused(u"token abcdefghijabcdefghijabcdefghijabcdefghij"_s)},
        {"502", FakeCloud::Answer{502, "Bad Gateway", {{"Content-Type", "text/plain"}}}, Stop::unreachable()},
        {"500 with an error member", FakeCloud::Answer{500, R"({"error":"internal"})"}, Stop::unreachable()},
        {"nothing listening", std::nullopt, Stop::unreachable()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackStand stand;
        if (c.answer)
            stand.answers.push_back(*c.answer);
        else
            stand.client.token = QUrl(deadAddress().toString() + u"/token"_s);
        Started<QString> run(stand.loopback->run(stand.client));
        // The browser's page doesn't depend on the trade: it gets 200 in all these cases, and the
        // failure shows in the run's error.
        EXPECT_EQ(get(stand.port(), "/?code=c&state=" + stand.state()).status, 200);
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(describe(stopOf(run.error)), describe(c.stop));
    }
}

TEST(GoogleLoopback, RequestLineInTwoPiecesIsReadWhole)
{
    LoopbackStand stand;
    Started<QString> run(stand.loopback->run(stand.client));
    const QByteArray request =
        "GET /?code=split-code&state=" + stand.state() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // The first 12 bytes are "GET /?code=s", so the cut falls inside the code. A listener that
    // took the first piece for the whole request would see the code "s" and no state.
    const Page page = send(stand.port(), {request.left(12), request.mid(12)});
    EXPECT_EQ(page.status, 200);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.value, u"google-id-token-1"_s);
    ASSERT_EQ(stand.google.requests().size(), 1);
    EXPECT_TRUE(stand.google.requests().front().body.startsWith("code=split-code&"));
}

TEST(GoogleLoopback, ConnectionsThatSayNothingOrTooMuchHoldNothingUp)
{
    LoopbackStand stand;
    Started<QString> run(stand.loopback->run(stand.client));

    // A connection that never sends a byte waits on its own.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, stand.port());
    ASSERT_TRUE(spinUntil([&] { return idle.state() == QAbstractSocket::ConnectedState; }));

    // 16 KiB without a line end is answered as it stands: no request line, no answer.
    const Page endless = send(stand.port(), {"GET /?code=x&state=" + stand.state() + QByteArray(20000, 'a')});
    EXPECT_EQ(endless.status, 404);
    // A request that ends without its line end is read as far as it came.
    QTcpSocket cut;
    cut.connectToHost(QHostAddress::LocalHost, stand.port());
    ASSERT_TRUE(spinUntil([&] { return cut.state() == QAbstractSocket::ConnectedState; }));
    cut.write("GET /?code=c&state=" + stand.state() + " HTTP/1.1");
    // disconnectFromHost() sends what is still buffered before it closes, so the listener gets the
    // whole text and then the end of the connection. This request completes the sign-in although
    // its sender never reads the page.
    cut.disconnectFromHost();

    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.value, u"google-id-token-1"_s);
    ASSERT_EQ(stand.google.requests().size(), 1);
    EXPECT_TRUE(stand.google.requests().front().body.startsWith("code=c&"));
    // The sign-in's end closes the connection that said nothing.
    EXPECT_TRUE(spinUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(GoogleLoopback, NewerSignInCancelsTheOlderAndClosesItsListener)
{
    LoopbackStand stand;
    Started<QString> first(stand.loopback->run(stand.client));
    // Port and state have to be copied now, because the helpers read the newest address and the
    // second run below adds another.
    const quint16 firstPort = stand.port();
    const QByteArray firstState = stand.state();

    Started<QString> second(stand.loopback->run(stand.client));
    ASSERT_EQ(stand.opened.size(), 2);
    // The older listener is already gone when the second run() has opened its address, so two
    // sign-ins never listen side by side.
    EXPECT_TRUE(refuses(firstPort));
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(describe(stopOf(first.error)), describe(Stop::cancelled()));
    EXPECT_TRUE(stand.loopback->waiting());
    EXPECT_NE(stand.state(), firstState);

    // The older state means nothing to the newer sign-in.
    EXPECT_EQ(get(stand.port(), "/?code=old&state=" + firstState).status, 404);
    EXPECT_EQ(get(stand.port(), "/?code=new&state=" + stand.state()).status, 200);
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.value, u"google-id-token-1"_s);
    EXPECT_EQ(stand.loopback->opened(), stand.opened.back());
}

TEST(GoogleLoopback, TimeLimitAndCancelEndTheWait)
{
    {
        SCOPED_TRACE("time limit");
        LoopbackStand stand;
        Started<QString> run(stand.loopback->run(stand.client));
        // The default limit is 300 seconds: at 299 the listener still accepts connections, and one
        // second more ends the wait and closes it.
        stand.clock.advance(299s);
        EXPECT_TRUE(stand.loopback->waiting());
        EXPECT_FALSE(refuses(stand.port()));
        stand.clock.advance(1s);
        EXPECT_FALSE(stand.loopback->waiting());
        EXPECT_TRUE(refuses(stand.port()));
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(describe(stopOf(run.error)), describe(Stop::timedOut()));
        // No sleeper is left on the clock, so the timer that ended the sign-in has been used up.
        // The cancel case below checks the same for a timer that never came due.
        EXPECT_EQ(stand.clock.sleepers(), 0u);
    }
    {
        SCOPED_TRACE("cancel");
        LoopbackStand stand;
        // With nothing in progress it changes nothing.
        stand.loopback->cancel();
        EXPECT_FALSE(stand.loopback->waiting());
        EXPECT_FALSE(stand.loopback->opened());
        Started<QString> run(stand.loopback->run(stand.client));
        stand.loopback->cancel();
        EXPECT_FALSE(stand.loopback->waiting());
        EXPECT_TRUE(refuses(stand.port()));
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(describe(stopOf(run.error)), describe(Stop::cancelled()));
        EXPECT_EQ(stand.clock.sleepers(), 0u);
        // The address stays known after the sign-in.
        EXPECT_EQ(stand.loopback->opened(), stand.opened.back());
    }
}

TEST(GoogleLoopback, NoSecureRandomNoSignIn)
{
    LoopbackStand stand;
    // The source reports failure by returning false. The sign-in must then stop before it opens an
    // address, since state and verifier could be guessed without randomness.
    stand.make([](std::span<std::byte>) { return false; });
    Started<QString> run(stand.loopback->run(stand.client));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(describe(stopOf(run.error)), describe(Stop::unreachable()));
    EXPECT_TRUE(stand.opened.isEmpty());
    EXPECT_FALSE(stand.loopback->waiting());
}

TEST(GoogleLoopback, RandomTextsAreUnpaddedBase64url)
{
    // Bytes that give "+", "/" and "=" in standard Base64.
    const auto source = [](std::span<std::byte> bytes) {
        // Repeats the bytes FB FC FD FE FF. The first three are, in groups of six bits, 62, 63, 51
        // and 61, which is "+/z9" in standard Base64 and "-_z9" in the URL alphabet.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(0xFB + int(i % 5));
        return true;
    };
    const auto text32 = GoogleLoopback::random(32, source);
    const auto text16 = GoogleLoopback::random(16, source);
    ASSERT_TRUE(text32 && text16);
    // 32 bytes would take 44 characters with one "=" at the end, and 16 bytes 24 with two. Without
    // padding that leaves 43 and 22.
    EXPECT_EQ(text32->size(), 43);
    EXPECT_EQ(text16->size(), 22);
    EXPECT_TRUE(kBase64url.match(*text32).hasMatch()) << text32->toStdString();
    // Makes sure that the bytes did reach the two characters in which the alphabets differ;
    // without them the pattern above would prove little.
    EXPECT_TRUE(text32->contains(u'-') || text32->contains(u'_'));
    // RFC 7636's own example.
    EXPECT_EQ(GoogleLoopback::challenge(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
              u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
}

// Accepts only an object named "installed" with an id and a secret that are texts, the id not
// empty. Unknown members beside them do no harm. Anything else gives no client, and absent bytes
// are treated like unreadable ones.
TEST(CornerClient, ReadsOnlyADesktopClientFile)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;
        bool read;
    };
    const std::vector<Case> cases{
        {"desktop client",
         R"({"installed":{"client_id":"id-1.apps","client_secret":"s-1","project_id":"p","redirect_uris":["http://localhost"]}})",
         true},
        {"no bytes", std::nullopt, false},
        {"not JSON", "{installed", false},
        {"top level array", R"([{"installed":{"client_id":"a","client_secret":"b"}}])", false},
        {"web client only", R"({"web":{"client_id":"a","client_secret":"b"}})", false},
        {"installed not an object", R"({"installed":"a"})", false},
        {"empty client id", R"({"installed":{"client_id":"","client_secret":"b"}})", false},
        {"secret not a text", R"({"installed":{"client_id":"a","client_secret":7}})", false},
        {"no secret", R"({"installed":{"client_id":"a"}})", false},
    };
    for (const Case& c : cases) {
        const auto client = CornerClient::read(c.bytes);
        EXPECT_EQ(client.has_value(), c.read) << c.name;
        if (client) {
            EXPECT_EQ(client->id, u"id-1.apps"_s);
            EXPECT_EQ(client->secret, u"s-1"_s);
            // The JSON of the accepted case names neither endpoint, so both addresses come from
            // the code and not from the input.
            EXPECT_EQ(client->authorize, QUrl(u"https://accounts.google.com/o/oauth2/v2/auth"_s));
            EXPECT_EQ(client->token, QUrl(u"https://oauth2.googleapis.com/token"_s));
        }
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder without the file gives no client, the same result as bytes that can't be used.
    EXPECT_FALSE(CornerClient::fromFolder(folder.path()));
    QFile file(QDir(folder.path()).filePath(u"google.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"installed":{"client_id":"id-1.apps","client_secret":"s-1"}})");
    // Closing writes out what QFile still buffers. If the file stayed open, fromFolder() could
    // read it empty or incomplete.
    file.close();
    EXPECT_EQ(CornerClient::fromFolder(folder.path()),
              (CornerClient{u"id-1.apps"_s, u"s-1"_s, CornerClient::googleAuthorize(),
                            CornerClient::googleToken()}));
}
