#include "RcloneKit/Updates/App/AppStager.h"
#include "RcloneKit/Updates/UpdateNetwork.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/SigningKey.h"
#include "support/TlsStandIn.h"
#include "support/ZipMaker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using FerrowTest::ZipEntry;
using Result = AppStager::Result;

namespace RcloneKit {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// AppStager; elsewhere a failure would print raw bytes. A result with a version prints as
// "ready(1.4.0)", one without prints its text, as in "refused(hash)".
void PrintTo(const AppStager::Result& result, std::ostream* out)
{
    // The kind's numeric value is the index, so the names must keep the order of the enum, and a
    // kind added there needs a name here or the index runs past the array.
    static const char* kinds[] = {"ready", "offline", "refused", "failed"};
    *out << kinds[int(result.kind)] << "("
         << (result.version ? result.version->text() : result.text).toStdString() << ")";
}
} // namespace RcloneKit

// In the middle range the cap is the size times twenty: 1,048,576 gives 20,971,520. Twenty times
// 100,000 is only 2,000,000, so the lower bound of 8,388,608 applies, and twenty times 31,457,280
// is held at maxUnpacked. The last size would overflow a qint64 if it were simply multiplied, yet
// it must still give maxUnpacked.
TEST(AppStager, CapsUnpackingAtTwentyTimesThePackageWithinItsBounds)
{
    const AppUpdateConfig config;
    const struct {
        qint64 size;
        qint64 cap;
    } rows[] = {
        {100'000, 8'388'608},
        {1'048'576, 20'971'520},
        {31'457'280, config.maxUnpacked},
        {config.maxZip, config.maxUnpacked},
        {std::numeric_limits<qint64>::max() / 2, config.maxUnpacked},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AppStager::unpackCap(row.size, config), row.cap) << row.size;
}

namespace {

// Members are built in the order they are declared, and several initialisers read earlier ones:
// network reads config, and folders takes its paths from dir. Moving a member above one it reads
// would use an object that does not exist yet.
class AppStagerTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it builds the first fixture object, which matters because the
    // site member dereferences authority in its own initialiser.
    static void SetUpTestSuite()
    {
        authority = new FerrowTest::TestAuthority;
        maker = new FerrowTest::SigningKey;
    }
    static void TearDownTestSuite()
    {
        delete authority;
        delete maker;
    }
    // A failed assertion here keeps the test body from running. The network member took its
    // options from config when the fixture was built, before this runs, so whatever those options
    // need from config must already be in config's own initialiser; a change made here comes too
    // late for them.
    void SetUp() override
    {
        ASSERT_TRUE(authority->isValid());
        ASSERT_TRUE(maker->isValid());
        config.keyring = maker->keyring();
        config.trustedHosts = {u"localhost"_s};
        config.manifestURLs = {site.url(u"/ferrow/latest.json"_s)};
    }

    // Publishes a package and returns the manifest that describes it; `bytes` replaces what is served.
    AppManifest publish(const QString& version, const QList<ZipEntry>& entries,
                        std::optional<QByteArray> served = std::nullopt)
    {
        // The hash and size in the manifest come from this real ZIP even when other bytes are
        // served, so passing `served` is what makes the two disagree.
        const QByteArray zip = FerrowTest::makeZip(entries);
        // Each package at a place of its own, so cases made together do not replace each other's.
        const QString path = u"/ferrow/%1/Ferrow-"_s.arg(++published) + version + u".zip"_s;
        site.answer(path, {.body = served ? *served : zip});
        // The version is dereferenced at once, so callers must pass text that AppVersion::from()
        // accepts.
        return AppManifest{
            .version = *AppVersion::from(version),
            .url = site.url(path),
            .sha256 = QString::fromLatin1(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex()),
            .size = zip.size()};
    }
    // Every call builds a new stager, so only the folders and the site's answers carry over
    // between runs. The stager is a local, so the task must be run to its end before this returns.
    Result bring(const AppManifest& manifest, AppStager::Progress progress = {}, CancelToken token = {})
    {
        AppStager stager(config, folders, network);
        return runTask(stager.bring(manifest, std::move(progress), std::move(token)));
    }
    QString lastNote() const
    {
        QFile log(folders.logFile());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // split() gives at least one element even for an empty log, so last() is valid.
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        const QByteArray last = lines.last();
        // Cuts the time and the bracketed number off the line, up to the first "] ". A note that
        // holds "] " itself therefore stays whole.
        return QString::fromUtf8(last.mid(last.indexOf("] ") + 2));
    }
    // Reads the version from the unpacked app's own file and not from ready.json, so a test can
    // tell whether the files and the mark agree. A missing file or a value that is no string gives
    // an empty string.
    QString stagedVersionSaid() const
    {
        QFile info(folders.stagedApp(config) + u"/app-info.json"_s);
        if (!info.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(info.readAll()).object().value(u"version"_s).toString();
    }

    static inline FerrowTest::TestAuthority* authority = nullptr;
    static inline FerrowTest::SigningKey* maker = nullptr;
    int published = 0;
    FerrowTest::JournalCapture journal;
    FerrowTest::TlsStandIn site{*authority};
    AppUpdateConfig config = [] {
        AppUpdateConfig c;
        c.trustedHosts = {u"localhost"_s};
        return c;
    }();
    // The site is built from the same authority, whose CA no system store knows, so the network
    // needs it as an extra root for the TLS connection to succeed.
    HttpsUpdateNetwork network{[this] {
        HttpsUpdateNetwork::Options o = config.networkOptions();
        o.extraRoots = {authority->ca()};
        return o;
    }()};
    QTemporaryDir dir;
    AppUpdateFolders folders{dir.filePath(u"data/App Update"_s), dir.filePath(u"opt/.Ferrow-update"_s)};
};

} // namespace

// Goes the whole way, from a signed manifest on the site to a staged app. The other fixture tests
// hand the manifest from publish() straight to the stager and skip the fetch.
TEST_F(AppStagerTest, StagesAndChecksASignedReleaseFromTheMirror)
{
    const AppManifest offered = publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s));
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53, so the size can
    // come back equal to the one offered.
    QJsonObject latest{{u"version"_s, u"1.4.0"_s},
                       {u"sha256"_s, offered.sha256},
                       {u"size"_s, double(offered.size)},
                       {u"url"_s, offered.url.toString()}};
    // The signature covers exact bytes, so the very same array has to be both served and signed.
    const QByteArray text = QJsonDocument(latest).toJson();
    site.answer(u"/ferrow/latest.json"_s, {.body = text});
    site.answer(u"/ferrow/latest.json.sig"_s, {.body = maker->sign(text)});

    const auto fetched =
        runTask(AppManifest::fetch(network, config.manifestURLs.first(), config, dir.path()));
    // This must stop the test on failure, since std::get below throws when the variant holds
    // something else.
    ASSERT_TRUE(std::holds_alternative<AppManifest>(fetched));
    const AppManifest manifest = std::get<AppManifest>(fetched);
    EXPECT_EQ(manifest, offered);

    std::vector<std::optional<double>> progress;
    EXPECT_EQ(bring(manifest, [&](std::optional<double> p) { progress.push_back(p); }),
              Result::ready(*AppVersion::from(u"1.4.0"_s)));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(stagedVersionSaid(), u"1.4.0"_s);
    // The mode bits in the ZIP have to survive unpacking, or the staged program could not be
    // started.
    EXPECT_TRUE(QFileInfo(folders.stagedApp(config) + u"/bin/ferrow"_s).isExecutable());
    EXPECT_EQ(folders.stagedVersion()->text(), u"1.4.0"_s);
    // entryList() sorts by name, so the order is fixed, and comparing the whole list also catches
    // a leftover beside the app and its mark.
    EXPECT_EQ(QDir(folders.stage()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{u"Ferrow"_s, u"ready.json"_s}));
    EXPECT_FALSE(QFileInfo::exists(folders.work()));
    EXPECT_EQ(lastNote(), u"version 1.4.0 is here and checked"_s);

    // The journal names neither the mirror nor anything that looks like a credential.
    for (const auto& seen : journal.all()) {
        for (const JournalField& field : seen.event.fields) {
            for (const QString& needle :
                 {u"auth="_s, u"refresh_token"_s, u"id_token"_s, u"localhost"_s, u"127.0.0.1"_s, u"https:"_s})
                EXPECT_FALSE(field.value.text().contains(needle)) << field.value.text().toStdString();
        }
    }
}

