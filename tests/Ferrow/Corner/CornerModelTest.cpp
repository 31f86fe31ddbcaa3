// The account corner's model over the real loopback sign-in and the real Google-linked session,
// with Google's token endpoint and the cloud project played on 127.0.0.1 and the browser played by
// the test: restore at launch, each way a sign-in ends, sign-out, and the picture and its file.

#include "Ferrow/Corner/CornerModel.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = CornerModel::Phase::Kind;
using Route = FakeCloud::Route;

namespace {

// The token decides who signs in: the fake token endpoint hands one of these out as the
// `id_token`, and FakeCloud knows an account under each. Both are also watched as secrets, so
// neither may turn up in the journal.
const QString kAdaToken = u"google-id-token-ada"_s;
const QString kBobToken = u"google-id-token-bob"_s;
const QString kAdaPicture = u"https://lh3.googleusercontent.com/a/ada"_s;
const QString kBobPicture = u"https://lh3.googleusercontent.com/a/bob"_s;

// One solid colour in a lossless format, so a test can tell from a single pixel whose picture it
// is looking at. The buffer has to be open for writing before `save`, which writes into it.
QByteArray pngOf(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The picture download, answered by the test: at once, or held until `release`.
class ScriptedFetcher final : public AccountPictureFetcher {
public:
    // The cancel token is ignored on purpose of the script: a fetch once begun still delivers its
    // answer after a sign-out, which is how the tests get a picture that arrives too late.
    QCoro::Task<std::optional<QByteArray>> fetch(QString address, CancelToken) override
    {
        // Noted before the wait, so a test can see that a download is under way while it is still
        // held.
        asked.append(address);
        // Read once, on entry. Clearing `held` later lets later fetches through but leaves one
        // that already waits at the gate until `release`.
        if (held) {
            auto waiting = gate.wait();
            co_await std::move(waiting);
        }
        // An address without an entry gives an empty optional, that is, a download that brought
        // nothing.
        co_return answers.value(address);
    }
    void release() { gate.set(); }

    QStringList asked;
    QHash<QString, std::optional<QByteArray>> answers;
    bool held = false;
    AsyncEvent gate;
};

// Plays the browser coming back to the loopback with `target` ("<state>" stands for the sign-in's
// state); gives the status of the page it got.
int browserReturns(const QUrl& opened, QByteArray target)
{
    // The port and the state are taken from the address the sign-in opened, as a real browser
    // would meet them. `FullyDecoded` matters because the redirect address is percent-encoded
    // inside the query and would not parse as a URL otherwise.
    const QUrlQuery query(opened);
    const quint16 port = quint16(QUrl(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded)).port());
    target.replace("<state>", query.queryItemValue(u"state"_s, QUrl::FullyDecoded).toUtf8());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Without a connection the answer is 0, which is no HTTP status, so a caller comparing with
    // 200 fails.
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return 0;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // Reads until the other side closes the connection, since the reply's length is not parsed.
    spinUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    reply += socket.readAll();
    // The status is the second word of the reply: "HTTP/1.1 200 OK" gives 200. An empty reply has
    // no second word and gives 0.
    return reply.split(' ').value(1).toInt();
}

// Everything one test needs, with the servers, store, clock and fetcher outliving each model.
// Tests adjust `client`, `config`, the store or the picture file first and then call `launch`,
// which builds the session, loopback and model from them.
struct CornerRig {
    CornerRig()
    {
        // `expectNoSecrets` asks FakeCloud for its secrets, so what is registered here is what it
        // looks for in the journal.
        for (const QString& secret : {kAdaToken, kBobToken, u"corner-secret"_s, u"code-1"_s})
            FakeCloud::watchSecret(secret);
        cloud.addGoogleAccount(kAdaToken, QJsonObject{{u"email"_s, u"ada@example.com"_s},
                                                      {u"displayName"_s, u"Ada Lovelace"_s},
                                                      {u"photoUrl"_s, kAdaPicture}});
        cloud.addGoogleAccount(kBobToken, QJsonObject{{u"email"_s, u"bob@example.com"_s},
                                                      {u"displayName"_s, u"Bob"_s},
                                                      {u"photoUrl"_s, kBobPicture}});
        // `googleAnswer` and `nextToken` are read when a request comes in, so a test may set them
        // after the launch. A set `googleAnswer` is not used up: it answers each later request
        // too.
        google.setHandler([this](const HttpRequest&, HttpResponder& responder) {
            if (googleAnswer) {
                responder.reply(googleAnswer->status, googleAnswer->body, googleAnswer->headers);
                return;
            }
            // The two raw strings close around the token, giving for example
            // {"id_token":"google-id-token-ada"}.
            responder.reply(200, R"({"id_token":")" + nextToken.toUtf8() + R"("})");
        });
        // The sign-in page's address is only recorded, not visited, so it can be a made-up host.
        // The token address is really called and therefore points at the local server.
        client = CornerClient{u"corner-client.apps.example"_s, u"corner-secret"_s,
                              QUrl(u"https://accounts.example.test/o/oauth2/v2/auth"_s),
                              QUrl(google.baseUrl().toString() + u"/token"_s)};
        // Larger than the thumbnail and not square, so the tests can see both the scaling and the
        // kept proportions: 300 by 200 becomes 128 by 85.
        fetcher->answers.insert(kAdaPicture, pngOf(300, 200, Qt::red));
        fetcher->answers.insert(kBobPicture, pngOf(64, 64, Qt::blue));
        // A copy, so a test can point `identityURL` elsewhere before the launch without touching
        // the fake cloud.
        config = cloud.config();
    }

