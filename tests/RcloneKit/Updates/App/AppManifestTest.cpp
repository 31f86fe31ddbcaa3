/*
 * Follows an update manifest from the text of a version up to a signed download. The first tests
 * give bytes straight to the parser: a good manifest is built and a case changes or drops fields
 * of it, so that a refusal can be pinned to what was changed. The fixture then serves a manifest
 * and its detached signature from a local TLS site and fetches them through the real HTTPS client.
 * Keys and authority are made once for the suite, while site, client and scratch folder are new
 * for each test. A refusal comes back as a value holding a sentence; an error from the site comes
 * out as an exception.
 */
#include "RcloneKit/Updates/App/AppManifest.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdateNetwork.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/SigningKey.h"
#include "support/TlsStandIn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

// Neither trusted host is the local site; signedConfig() adds that one for the tests that
// download.
AppUpdateConfig config()
{
    AppUpdateConfig c;
    c.trustedHosts = {u"ferrow.example"_s, u"mirror.example"_s};
    return c;
}

// 64 hex digits with the last six in capitals, so that a test can see whether the parser lowers
// the hash it keeps.
const QString kHash = u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789ABCDEF"_s;

// Starts from fields that pass the checks, lays the changes over them, then drops the named keys.
// Removal comes last, so a key given in both ends up missing. With size set to 0, for example, the
// size is all that can be refused.
QByteArray manifest(const QJsonObject& changes, const QStringList& without = {})
{
    QJsonObject o{{u"version"_s, u"1.4.0"_s},
                  {u"sha256"_s, kHash},
                  {u"size"_s, 1000},
                  {u"url"_s, u"https://ferrow.example/ferrow/Ferrow-1.4.0.zip"_s}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    for (const QString& key : without)
        o.remove(key);
    // QJsonObject keeps its keys sorted, so equal fields give equal bytes, and a signature made
    // over one call's result also holds for another's.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Turns both outcomes into one comparable value: the refusal's sentence, or nothing for an
// accepted manifest. A row that expects nullopt therefore demands acceptance.
std::optional<QString> refusal(const std::variant<AppManifest, AppUpdateRefusal>& parsed)
{
    if (const auto* r = std::get_if<AppUpdateRefusal>(&parsed))
        return r->why;
    return std::nullopt;
}

} // namespace

TEST(AppVersion, ReadsOneToThreeShortNumbersAndOrdersThemWithMissingPartsAsZero)
{
    // Leading zeros are allowed, and four digits are the longest part that reads: 9999 passes
    // here, 10000 is refused below.
    for (const QString& text : {u"1"_s, u"1.2"_s, u"1.2.3"_s, u"007.0"_s, u"9999.9999.9999"_s})
        EXPECT_TRUE(AppVersion::from(text)) << text.toStdString();
    // Signs, spaces and empty parts are refused. The final newline has its own case because a
    // dollar sign in a regular expression also matches just before one, and the last case because
    // its digits are decimal digits to Unicode but not ASCII.
    for (const QString& text : {u""_s, u"1.2.3.4"_s, u"10000.1"_s, u"1.-2"_s, u"+1.2"_s, u"1.2 "_s, u" 1.2"_s,
                                u"1.2\n"_s, u"1..2"_s, u".1"_s, u"1."_s, u"1.2b"_s, u"١.٢"_s})
        EXPECT_FALSE(AppVersion::from(text)) << text.toStdString();

    // Dereferences without a check, so it may only be given text that reads as a version.
    const auto v = [](const char* text) { return *AppVersion::from(QString::fromUtf8(text)); };
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_EQ(v("01.2"), v("1.2"));
    EXPECT_EQ(v("1.2").text(), u"1.2"_s);
    // Parts compare as numbers; compared as text, 1.10 would come before 1.9.
    EXPECT_LT(v("1.9"), v("1.10"));
    EXPECT_LT(v("1.99.99"), v("2"));
    EXPECT_GT(v("1.2.1"), v("1.2"));
}

TEST(AppUpdateConfig, TrustsItsHostsAndTheirSubdomainsOverHttpsOnly)
{
    const AppUpdateConfig c = config();
    // Letter case in the host does not matter, and a subdomain needs a dot before the trusted
    // name. The evil.test host begins with a trusted name but ends in another domain, so matching
    // the start of a host would let it through.
    const struct {
        const char* url;
        bool trusted;
    } rows[] = {
        {"https://ferrow.example/p.zip", true},
        {"https://FERROW.example/p.zip", true},
        {"https://cdn.mirror.example/p.zip", true},
        {"https://a.b.mirror.example/p.zip", true},
        // The trusted name with a letter put in front is another domain.
        {"https://xferrow.example/p.zip", false},
        {"https://ferrow.example.evil.test/p.zip", false},
        {"http://ferrow.example/p.zip", false},
        {"ftp://ferrow.example/p.zip", false},
        {"https:///p.zip", false},
        {"file:///ferrow.example/p.zip", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(c.isTrusted(QUrl(QString::fromUtf8(row.url))), row.trusted) << row.url;
}

TEST(AppManifest, AcceptsAGoodManifestAndLowersItsHash)
{
    // The extra key shows that a field the parser does not know is passed over, not refused.
    const auto parsed = AppManifest::parse(manifest({{u"extra"_s, true}}), config());
    ASSERT_TRUE(std::holds_alternative<AppManifest>(parsed));
    const AppManifest& m = std::get<AppManifest>(parsed);
    EXPECT_EQ(m.version.text(), u"1.4.0"_s);
    EXPECT_EQ(m.sha256, kHash.toLower());
    EXPECT_EQ(m.size, 1000);
    EXPECT_EQ(m.url, QUrl(u"https://ferrow.example/ferrow/Ferrow-1.4.0.zip"_s));
    // Without a minOS there is nothing to compare the system with, so the flag stays false.
    EXPECT_FALSE(m.needsNewerSystem);
}

TEST(AppManifest, RefusesEachBrokenRuleWithItsOwnSentenceInOrder)
{
    const AppUpdateConfig c = config();
    const QString notJson = u"the manifest is not JSON"_s;
    const QString noVersion = u"the manifest has no version"_s;
    const QString badHash = u"the manifest's hash is wrong"_s;
    const QString badSize = u"the manifest's size is wrong"_s;
    const QString notOurs = u"the manifest points somewhere that is not ours"_s;
    // Sentences are compared whole, so a row also tells which check spoke. The size 1e300 lies
    // beyond a 64-bit integer, where a cast from double is undefined, so the range has to be
    // judged on the double. A scheme in capitals is refused while a host in capitals passes: QUrl
    // lowers both when it parses, so that difference shows only in the manifest's own text.
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QString> refused;
    } rows[] = {
        {"not JSON", "{\"version\":", notJson},
        {"an array", "[1,2]", notJson},
        {"a bare string", "\"1.4.0\"", notJson},
        {"empty", "", notJson},
        {"version a number", manifest({{u"version"_s, 3}}), noVersion},
        {"version missing", manifest({}, {u"version"_s}), noVersion},
        {"version of four parts", manifest({{u"version"_s, u"1.2.3.4"_s}}), noVersion},
        // A bad version is told before a bad hash: the checks run in order.
        {"version and hash bad", manifest({{u"version"_s, u"x"_s}, {u"sha256"_s, u"g"_s}}), noVersion},
        {"hash of 63", manifest({{u"sha256"_s, kHash.left(63)}}), badHash},
        {"hash of 65", manifest({{u"sha256"_s, kHash + u"0"_s}}), badHash},
        {"hash with a g", manifest({{u"sha256"_s, u"g"_s + kHash.mid(1)}}), badHash},
        {"hash a number", manifest({{u"sha256"_s, 12}}), badHash},
        {"size 0", manifest({{u"size"_s, 0}}), badSize},
        {"size -5", manifest({{u"size"_s, -5}}), badSize},
        {"size one over", manifest({{u"size"_s, double(c.maxZip + 1)}}), badSize},
        {"size as digits", manifest({{u"size"_s, u"1000"_s}}), badSize},
        {"size 1e300", manifest({{u"size"_s, 1e300}}), badSize},
        {"size at the limit", manifest({{u"size"_s, double(c.maxZip)}}), std::nullopt},
        {"size with a fraction", manifest({{u"size"_s, 1000.7}}), std::nullopt},
        {"url http", manifest({{u"url"_s, u"http://ferrow.example/p.zip"_s}}), notOurs},
        {"url scheme in capitals", manifest({{u"url"_s, u"HTTPS://ferrow.example/p.zip"_s}}), notOurs},
        {"url look-alike host", manifest({{u"url"_s, u"https://xferrow.example/p.zip"_s}}), notOurs},
        {"url missing", manifest({}, {u"url"_s}), notOurs},
        {"url not a string", manifest({{u"url"_s, 1}}), notOurs},
        {"url of a subdomain", manifest({{u"url"_s, u"https://dl.mirror.example/p.zip"_s}}), std::nullopt},
        {"url host in capitals", manifest({{u"url"_s, u"https://Ferrow.Example/p.zip"_s}}), std::nullopt},
        {"minOS a word", manifest({{u"minOS"_s, u"soon"_s}}), std::nullopt},
    };
    // The system is given as 6.1.0 so that the outcome does not depend on the machine running the
    // test.
    for (const auto& row : rows)
        EXPECT_EQ(refusal(AppManifest::parse(row.bytes, c, {6, 1, 0})), row.refused) << row.what;
}

TEST(AppManifest, ComparesTheMinimumSystemPartByPart)
{
    // The leftmost differing part decides: 14.9.9 is older than 15.1 although its later parts are
    // larger, and 15.1.0 equals 15.1, so it needs nothing newer.
    const struct {
        std::array<int, 3> system;
        bool needsNewer;
    } rows[] = {{{15, 0, 1}, true},
                {{15, 1, 0}, false},
                {{15, 2, 0}, false},
                {{14, 9, 9}, true},
                {{16, 0, 0}, false}};
    for (const auto& row : rows) {
        const auto parsed = AppManifest::parse(manifest({{u"minOS"_s, u"15.1"_s}}), config(), row.system);
        // Needing a newer system is no refusal: the manifest is accepted and the flag alone tells.
        ASSERT_TRUE(std::holds_alternative<AppManifest>(parsed));
        EXPECT_EQ(std::get<AppManifest>(parsed).needsNewerSystem, row.needsNewer)
            << row.system[0] << "." << row.system[1];
    }
}

namespace {

class SignedManifestTest : public ::testing::Test {
protected:
    // GoogleTest runs this before it constructs the first fixture object, which matters because
    // the members site and network dereference authority in their initialisers.
    static void SetUpTestSuite()
    {
        authority = new FerrowTest::TestAuthority;
        maker = new FerrowTest::SigningKey;
        stranger = new FerrowTest::SigningKey;
    }
    // Runs after the last fixture object is gone, so the site built from the authority no longer
    // exists when the authority is deleted.
    static void TearDownTestSuite()
    {
        delete authority;
        delete maker;
        delete stranger;
    }
    // A fatal failure here keeps the test body from running, so a key that could not be made is
    // not mistaken for a refused signature.
    void SetUp() override
    {
        ASSERT_TRUE(authority->isValid());
        ASSERT_TRUE(maker->isValid());
        ASSERT_TRUE(stranger->isValid());
    }
    AppUpdateConfig signedConfig() const
    {
        AppUpdateConfig c = config();
        // The keyring comes from the maker alone; a manifest signed by the stranger must fail
        // against it.
        c.keyring = maker->keyring();
        c.manifestURLs = {site.url(u"/ferrow/latest.json"_s)};
        c.trustedHosts.append(u"localhost"_s);
        return c;
    }
    // The signature sits at the manifest's own path with .sig added. Nothing given means a 404
    // there, while an empty array is served as an empty file. Both paths are set on each call, so
    // a row without a signature does not meet the one before it.
    void publish(const QByteArray& bytes, std::optional<QByteArray> signature)
    {
        site.answer(u"/ferrow/latest.json"_s, {.body = bytes});
        if (signature)
            site.answer(u"/ferrow/latest.json.sig"_s, {.body = *signature});
        else
            site.answer(u"/ferrow/latest.json.sig"_s, {.status = 404});
    }
    std::variant<AppManifest, AppUpdateRefusal> fetch(AppUpdateConfig c)
    {
        return runTask(AppManifest::fetch(network, site.url(u"/ferrow/latest.json"_s), c, dir.path()));
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    static inline FerrowTest::SigningKey* maker = nullptr;
    static inline FerrowTest::SigningKey* stranger = nullptr;
    FerrowTest::TlsStandIn site{*authority};
    // Without the test authority as an extra root, the client would have no reason to accept the
    // local site's certificate.
    HttpsUpdateNetwork network{[] {
        HttpsUpdateNetwork::Options o;
        o.allowedHosts = {u"localhost"_s};
        o.extraRoots = {authority->ca()};
        o.textLimit = 65'536;
        return o;
    }()};
    QTemporaryDir dir;
};

} // namespace

TEST_F(SignedManifestTest, ReadsOnlyAManifestTheMakersKeySigned)
{
    const QByteArray good = manifest({});
    const QByteArray signature = maker->sign(good);
    // If signing had failed, the rows below would be refused for the wrong reason.
    ASSERT_FALSE(signature.isEmpty());
    const QString doesNotHold = u"the manifest's signature does not hold"_s;

    // Acceptance is shown first, so the refusals that follow cannot come from a setup that refuses
    // everything.
    publish(good, signature);
    const auto accepted = fetch(signedConfig());
    ASSERT_TRUE(std::holds_alternative<AppManifest>(accepted));
    EXPECT_EQ(std::get<AppManifest>(accepted).version.text(), u"1.4.0"_s);

    // Both places that hold 1.4.0 change, the version and the file name in the url. The result is
    // still a well-formed manifest, so only its signature can give it away.
    QByteArray tampered = good;
    tampered.replace("1.4.0", "1.5.0");
    const QByteArray other = manifest({{u"url"_s, u"https://mirror.example/other.zip"_s}});
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QByteArray> signature;
    } rows[] = {
        {"a tampered manifest", tampered, signature},
        // Bytes put before the signed text: the signature covers the whole file, never a part of it.
        {"an unsigned prefix", "{\"version\":\"9.9\"}\n" + good, signature},
        {"an unsigned suffix", good + "\n", signature},
        {"another key", good, stranger->sign(good)},
        {"the signature of another manifest", good, maker->sign(other)},
        {"no signature at all", good, std::nullopt},
        {"an empty signature", good, QByteArray()},
        {"a signature that is no signature", good, QByteArray("-----BEGIN PGP SIGNATURE-----\n\nAAAA\n")},
    };
    for (const auto& row : rows) {
        publish(row.bytes, row.signature);
        EXPECT_EQ(refusal(fetch(signedConfig())), doesNotHold) << row.what;
    }
    // The check leaves nothing of its own behind.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SignedManifestTest, ABuildWithoutKeyOrMirrorsAsksNothing)
{
    publish(manifest({}), maker->sign(manifest({})));
    // Key and mirrors are taken away one at a time, so each lack must be enough to stop the fetch.
    AppUpdateConfig noKey = signedConfig();
    noKey.keyring.clear();
    AppUpdateConfig noMirrors = signedConfig();
    noMirrors.manifestURLs.clear();
    for (const AppUpdateConfig& c : {noKey, noMirrors}) {
        EXPECT_FALSE(c.isAvailable());
        EXPECT_TRUE(refusal(fetch(c)));
    }
    // The site stood ready with a properly signed manifest, so zero requests means the refusal
    // came before any network traffic.
    EXPECT_EQ(site.requests(), 0);
    EXPECT_TRUE(signedConfig().isAvailable());
}

TEST_F(SignedManifestTest, AMirrorThatCannotBeReachedIsAFailureNotARefusal)
{
    site.answer(u"/ferrow/latest.json"_s, {.status = 503});
    try {
        fetch(signedConfig());
        // Reached only when fetch returns; without this line a swallowed 503 would let the test
        // pass.
        ADD_FAILURE() << "a 503 was read as a manifest";
    } catch (const UpdateFailure& failure) {
        EXPECT_EQ(failure, UpdateFailure::siteError(503));
    }
}