// Each row spoils one thing and must be refused with its own reason, leaving neither a work folder
// nor a stage.
TEST_F(AppStagerTest, RefusesAPackageThatIsNotWhatTheManifestSays)
{
    const QList<ZipEntry> good = FerrowTest::installEntries(u"1.4.0"_s);
    const QByteArray zip = FerrowTest::makeZip(good);
    AppManifest wrongHash = publish(u"1.4.0"_s, good);
    // This has the length of a real SHA-256 in hex, so the refusal is for the mismatch and not for
    // the form.
    wrongHash.sha256 = QString(64, u'0');
    QList<ZipEntry> stray = good;
    stray.append(ZipEntry::file(u"README"_s, "x"));
    // Nine MiB of zeros deflate to a few kilobytes: within the listing's limit, far past the cap.
    QList<ZipEntry> bomb = good;
    // 9 << 20 is 9,437,184 bytes. Twenty times a ZIP of a few kilobytes stays below the lower
    // bound, so the cap is 8,388,608 and unpacking has to stop before this entry is complete.
    bomb.append({u"Ferrow/share/ferrow/zeros"_s, QByteArray(9 << 20, '\0'), 0100644, true});

    // All packages are published while this array is built, before the first run. The result and
    // the note are listed apart because the log often says more: "size" is logged with both byte
    // counts. Versions must match as written, so 1.4 inside a package offered as 1.4.0 is refused.
    const struct {
        const char* what;
        AppManifest manifest;
        Result result;
        QString note;
    } rows[] = {
        {"one byte short", publish(u"1.4.0"_s, good, zip.chopped(1)), Result::refused(u"size"_s),
         u"the ZIP is %1 bytes, not %2"_s.arg(zip.size() - 1).arg(zip.size())},
        {"a wrong hash", wrongHash, Result::refused(u"hash"_s), u"the ZIP's hash is not the manifest's"_s},
        {"a stray top item", publish(u"1.4.0"_s, stray),
         Result::refused(u"the ZIP holds more than the app"_s), u"the ZIP holds more than the app"_s},
        {"over the unpack cap", publish(u"1.4.0"_s, bomb),
         Result::refused(u"the ZIP unpacks to far more than the app"_s),
         u"the ZIP unpacks to far more than the app (cut off at the limit)"_s},
        {"another version inside", publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4"_s)),
         Result::refused(u"it says version 1.4, not 1.4.0"_s),
         u"version 1.4.0 is refused: it says version 1.4, not 1.4.0"_s},
        {"another program inside",
         publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s, u"Ferrow"_s, u"halvane.other"_s)),
         Result::refused(u"it is another program"_s), u"version 1.4.0 is refused: it is another program"_s},
    };
    // The log grows from row to row, which is why only its last line is compared.
    for (const auto& row : rows) {
        EXPECT_EQ(bring(row.manifest), row.result) << row.what;
        EXPECT_EQ(lastNote(), row.note) << row.what;
        EXPECT_FALSE(QFileInfo::exists(folders.work())) << row.what;
        EXPECT_FALSE(QFileInfo::exists(folders.stage())) << row.what;
    }
}