    // A launch: the model over the same store and picture file as every earlier one.
    CornerModel& launch()
    {
        // The old model goes before its session and loopback are replaced. Any reference an
        // earlier `launch` returned dangles from here on, so copy out what is needed later.
        model.reset();
        session = std::make_shared<CornerSession>(config, wire, store, clock);
        // Opening the browser means adding the address to `opened`; the test then plays the
        // browser with `browserReturns`. The time limit is the model's own, so the timeout test
        // measures the real one.
        loopback = std::make_shared<GoogleLoopback>(
            wire, clock, [this](const QUrl& url) { opened.append(url); },
            GoogleLoopback::Options{CornerModel::loopbackLimit, countingRandom()});
        CornerModel::Parts parts;
        parts.store = store;
        parts.session = session;
        parts.loopback = loopback;
        // Copied at this point, so a change to the rig's `client` counts from the next launch.
        parts.client = client;
        parts.pictureFile = pictureFile();
        parts.fetcher = fetcher;
        model = std::make_unique<CornerModel>(std::move(parts));
        // The restore runs on after the constructor, so this waits for it to end; callers then see
        // the settled phase. A picture download may still be going on.
        spinUntil([this] { return !model->restoring(); });
        return *model;
    }

    // The two folders do not exist in a fresh temporary directory, so the model has to create them
    // before it can keep a picture.
    QString pictureFile() const { return dir.filePath(u"Ferrow/Corner/picture.png"_s); }

    // Starts a sign-in and lets the browser come back with a code for the Google account `token`.
    void signInAs(const QString& token)
    {
        // Set before the browser returns, because the token request that follows picks it up.
        nextToken = token;
        model->signIn();
        // A failed ASSERT leaves this helper but not the calling test, so callers check the phase
        // themselves afterwards.
        ASSERT_EQ(model->phase().kind, Kind::waiting);
        ASSERT_EQ(browserReturns(opened.back(), "/?state=<state>&code=code-1"), 200);
        // Waits for any ending, good or bad. The page's 200 above says only that the loopback took
        // the code, not that the exchange succeeded.
        spinUntil([this] { return model->phase().kind != Kind::waiting; });
    }

