/*
 * Runs HttpsUpdateNetwork against a local TLS server to check which answers it accepts, which
 * redirects it follows and what it leaves on disk. A test scripts answers by path on the site,
 * calls text() or download(), and looks at the result, the failure and the server's request
 * counts. The counts matter as much as the failures, since they show that a refused request was
 * not sent. Timeouts hang on a manual clock, so they pass when a test moves it and not by waiting.
 * The test authority is shared by the suite; the server, clock and folder are new for each test.
 */
#include "RcloneKit/Updates/UpdateNetwork.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include "support/RunTask.h"
#include "support/TlsStandIn.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using FerrowTest::TlsStandIn;
using Case = UpdateFailure::Case;

namespace {

class UpdateNetworkTest : public ::testing::Test {
protected:
    // Must run before a fixture is built, because the site member dereferences the authority in
    // its initializer. GoogleTest calls this ahead of the first fixture of the suite.
    static void SetUpTestSuite() { authority = new FerrowTest::TestAuthority; }
    static void TearDownTestSuite()
    {
        delete authority;
        authority = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing certificate
        // shows up as this message and not as a string of odd TLS failures.
        ASSERT_TRUE(authority->isValid()) << "openssl could not make the test authority";
    }

    HttpsUpdateNetwork::Options options(qint64 textLimit = 1000, qint64 downloadLimit = 5000)
    {
        HttpsUpdateNetwork::Options o;
        o.textLimit = textLimit;
        o.downloadLimit = downloadLimit;
        o.allowedHosts = {u"localhost"_s};
        o.extraRoots = {authority->ca()};
        o.clock = clock;
        return o;
    }