// A server that does not deliver gives offline; a forbidden address or too many bytes gives
// refused.
TEST_F(AppStagerTest, TellsADownloadThatDidNotHappenFromOneThatWasRefused)
{
    AppManifest missing = publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s));
    missing.url = site.url(u"/ferrow/gone.zip"_s);
    site.answer(u"/ferrow/gone.zip"_s, {.status = 404});
    EXPECT_EQ(bring(missing), Result::offline(u"site_error(404)"_s));
    EXPECT_EQ(lastNote(), u"the ZIP would not come (site_error(404))"_s);

    // A redirect to a host the mirrors do not trust: the address, not the server, is what counts.
    AppManifest sent = publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s));
    const QUrl elsewhere = site.url(sent.url.path(), u"127.0.0.1"_s);
    sent.url = site.url(u"/ferrow/moved.zip"_s);
    site.answer(u"/ferrow/moved.zip"_s, {.status = 302, .headers = {{"Location", elsewhere.toEncoded()}}});
    EXPECT_EQ(bring(sent), Result::refused(u"the ZIP is somewhere that is not ours"_s));
    EXPECT_EQ(lastNote(), u"the ZIP was sent somewhere that is not ours"_s);

    AppManifest big = publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s));
    HttpsUpdateNetwork::Options small = network.options();
    // One ZIP entry alone takes 98 bytes of headers plus its name twice, so any install package is
    // past 100 bytes.
    small.downloadLimit = 100;
    HttpsUpdateNetwork tight(small);
    // bring() uses the fixture's network, so the stager with the tighter limit is built by hand.
    AppStager stager(config, folders, tight);
    EXPECT_EQ(runTask(stager.bring(big)), Result::refused(u"the ZIP is too big"_s));
    EXPECT_EQ(lastNote(), u"the ZIP is bigger than the limit"_s);
    EXPECT_FALSE(QFileInfo::exists(folders.work()));
}