    // The first field of each corner event, in the order written. An event without fields gives an
    // empty word instead of being skipped, so it still shows up in the comparisons and counts.
    QStringList words()
    {
        QStringList out;
        for (const JournalEvent& event : journal.named(u"account.corner"_s))
            out.append(event.fields.isEmpty() ? QString() : event.fields.front().value.text());
        return out;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    JournalCapture journal;
    QTemporaryDir dir;
    FakeCloud cloud;
    LoopbackHttp google;
    std::optional<FakeCloud::Answer> googleAnswer;
    QString nextToken = kAdaToken;
    // Time moves only when a test advances it, so a sign-in does not time out because the test
    // runs slowly.
    ManualClock clock;
    std::shared_ptr<NetworkWire> wire = std::make_shared<NetworkWire>();
    std::shared_ptr<MemoryCornerStore> store = std::make_shared<MemoryCornerStore>();
    // Shared by all launches of a rig, so `asked` adds up over them and shows whether a later
    // launch downloaded again.
    std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>();
    CornerClient client;
    WebControlConfig config;
    QList<QUrl> opened;
    std::shared_ptr<CornerSession> session;
    std::shared_ptr<GoogleLoopback> loopback;
    // Declared last and so destroyed first, while the clock, the servers and the `opened` list it
    // works with still exist.
    std::unique_ptr<CornerModel> model;
};

CornerIdentity identity(const QString& name, const QString& email, std::optional<QString> picture)
{
    return CornerIdentity{u"uid-"_s + email, u"refresh-"_s + email, email, name, std::move(picture)};
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    // A missing file gives 0, which matches neither of the modes the tests expect.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 0777;
}

// Lets work handed to the worker threads (the thumbnail step) end and its answer arrive.
void settle()
{
    // The pool has to be idle first, since a result is posted only once its work is done. The two
    // rounds of events then deliver that result and whatever its delivery posted in turn.
    spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// What must never be written: the tokens and codes of a sign-in, and the markers of token fields.
void expectNoSecrets(JournalCapture& journal)
{
    QStringList words{u"auth="_s, u"refresh_token"_s, u"id_token"_s};
    words += FakeCloud::everySecret();
    for (const JournalCapture::Seen& seen : journal.all()) {
        // Fields are added as " key=value", so the markers catch a field by its key as well as a
        // secret inside a value or the message: a field named `id_token` matches whatever it
        // holds.
        QString line = seen.event.full();
        for (const auto& field : seen.event.fields)
            line += u' ' + field.key + u'=' + field.value.text();
        for (const QString& word : std::as_const(words))
            EXPECT_FALSE(line.contains(word)) << line.toStdString();
    }
}

} // namespace

// Checks the mapping alone, without a rig: `endingOf` turns the error that ended a sign-in into
// the sentence for the user and the word for the journal.
TEST(CornerModel, EachWayASignInEndsHasItsSentenceAndWord)
{
    using Stop = GoogleLoopback::Stop;
    struct Case {
        const char* name;
        // Held as a pointer so that errors of unrelated types fit one table and reach `endingOf`
        // as they would from a catch.
        std::exception_ptr error;
        std::optional<QString> problem;
        QString word;
    };
    const QString noConnection = u"Not signed in: no connection"_s;
    const QString saidNo = u"Not signed in: Google said no"_s;
    // Both cancellations carry a word but no sentence, since the user asked for them. An
    // unreachable loopback or identity service reads the same, and an error of an unknown type
    // counts as a refusal.
    const std::vector<Case> cases{
        {"cancelled at the loopback", std::make_exception_ptr(Stop::cancelled()), std::nullopt,
         u"cancelled"_s},
        {"the browser took too long", std::make_exception_ptr(Stop::timedOut()),
         u"Not signed in: the browser took too long"_s, u"timeout"_s},
        {"no listener or token endpoint", std::make_exception_ptr(Stop::unreachable()), noConnection,
         u"unreachable"_s},
        {"Google refused", std::make_exception_ptr(Stop::refused(u"admin_policy_enforced"_s)), saidNo,
         u"refused"_s},
        {"identity service unreachable", std::make_exception_ptr(WebAuthFailure::unreachable()), noConnection,
         u"unreachable"_s},
        {"identity service refused", std::make_exception_ptr(WebAuthFailure::other(u"HTTP 400"_s)), saidNo,
         u"refused"_s},
        {"identity signed out", std::make_exception_ptr(WebAuthFailure::signedOut()), saidNo, u"refused"_s},
        {"a cancelled request", std::make_exception_ptr(CancellationError()), std::nullopt, u"cancelled"_s},
        {"anything else", std::make_exception_ptr(std::runtime_error("odd")), saidNo, u"refused"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CornerModel::Ending ending = CornerModel::endingOf(c.error);
        EXPECT_EQ(ending.problem, c.problem);
        EXPECT_EQ(ending.word, c.word);
    }
}

// Each case gets a fresh rig, prepares the store and the picture file as an earlier run would have
// left them, launches once and compares what shows.
TEST(CornerModel, LaunchRestoresTheKeptAccountAndItsPicture)
{
    struct Case {
        const char* name;
        std::optional<CornerIdentity> kept;
        // The picture file's bytes before the launch; none: no file.
        std::optional<QByteArray> file;
        bool storeAnswers = true;
        Kind phase;
        bool pictureShown;
        // The exact list of addresses asked for, so a needless or repeated download fails the case
        // as well as a missing one.
        QStringList downloads;
        AvatarSpec::Kind avatar;
    };
    const CornerIdentity ada = identity(u"Ada Lovelace"_s, u"ada@example.com"_s, kAdaPicture);
    // An address has to begin with lower-case "https" to be downloaded; for the others the avatar
    // falls back to the initial. With nothing kept, a leftover picture file is not shown either.
    const std::vector<Case> cases{
        {"kept with a readable picture: no download",
         ada,
         pngOf(40, 40, Qt::green),
         true,
         Kind::signedIn,
         true,
         {},
         AvatarSpec::Kind::picture},
        {"kept without a picture file: downloaded",
         ada,
         std::nullopt,
         true,
         Kind::signedIn,
         true,
         {kAdaPicture},
         AvatarSpec::Kind::picture},
        {"kept with a file that is no image: downloaded",
         ada,
         QByteArray("not a picture"),
         true,
         Kind::signedIn,
         true,
         {kAdaPicture},
         AvatarSpec::Kind::picture},
        {"a plain-HTTP picture address: no download, the initial",
         identity(u"Ada"_s, u"ada@example.com"_s, u"http://lh3.googleusercontent.com/a/ada"_s),
         std::nullopt,
         true,
         Kind::signedIn,
         false,
         {},
         AvatarSpec::Kind::initial},
        {"a picture address without a scheme: no download",
         identity(u"Ada"_s, u"ada@example.com"_s, u"lh3.googleusercontent.com/a/ada"_s),
         std::nullopt,
         true,
         Kind::signedIn,
         false,
         {},
         AvatarSpec::Kind::initial},
        {"an upper-case scheme is not https",
         identity(u"Ada"_s, u"ada@example.com"_s, u"HTTPS://lh3.googleusercontent.com/a/ada"_s),
         std::nullopt,
         true,
         Kind::signedIn,
         false,
         {},
         AvatarSpec::Kind::initial},
        {"no picture address",
         identity(u"Ada"_s, u"ada@example.com"_s, std::nullopt),
         std::nullopt,
         true,
         Kind::signedIn,
         false,
         {},
         AvatarSpec::Kind::initial},
        {"nothing kept",
         std::nullopt,
         pngOf(40, 40, Qt::green),
         true,
         Kind::signedOut,
         false,
         {},
         AvatarSpec::Kind::unknown},
        {"a store that cannot answer",
         ada,
         std::nullopt,
         false,
         Kind::signedOut,
         false,
         {},
         AvatarSpec::Kind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerRig rig;
        if (c.kept)
            runTask(rig.store->save(*c.kept));
        // Comes after the save, so the silent store does hold an account and the signed-out result
        // is due to the failed read, not to an empty store.
        rig.store->setAvailable(c.storeAnswers);
        if (c.file) {
            // The test makes the folder here with ordinary permissions, which is why the folder's
            // mode is checked further down only in cases without a prepared file.
            QDir().mkpath(QFileInfo(rig.pictureFile()).absolutePath());
            QFile file(rig.pictureFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        CornerModel& model = rig.launch();
        EXPECT_EQ(model.phase().kind, c.phase);
        if (c.phase == Kind::signedIn) {
            EXPECT_EQ(model.phase().identity, c.kept);
        }
        // A download goes on after the restore has ended, so it needs a wait. A picture read from
        // the file gets none: it has to be there as soon as `launch` returns.
        if (!c.downloads.isEmpty())
            spinUntil([&] { return model.picture() != nullptr; });
        EXPECT_EQ(model.picture() != nullptr, c.pictureShown);
        EXPECT_EQ(rig.fetcher->asked, c.downloads);
        EXPECT_EQ(model.avatar().kind, c.avatar);
        EXPECT_EQ(model.problem(), std::nullopt);
        // Nothing is asked of the cloud at launch, and nothing is journalled.
        EXPECT_EQ(rig.cloud.requests(Route::token).size() + rig.cloud.requests(Route::idpSignIn).size(), 0);
        EXPECT_TRUE(rig.words().isEmpty());
        if (!c.downloads.isEmpty()) {
            // The thumbnail is what is kept, in a private file in a private folder.
            const QImage kept(rig.pictureFile());
            // The longer side is brought to 128 and the other follows: 200 * 128 / 300 is 85.3, so
            // 85.
            EXPECT_EQ(kept.size(), QSize(128, 85));
            EXPECT_EQ(modeOf(rig.pictureFile()), 0600u);
            if (!c.file) {
                EXPECT_EQ(modeOf(QFileInfo(rig.pictureFile()).absolutePath()), 0700u);
            }
            EXPECT_EQ(model.picture()->size(), QSize(128, 85));
        }
    }
}

TEST(CornerModel, ASignInThroughTheBrowserSignsInKeepsTheAccountAndFetchesThePicture)
{
    CornerRig rig;
    CornerModel& model = rig.launch();
    EXPECT_TRUE(model.canSignIn());
    ASSERT_EQ(model.phase().kind, Kind::signedOut);
    rig.signInAs(kAdaToken);
    ASSERT_EQ(model.phase().kind, Kind::signedIn);
    // A copy, because the second launch below destroys the model that holds the original.
    const CornerIdentity ada = *model.phase().identity;
    EXPECT_EQ(ada.email, u"ada@example.com"_s);
    EXPECT_EQ(ada.name, u"Ada Lovelace"_s);
    EXPECT_EQ(rig.store->current(), ada);
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(rig.words(), QStringList{u"in"_s});
    // The phase turns to signed in before the picture is there, so the file is waited for
    // separately.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(rig.pictureFile()); }));
    EXPECT_EQ(rig.fetcher->asked, QStringList{kAdaPicture});
    EXPECT_EQ(model.avatar().kind, AvatarSpec::Kind::picture);

    // The next launch shows the same account and its kept picture without asking anyone.
    CornerModel& again = rig.launch();
    EXPECT_EQ(again.phase(), CornerModel::Phase::signedIn(ada));
    EXPECT_NE(again.picture(), nullptr);
    // Still the one address from the first launch: the list spans both, so a second download would
    // have added an entry.
    EXPECT_EQ(rig.fetcher->asked, QStringList{kAdaPicture});
    expectNoSecrets(rig.journal);
}

// Runs each ending through the whole chain, where the first test checked only the mapping.
// `before` changes what the launch copies; `act` does what happens once the model waits for the
// browser.
TEST(CornerModel, AFailedOrStoppedSignInEndsSignedOutWithItsSentence)
{
    struct Case {
        const char* name;
        // What happens once the browser was opened.
        std::function<void(CornerRig&)> act;
        std::optional<QString> problem;
        QString word;
        // Set up before the launch.
        std::function<void(CornerRig&)> before = {};
    };
    const std::vector<Case> cases{
        {"cancelled while waiting", [](CornerRig& rig) { rig.model->loopback()->cancel(); }, std::nullopt,
         u"cancelled"_s},
        {"no answer from the browser within 300 s",
         [](CornerRig& rig) {
             // One second short of the limit the sign-in must still wait; the next second reaches
             // 300 and ends it.
             rig.clock.advance(299s);
             EXPECT_EQ(rig.model->phase().kind, Kind::waiting);
             rig.clock.advance(1s);
         },
         u"Not signed in: the browser took too long"_s, u"timeout"_s},
        {"declined at Google",
         [](CornerRig& rig) { browserReturns(rig.opened.back(), "/?state=<state>&error=access_denied"); },
         std::nullopt, u"cancelled"_s},
        {"another error in the redirect",
         [](CornerRig& rig) { browserReturns(rig.opened.back(), "/?state=<state>&error=server_error"); },
         u"Not signed in: Google said no"_s, u"refused"_s},
        {"Google's token endpoint refuses the code",
         [](CornerRig& rig) {
             // Early enough although the model is already running, because the fake endpoint looks
             // at `googleAnswer` when the code arrives.
             rig.googleAnswer = FakeCloud::Answer{400, R"({"error":"invalid_grant"})"};
             browserReturns(rig.opened.back(), "/?state=<state>&code=code-1");
         },
         u"Not signed in: Google said no"_s, u"refused"_s},
        {"Google's token endpoint unreachable",
         [](CornerRig& rig) { browserReturns(rig.opened.back(), "/?state=<state>&code=code-1"); },
         u"Not signed in: no connection"_s, u"unreachable"_s,
         [](CornerRig& rig) { rig.client.token = QUrl(deadAddress().toString() + u"/token"_s); }},
        {"the identity service unreachable",
         [](CornerRig& rig) { browserReturns(rig.opened.back(), "/?state=<state>&code=code-1"); },
         u"Not signed in: no connection"_s, u"unreachable"_s,
         [](CornerRig& rig) { rig.config.identityURL = deadAddress(); }},
        {"the identity service refuses the Google token",
         [](CornerRig& rig) {
             // Google's side succeeds here and hands out a token; the refusal comes one step
             // later, from the identity service.
             rig.cloud.answerNext(Route::idpSignIn,
                                  {400, R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE"}})"});
             browserReturns(rig.opened.back(), "/?state=<state>&code=code-1");
         },
         u"Not signed in: Google said no"_s, u"refused"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerRig rig;
        if (c.before)
            c.before(rig);
        CornerModel& model = rig.launch();
        model.signIn();
        ASSERT_EQ(model.phase().kind, Kind::waiting);
        // The address is recorded during `signIn` itself, so `act` can use `opened.back()` without
        // a wait.
        ASSERT_EQ(rig.opened.size(), 1);
        c.act(rig);
        ASSERT_TRUE(spinUntil([&] { return model.phase().kind != Kind::waiting; }));
        EXPECT_EQ(model.phase().kind, Kind::signedOut);
        EXPECT_EQ(model.problem(), c.problem);
        // Exactly one word per attempt, so an ending that is journalled twice fails too.
        EXPECT_EQ(rig.words(), QStringList{c.word});
        EXPECT_EQ(rig.store->current(), std::nullopt);
        EXPECT_TRUE(rig.fetcher->asked.isEmpty());

        // The next attempt starts clean: the sentence goes while the browser is open again.
        model.signIn();
        EXPECT_EQ(model.problem(), std::nullopt);
        EXPECT_EQ(model.phase().kind, Kind::waiting);
        expectNoSecrets(rig.journal);
    }
}

TEST(CornerModel, SignOutForgetsTheAccountItsPictureAndItsFile)
{
    CornerRig rig;
    CornerModel& model = rig.launch();
    rig.signInAs(kAdaToken);
    // Without this wait the sign-out could come before the picture was written, and the file check
    // below would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(rig.pictureFile()); }));
    int changes = 0;
    QObject::connect(&model, &CornerModel::changed, [&] { ++changes; });
    model.signOut();
    // The phase, the picture and the file are checked without running events in between, so
    // `signOut` has to clear them before it returns. The store may follow later and is waited for.
    EXPECT_EQ(model.phase().kind, Kind::signedOut);
    EXPECT_EQ(model.picture(), nullptr);
    EXPECT_EQ(model.avatar().kind, AvatarSpec::Kind::unknown);
    EXPECT_FALSE(QFileInfo::exists(rig.pictureFile()));
    ASSERT_TRUE(spinUntil([&] { return !rig.store->current(); }));
    EXPECT_EQ(rig.words(), (QStringList{u"in"_s, u"out"_s}));
    EXPECT_GT(changes, 0);

    // A second sign-out changes nothing an observer sees.
    const int before = changes;
    model.signOut();
    EXPECT_EQ(changes, before);

    // A new model over the same store shows that the account is really gone, not just hidden. It
    // also destroys the model that `model` refers to.
    EXPECT_EQ(rig.launch().phase().kind, Kind::signedOut);
    expectNoSecrets(rig.journal);
}

TEST(CornerModel, SigningOutWhileTheBrowserIsOpenEndsTheWaitWithoutASentence)
{
    CornerRig rig;
    CornerModel& model = rig.launch();
    model.signIn();
    ASSERT_TRUE(rig.loopback->waiting());
    model.signOut();
    // The sign-out is journalled at once, while the stopped wait reports its end later; hence two
    // words, "out" before "cancelled".
    spinUntil([&] { return rig.words().size() == 2; });
    EXPECT_FALSE(rig.loopback->waiting());
    EXPECT_EQ(model.phase().kind, Kind::signedOut);
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(rig.words(), (QStringList{u"out"_s, u"cancelled"_s}));
}

TEST(CornerModel, ASignOutDuringTheIdentityExchangeWinsOverItsAnswer)
{
    CornerRig rig;
    CornerModel& model = rig.launch();
    // Keeps the identity service's answer back, which opens the gap between the accepted Google
    // token and the finished sign-in that this test needs.
    rig.cloud.hold(Route::idpSignIn);
    model.signIn();
    ASSERT_EQ(browserReturns(rig.opened.back(), "/?state=<state>&code=code-1"), 200);
    // Makes sure the request has reached the service. A sign-out before that would test the
    // cancelled wait for the browser instead.
    ASSERT_TRUE(spinUntil([&] { return rig.cloud.heldCount(Route::idpSignIn) == 1; }));
    model.signOut();
    // The successful answer is let go only after the sign-out, so a model that simply followed it
    // would end signed in.
    rig.cloud.release(Route::idpSignIn);
    ASSERT_TRUE(spinUntil([&] { return rig.words().size() == 2; }));
    // Not signed in after all, and no sentence for what the user asked for.
    EXPECT_EQ(model.phase().kind, Kind::signedOut);
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(rig.words(), (QStringList{u"out"_s, u"cancelled"_s}));
    // Gives the store up to 200 ms to become empty; the check after it decides.
    spinUntil([&] { return !rig.store->current(); }, 200ms);
    EXPECT_EQ(rig.store->current(), std::nullopt);
    EXPECT_TRUE(rig.fetcher->asked.isEmpty());
}

TEST(CornerModel, ANewSignInReplacesTheOneWaiting)
{
    CornerRig rig;
    CornerModel& model = rig.launch();
    model.signIn();
    // No sign-out in between: the second call itself has to end the first wait and open the
    // browser again.
    model.signIn();
    ASSERT_EQ(rig.opened.size(), 2);
    // The first wait ended as replaced; the corner still waits for the second.
    spinUntil([&] { return !rig.words().isEmpty(); });
    EXPECT_EQ(rig.words(), QStringList{u"cancelled"_s});
    EXPECT_EQ(model.phase().kind, Kind::waiting);
    // `opened.back()` is the second address, so the browser returns with the state and port of the
    // sign-in that is still waiting.
    ASSERT_EQ(browserReturns(rig.opened.back(), "/?state=<state>&code=code-1"), 200);
    ASSERT_TRUE(spinUntil([&] { return model.phase().isSignedIn(); }));
    EXPECT_EQ(rig.words(), (QStringList{u"cancelled"_s, u"in"_s}));
}

// The colours tell the accounts apart: red is Ada's picture, blue is Bob's. Both the picture shown
// and the file are checked, since a late answer could spoil either.
TEST(CornerModel, APictureThatArrivesLateIsKeptOnlyForTheSameAccount)
{
    struct Case {
        const char* name;
        // What happens while Ada's picture is on its way.
        std::function<void(CornerRig&)> meanwhile;
        // Whose picture shows at the end: none, or the colour of the one shown.
        std::optional<QRgb> shown;
    };
    const std::vector<Case> cases{
        {"nothing: it is shown and kept", [](CornerRig&) {}, qRgb(255, 0, 0)},
        {"signed out", [](CornerRig& rig) { rig.model->signOut(); }, std::nullopt},
        {"signed out and in as another account",
         [](CornerRig& rig) {
             rig.model->signOut();
             // Lets Bob's download through while Ada's, which began earlier, stays at the gate.
             rig.fetcher->held = false;
             rig.signInAs(kBobToken);
             // Bob's picture has to be in place before Ada's is released; if the late answer were
             // taken, it would turn the blue picture red.
             ASSERT_TRUE(spinUntil([&] { return rig.model->picture() != nullptr; }));
         },
         qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerRig rig;
        CornerModel& model = rig.launch();
        // Set before the sign-in, because the fetcher looks at it when the download begins.
        rig.fetcher->held = true;
        rig.signInAs(kAdaToken);
        ASSERT_TRUE(model.phase().isSignedIn());
        ASSERT_EQ(rig.fetcher->asked, QStringList{kAdaPicture});
        c.meanwhile(rig);
        rig.fetcher->release();
        // Waiting for a condition would not do here, as two of the cases expect that nothing
        // changes; all pending work is run to its end instead.
        settle();
        if (c.shown) {
            ASSERT_NE(model.picture(), nullptr);
            // Scaling a single colour leaves it as it was, so one corner pixel is enough.
            EXPECT_EQ(model.picture()->pixel(0, 0), *c.shown);
            ASSERT_TRUE(QFileInfo::exists(rig.pictureFile()));
            EXPECT_EQ(QImage(rig.pictureFile()).pixel(0, 0), *c.shown);
        } else {
            EXPECT_EQ(model.picture(), nullptr);
            EXPECT_FALSE(QFileInfo::exists(rig.pictureFile()));
        }
    }
}

// Uses the constructor that takes a ready identity and picture, so no session or store is
// involved.
TEST(CornerModel, TheAvatarFallsBackFromPictureToInitialToPerson)
{
    struct Case {
        const char* name;
        std::optional<CornerIdentity> shown;
        bool picture;
        AvatarSpec expected;
    };
    // The name is trimmed and its first letter made upper case: "  ada Lovelace" gives "A". The
    // address steps in for an empty name only; "--" is not empty, so it ends at the person symbol
    // even though the address would give "Z".
    const std::vector<Case> cases{
        {"signed out", std::nullopt, false, AvatarSpec{}},
        {"the name's initial", identity(u"  ada Lovelace"_s, u"zed@example.com"_s, std::nullopt), false,
         AvatarSpec::ofInitial(u"A"_s)},
        {"an empty name: the address's initial", identity(QString(), u"zed@example.com"_s, std::nullopt),
         false, AvatarSpec::ofInitial(u"Z"_s)},
        {"neither gives a letter", identity(QString(), u"__"_s, std::nullopt), false, AvatarSpec{}},
        {"a name without a letter does not fall back to the address",
         identity(u"--"_s, u"zed@example.com"_s, std::nullopt), false, AvatarSpec{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerModel model(c.shown, std::nullopt);
        EXPECT_EQ(model.avatar(), c.expected);
    }
    QImage face(8, 8, QImage::Format_ARGB32);
    face.fill(Qt::white);
    // A picture wins even when there is no identity to go with it.
    CornerModel withPicture(std::nullopt, face);
    EXPECT_EQ(withPicture.avatar().kind, AvatarSpec::Kind::picture);
}

TEST(CornerModel, ASampleCornerOffersNoSignInAndRunsNothing)
{
    {
        // In a scope of its own, so this capture is gone before the rig below starts another.
        JournalCapture journal;
        CornerModel sample(identity(u"Ada"_s, u"ada@example.com"_s, kAdaPicture), std::nullopt);
        EXPECT_FALSE(sample.canSignIn());
        EXPECT_TRUE(sample.phase().isSignedIn());
        EXPECT_EQ(sample.loopback(), nullptr);
        EXPECT_EQ(sample.session(), nullptr);
        EXPECT_EQ(sample.picture(), nullptr) << "a sample downloads nothing";
        CornerModel empty(std::nullopt, std::nullopt);
        empty.signIn();
        EXPECT_EQ(empty.phase().kind, Kind::signedOut);
        EXPECT_TRUE(journal.named(u"account.corner"_s).isEmpty());
    }

    // A build without the Google client file: the rest works, the sign-in is not offered.
    CornerRig rig;
    rig.store->setAvailable(true);
    // The client is left unset, and that alone must keep the sign-in back: a session and a
    // loopback are both there.
    CornerModel::Parts parts;
    parts.session = std::make_shared<CornerSession>(rig.config, rig.wire, rig.store, rig.clock);
    parts.loopback =
        std::make_shared<GoogleLoopback>(rig.wire, rig.clock, [&](const QUrl& u) { rig.opened.append(u); });
    CornerModel noClient(std::move(parts));
    EXPECT_FALSE(noClient.canSignIn());
    noClient.signIn();
    EXPECT_EQ(noClient.phase().kind, Kind::signedOut);
    // `signIn` has to stop before it reaches the loopback, which would have recorded an address
    // here.
    EXPECT_TRUE(rig.opened.isEmpty());
}

TEST(CornerModel, TheProductionCornerOffersOnlyWhatTheBuildHas)
{
    QTemporaryDir support;
    std::unique_ptr<CornerModel> live = CornerModel::live(support.path());
    // What is expected follows from the build's own configuration, so the test holds with and
    // without a cloud project or a Google client.
    const bool cloud = WebControlConfig::production().has_value();
    EXPECT_EQ(live->session() != nullptr, cloud);
    EXPECT_EQ(live->canSignIn(), cloud && CornerClient::resourceClient().has_value());
    EXPECT_NE(live->loopback(), nullptr);
    EXPECT_EQ(live->pictureFile(), support.filePath(u"Corner/picture.png"_s));
    // `signIn` is called only in a build without the cloud project, where it must do nothing; with
    // one it could start a real sign-in.
    if (!cloud) {
        // Nothing to sign in with: nothing is read, nothing is asked and nothing is shown.
        EXPECT_FALSE(live->restoring());
        EXPECT_EQ(live->phase().kind, Kind::signedOut);
        live->signIn();
        EXPECT_EQ(live->phase().kind, Kind::signedOut);
    }
    // The folder counts too: `pictureFile` names a path under "Corner", but creating the model
    // must not make that folder yet.
    EXPECT_TRUE(QDir(support.path()).isEmpty()) << "no file until a picture arrives";
}