    // The failure a call ends with, or none when it succeeds.
    template <typename T> static std::optional<UpdateFailure> failureOf(QCoro::Task<T> task)
    {
        // Only UpdateFailure is turned into a result. A CancellationError or another exception
        // goes on to the test and fails it, so it can't pass for an expected refusal.
        try {
            runTask(std::move(task));
        } catch (const UpdateFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // The marker keeps a file that can't be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Built anew for each test, so answers and request counts don't carry over.
    TlsStandIn site{*authority};
    QTemporaryDir dir;
};

} // namespace

TEST_F(UpdateNetworkTest, ReadsTextsOverHttpsOnlyAndOnlyA200)
{
    HttpsUpdateNetwork network(options());
    site.answer(u"/version.txt"_s, {.body = "rclone v1.68.2\n"});
    EXPECT_EQ(runTask(network.text(site.url(u"/version.txt"_s))), u"rclone v1.68.2\n"_s);
    // An empty body is a success with an empty text, not a failure.
    site.answer(u"/empty"_s, {.body = ""});
    EXPECT_EQ(runTask(network.text(site.url(u"/empty"_s))), QString());

    // Plain HTTP never goes on the wire, even to the same server.
    QUrl plain = site.url(u"/version.txt"_s);
    plain.setScheme(u"http"_s);
    // Comparing the count before and after shows that the refusal came before a request was sent,
    // not from the server's answer.
    const int before = site.requests();
    EXPECT_EQ(failureOf(network.text(plain)), UpdateFailure(Case::insecureRedirect));
    EXPECT_EQ(site.requests(), before);

    site.answer(u"/partial"_s, {.status = 206, .body = "rclone"});
    site.answer(u"/busy"_s, {.status = 503, .body = "later"});
    // In UTF-8 the byte E9 opens a three-byte sequence, and the 't' after it can't continue one,
    // so this body doesn't decode.
    site.answer(u"/latin1"_s, {.body = "rclone v1.68.2 \xe9t\xe9"});
    struct Row {
        QString path;
        UpdateFailure expected;
    };
    // The first three paths have no answer set and end as 404. Where the path has a version
    // folder, as in /v1.68.2/SHA256SUMS, the failure names that version as not published yet;
    // /version.missing has none and stays a plain site error. A 206 is refused although it is a
    // success code, since it carries part of a file.
    const Row rows[] = {
        {u"/v1.68.2/SHA256SUMS"_s, UpdateFailure::notPublishedYet(u"1.68.2"_s)},
        {u"/mirror/v1.70.0/rclone-v1.70.0-linux-amd64.zip"_s, UpdateFailure::notPublishedYet(u"1.70.0"_s)},
        {u"/version.missing"_s, UpdateFailure::siteError(404)},
        {u"/partial"_s, UpdateFailure::siteError(206)},
        {u"/busy"_s, UpdateFailure::siteError(503)},
        {u"/latin1"_s, UpdateFailure(Case::unreadableVersionFile)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(failureOf(network.text(site.url(row.path))), row.expected) << row.path.toStdString();
}

TEST_F(UpdateNetworkTest, FollowsRedirectsOnlyOverHttpsToAllowedHosts)
{
    HttpsUpdateNetwork network(options());
    site.answer(u"/here"_s, {.body = "arrived"});
    const auto redirect = [](const QUrl& to) {
        return TlsStandIn::Answer{.status = 302, .headers = {{"Location", to.toEncoded()}}};
    };
    site.answer(u"/same-host"_s, redirect(site.url(u"/here"_s)));
    // A Location with just a path has to be resolved against the address that was asked.
    site.answer(u"/relative"_s, {.status = 301, .headers = {{"Location", "/here"}}});
    site.answer(u"/other-host"_s, redirect(site.url(u"/here"_s, u"127.0.0.1"_s)));
    QUrl plain = site.url(u"/here"_s);
    plain.setScheme(u"http"_s);
    site.answer(u"/to-http"_s, redirect(plain));
    // Chains of ten and of eleven hops, each hop to a path of its own.
    for (int length : {10, 11}) {
        // Length 10 gives the paths /chain10/0 to /chain10/9, and the last one leads to /here: ten
        // redirects. Length 11 has one path more, so /chain11/10 holds the eleventh redirect.
        for (int hop = 0; hop < length; ++hop) {
            const QString next = hop + 1 == length ? u"/here"_s : u"/chain%1/%2"_s.arg(length).arg(hop + 1);
            site.answer(u"/chain%1/%2"_s.arg(length).arg(hop), redirect(site.url(next)));
        }
    }

    EXPECT_EQ(runTask(network.text(site.url(u"/same-host"_s))), u"arrived"_s);
    EXPECT_EQ(runTask(network.text(site.url(u"/relative"_s))), u"arrived"_s);
    // Both refused targets are /here on this same server, so following either of them would raise
    // this count.
    const int before = site.requests(u"/here"_s);
    EXPECT_EQ(failureOf(network.text(site.url(u"/other-host"_s))), UpdateFailure(Case::insecureRedirect));
    EXPECT_EQ(failureOf(network.text(site.url(u"/to-http"_s))), UpdateFailure(Case::insecureRedirect));
    EXPECT_EQ(site.requests(u"/here"_s), before);
    EXPECT_EQ(runTask(network.text(site.url(u"/chain10/0"_s))), u"arrived"_s);
    const int arrivals = site.requests(u"/here"_s);
    // The eleventh hop is not made.
    EXPECT_EQ(failureOf(network.text(site.url(u"/chain11/0"_s))), UpdateFailure(Case::insecureRedirect));
    // One request here shows that ten redirects were followed and that the refusal came at the
    // last one, not earlier.
    EXPECT_EQ(site.requests(u"/chain11/10"_s), 1);
    EXPECT_EQ(site.requests(u"/here"_s), arrivals);

    // The start address is not held to the host list; a redirect is.
    EXPECT_EQ(runTask(network.text(site.url(u"/here"_s, u"127.0.0.1"_s))), u"arrived"_s);
}

TEST(UpdateNetworkHosts, ARedirectTargetMustBeHttpsToAnAllowedHostOrItsSubdomain)
{
    const QStringList hosts{u"rclone.org"_s};
    struct Row {
        const char* url;
        bool allowed;
    };
    // The host may equal the listed name or end with it after a dot, in upper or lower case. So
    // evilrclone.org fails although it ends with the same letters, and rclone.org.evil.example
    // fails although it begins with them. Other schemes and an empty host are refused too.
    const Row rows[] = {
        {"https://rclone.org/x", true},
        {"https://downloads.rclone.org/v1.68.2/x.zip", true},
        {"https://DOWNLOADS.Rclone.ORG/x", true},
        {"https://evilrclone.org/x", false},
        {"https://rclone.org.evil.example/x", false},
        {"http://downloads.rclone.org/x", false},
        {"ftp://rclone.org/x", false},
        {"https:///x", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(HttpsUpdateNetwork::allowsRedirect(QUrl(QString::fromLatin1(row.url)), hosts), row.allowed)
            << row.url;
    // The list made for downloads.rclone.org holds the parent name, which by the rule above covers
    // its other subdomains as well.
    EXPECT_EQ(HttpsUpdateNetwork::forRcloneSite(QUrl(u"https://downloads.rclone.org/"_s)).allowedHosts,
              QStringList{u"rclone.org"_s});
}

TEST_F(UpdateNetworkTest, AServerWithoutATrustedCertificateIsRefused)
{
    // The client is set up as in the other tests, so the refusal comes from this server's
    // certificate. It is reported with the same case as a forbidden redirect.
    TlsStandIn stranger(*authority, /*trusted=*/false);
    stranger.answer(u"/version.txt"_s, {.body = "rclone v1.68.2\n"});
    HttpsUpdateNetwork network(options());
    EXPECT_EQ(failureOf(network.text(stranger.url(u"/version.txt"_s))),
              UpdateFailure(Case::insecureRedirect));
}

TEST_F(UpdateNetworkTest, LimitsAreCheckedWhileTheBytesArrive)
{
    HttpsUpdateNetwork network(options(/*textLimit=*/10, /*downloadLimit=*/100));
    // The limit itself is allowed: ten bytes pass and eleven fail. Without an announced length the
    // excess can be noticed only by counting what arrives.
    site.answer(u"/ten"_s, {.body = "0123456789"});
    site.answer(u"/eleven"_s, {.body = "0123456789a"});
    site.answer(u"/eleven-unannounced"_s, {.body = "0123456789a", .announceLength = false});
    EXPECT_EQ(runTask(network.text(site.url(u"/ten"_s))), u"0123456789"_s);
    EXPECT_EQ(failureOf(network.text(site.url(u"/eleven"_s))), UpdateFailure(Case::tooBig));
    EXPECT_EQ(failureOf(network.text(site.url(u"/eleven-unannounced"_s))), UpdateFailure(Case::tooBig));

    const QString target = dir.filePath(u"rclone.zip"_s);
    // Announced beyond the limit: stopped before the body is written out.
    site.answer(u"/announced"_s, {.body = QByteArray(50, 'x'), .announcedLength = 5000, .stallAfter = 50});
    // The server sends 50 bytes of the announced 5000 and then stalls. Waiting for the rest would
    // hang, as the manual clock isn't moved here, so the refusal must come from the announced
    // length, and no progress may have been reported by then.
    std::vector<qint64> seen;
    EXPECT_EQ(
        failureOf(network.download(site.url(u"/announced"_s), target,
                                   [&](qint64 written, std::optional<qint64>) { seen.push_back(written); })),
        UpdateFailure(Case::tooBig));
    EXPECT_TRUE(seen.empty());
    // 101 bytes against a limit of 100, with no length to warn of it. The file is already being
    // received when the limit is crossed, so the part file has to be cleaned up as well.
    site.answer(u"/unannounced"_s, {.body = QByteArray(101, 'x'), .announceLength = false});
    EXPECT_EQ(failureOf(network.download(site.url(u"/unannounced"_s), target)), UpdateFailure(Case::tooBig));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(target + u".part"_s));
}

TEST_F(UpdateNetworkTest, ADownloadReplacesTheFileOnlyWhenItArrivedWhole)
{
    HttpsUpdateNetwork network(options());
    const QString target = dir.filePath(u"rclone.zip"_s);
    {
        // The old contents stand in for a file from an earlier download; the two failures below
        // must leave them as they are.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    site.answer(u"/busy"_s, {.status = 503, .body = "later"});
    EXPECT_EQ(failureOf(network.download(site.url(u"/busy"_s), target)), UpdateFailure::siteError(503));
    EXPECT_EQ(contents(target), "old");

    // A connection that closes before the announced length is not a whole file.
    site.answer(u"/cut"_s, {.body = QByteArray(40, 'c'), .announcedLength = 80});
    // Any UpdateFailure will do here; the test doesn't fix which one a cut connection gives.
    EXPECT_TRUE(failureOf(network.download(site.url(u"/cut"_s), target)));
    EXPECT_EQ(contents(target), "old");

    site.answer(u"/new"_s, {.body = QByteArray(3000, 'n')});
    std::vector<std::pair<qint64, std::optional<qint64>>> seen;
    runTask(network.download(site.url(u"/new"_s), target, [&](qint64 written, std::optional<qint64> total) {
        seen.emplace_back(written, total);
    }));
    EXPECT_EQ(contents(target), QByteArray(3000, 'n'));
    ASSERT_FALSE(seen.empty());
    // The last report must cover the whole file: 3000 written of 3000 announced. How many reports
    // come before it is left open.
    EXPECT_EQ(seen.back(), (std::pair<qint64, std::optional<qint64>>{3000, 3000}));
    EXPECT_FALSE(QFile::exists(target + u".part"_s));
}

TEST_F(UpdateNetworkTest, AStalledAnswerEndsAfterAMinuteWithoutABytesOnTheClock)
{
    HttpsUpdateNetwork network(options());
    const QString target = dir.filePath(u"rclone.zip"_s);
    // Ten of the 1000 bytes are sent and then nothing more, while the connection stays open.
    site.answer(u"/stall"_s, {.body = QByteArray(1000, 's'), .stallAfter = 10});
    bool started = false;
    std::optional<UpdateFailure> failure;
    bool done = false;
    // The coroutine refers to its captures through the closure: the closure must outlive it.
    const auto callBody = [&]() -> QCoro::Task<void> {
        try {
            co_await network.download(site.url(u"/stall"_s), target,
                                      [&](qint64, std::optional<qint64>) { started = true; });
        } catch (const UpdateFailure& f) {
            failure = f;
        }
        done = true;
    };
    auto call = callBody();
    // The clock may move only after the first bytes have been reported; the silent minute is
    // measured from there. The 20 seconds are real time and only keep a broken run from hanging.
    QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
    clock->advance(59s);
    // Gives a timeout that fired too early the chance to finish the call, so that the check below
    // would notice it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    // 59 s + 1 s make the full minute.
    clock->advance(1s);
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    EXPECT_EQ(failure, UpdateFailure(Case::timedOut));
    EXPECT_FALSE(QFile::exists(target + u".part"_s));
}

TEST_F(UpdateNetworkTest, TheCallersCancelEndsTheRequest)
{
    HttpsUpdateNetwork network(options());
    CancelToken early;
    early.cancel();
    // A token cancelled beforehand must win over the request: no answer is set for this path, so
    // asking the site would end in an UpdateFailure instead.
    EXPECT_THROW(runTask(network.text(site.url(u"/version.txt"_s), early)), CancellationError);

    site.answer(u"/stall"_s, {.body = QByteArray(1000, 's'), .stallAfter = 10});
    CancelToken token;
    bool started = false;
    bool cancelled = false;
    // The coroutine refers to its captures through the closure: the closure must outlive it.
    const auto callBody = [&]() -> QCoro::Task<void> {
        try {
            co_await network.download(
                site.url(u"/stall"_s), dir.filePath(u"x"_s),
                [&](qint64, std::optional<qint64>) { started = true; }, token);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto call = callBody();
    QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
    token.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 20000);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"x.part"_s)));
}