TEST_F(AppStagerTest, ACancelledDownloadLeavesNoWorkFolder)
{
    QList<ZipEntry> entries = FerrowTest::installEntries(u"1.4.0"_s);
    entries.append(ZipEntry::file(u"Ferrow/lib/libferrow.so"_s, QByteArray(200'000, 'l')));
    const AppManifest manifest = publish(u"1.4.0"_s, entries);
    // Replaces the full answer that publish() set for this path, so the download stops after 1000
    // bytes and cannot finish by itself.
    site.answer(manifest.url.path(), {.body = FerrowTest::makeZip(entries), .stallAfter = 1000});
    CancelToken token;
    bool cancelled = false;
    // The first bytes have arrived and the rest never will: the user gives up.
    const auto progress = [&](std::optional<double>) {
        // The work folder shows that the download has begun, and the flag makes sure the cancel is
        // queued once. The zero timer puts the cancel off to the event loop, so it does not run
        // inside the stager's own progress call. The lambda holds a copy of the token, which
        // shares its state with the one given to bring().
        if (!cancelled && QFileInfo::exists(folders.work())) {
            cancelled = true;
            QTimer::singleShot(0, [token] { token.cancel(); });
        }
    };
    EXPECT_EQ(bring(manifest, progress, token), Result::offline(u"cancelled"_s));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(lastNote(), u"the ZIP did not finish"_s);
    EXPECT_FALSE(QFileInfo::exists(folders.work()));
}

// The third package fails its hash check when 1.5.0 is already staged. Both the app's files and
// the ready mark must still say 1.5.0 afterwards, so the old stage may not be cleared before the
// new package has passed.
TEST_F(AppStagerTest, ASecondStagingReplacesTheFirstAndAFailedOneKeepsIt)
{
    ASSERT_EQ(bring(publish(u"1.4.0"_s, FerrowTest::installEntries(u"1.4.0"_s))).kind, Result::Kind::ready);
    ASSERT_EQ(bring(publish(u"1.5.0"_s, FerrowTest::installEntries(u"1.5.0"_s))).kind, Result::Kind::ready);
    EXPECT_EQ(stagedVersionSaid(), u"1.5.0"_s);
    EXPECT_EQ(folders.stagedVersion()->text(), u"1.5.0"_s);

    AppManifest broken = publish(u"1.6.0"_s, FerrowTest::installEntries(u"1.6.0"_s));
    broken.sha256 = QString(64, u'f');
    EXPECT_EQ(bring(broken), Result::refused(u"hash"_s));
    EXPECT_EQ(stagedVersionSaid(), u"1.5.0"_s);
    EXPECT_EQ(folders.stagedVersion()->text(), u"1.5.0"_s);
}
