// The root model keeps the account pictures in line with the detected accounts, over both real
// rclones: a newly detected account's picture is fetched and shows in its avatar, a reload drops the
// picture of a remote gone from rclone's configuration, and with detection off nothing is fetched.
#include "Ferrow/Accounts/PictureCounts.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"

#include "support/LoopbackHttp.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;

namespace {

// Encodes a plain 40 by 40 picture in memory. PNG loses nothing, so reading a single pixel, such
// as the centre at (20, 20), gives back exactly the colour that was filled in and tells which
// picture was served. The buffer has to be open for writing before the image is saved into it.
QByteArray png(QColor colour)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An account as a finished check would have found it, stamped with the present time. Only the
// address and the picture's URL differ between the accounts of this test.
DetectedAccount account(const QString& email, const QString& picture)
{
    return DetectedAccount{email, std::nullopt, picture, QDateTime::currentDateTimeUtc(), {}};
}

class PicturesTest : public ::testing::TestWithParam<FerrowTest::RealRclone> {};

} // namespace

TEST_P(PicturesTest, FollowTheDetectedAccounts)
{
    FERROW_NEED_RCLONE(GetParam());
    FerrowTest::LoopbackHttp host;
    host.setHandler([](const HttpRequest& request, HttpResponder& out) {
        // Any path but /red is answered in blue, so the colour of a stored picture shows which URL
        // it was fetched from.
        const QColor colour = request.path() == "/red" ? QColor(Qt::red) : QColor(Qt::blue);
        out.reply(200, png(colour), {{"Content-Type", "image/png"}});
    });
    const auto address = [&host](const char* path) {
        return host.baseUrl().toString() + QString::fromLatin1(path);
    };

    FerrowTest::TempRcloneConfig config;
    // The description is the same word that is handed to avatar() below as the label.
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"description"_s, u"Work"_s}});
    config.addRemote(u"db"_s, u"dropbox"_s);
    QTemporaryDir cache;
    const QString folder = cache.filePath(u"Ferrow/Pictures"_s);

    // The fetcher and the URL check at the end both get the loopback rule, since the pictures come
    // from the test's own host. The same picture options are used again by counts() below.
    AppModel::Options options;
    options.home = QDir::tempPath();
    options.candidates = QStringList{FerrowTest::rcloneProgram(GetParam())};
    // No account service: no pass asks anyone, the test records what a pass would have learnt.
    options.accounts.pictures = {
        folder,
        std::make_shared<NetworkPictureFetcher>(AllowedHosts::loopbackForTests(),
                                                NetworkPictureFetcher::defaultLimits()),
        {},
        [](const QString& url) { return AllowedHosts::loopbackForTests().allows(url); }};
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                       QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, 1}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 4) << "local, mem and the two remotes of the test";
    // Looks through the remotes as they are at the moment of the call and returns a copy. A name
    // that is not listed gives a default Remote.
    const auto remote = [&model](const QString& name) {
        for (const Remote& r : model.remotes())
            if (r.name == name)
                return r;
        return Remote{};
    };
    AccountPictureStore& pictures = model.accounts().pictures();
    // Reads the detected accounts from the settings anew at each call: nothing is counted before
    // any account is recorded, and the last call sees the changed URL.
    const auto counts = [&] {
        return FerrowTest::runTask(
            PictureCounts::of(model.settings().detectedAccounts().values(), options.accounts.pictures));
    };
    EXPECT_EQ(counts(), PictureCounts{});

    // The address is recorded with capitals and looked up in small letters further down, so both
    // spellings must lead to one picture.
    model.accounts().recordAccount(u"gd"_s, Detection(account(u"Ann@Example.com"_s, address("/red"))));
    model.accounts().recordAccount(u"db"_s, Detection(account(u"bob@example.com"_s, address("/blue"))));
    // Nothing here calls for a refresh: recording the accounts is enough to set the fetches going,
    // and they end while the event loop spins.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !pictures.isSyncing(); }));
    ASSERT_TRUE(pictures.image(u"bob@example.com"_s));
    const std::optional<AvatarSpec> face = model.accounts().avatar({remote(u"gd"_s)}, u"Work"_s);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->kind, AvatarSpec::Kind::picture);
    // Red at the centre means the avatar holds the picture of this remote's own account, not the
    // blue one fetched beside it.
    EXPECT_EQ(face->picture->pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(model.accounts().avatar({remote(u"gd"_s)}, u"Work"_s), face)
        << "the same picture object each time";
    // A picture's file is named by the key made from the account's address, not by the remote's
    // name.
    const QString bobFile = QDir(folder).filePath(AccountPictureRules::key(u"bob@example.com"_s) + u".png"_s);
    ASSERT_TRUE(QFile::exists(bobFile));

    // The Dropbox remote leaves rclone's configuration: the next load forgets its account and picture.
    QFile file(config.configPath());
    // The file is written afresh with the gd section exactly as it was, so the missing db section
    // is the only change the reload meets.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[gd]\ntype = drive\nscope = drive\ndescription = Work\n");
    // Closing flushes what QFile still buffers; rclone reads the file from disk in the reload that
    // follows.
    file.close();
    FerrowTest::runTask(model.reloadRemotes());
    // Waits for the file to go as well as for the sync to end, so the checks below run once both
    // memory and disk should have changed.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !pictures.isSyncing() && !QFile::exists(bobFile); }));
    EXPECT_FALSE(pictures.image(u"bob@example.com"_s));
    EXPECT_TRUE(pictures.image(u"ann@example.com"_s));

    // With detection off the pictures are left as they are.
    model.settings().setDetectAccounts(false);
    QMap<QString, DetectedAccount> detected = model.settings().detectedAccounts();
    // A new URL gives a refresh something to fetch. With the old one, an unchanged number of
    // requests would prove little.
    detected[u"gd"_s].pictureURL = address("/blue");
    model.settings().setDetectedAccounts(detected);
    // Taken before both ways of starting a sync, the direct refresh and the reload, so that a
    // request from either would show.
    const qsizetype asked = host.requests().size();
    model.accounts().refreshPictures();
    FerrowTest::runTask(model.reloadRemotes());
    EXPECT_FALSE(pictures.isSyncing());
    EXPECT_EQ(host.requests().size(), asked);
    EXPECT_EQ(pictures.image(u"ann@example.com"_s)->pixelColor(20, 20), QColor(Qt::red));

    // The self-test's counts fetch into a store of their own and leave the application's alone.
    EXPECT_EQ(counts(), (PictureCounts{1, 1, 1}));
    // The one request more is for the blue picture of the single account left.
    EXPECT_EQ(host.requests().size(), asked + 1);
    // Still red although counts() has just fetched blue for the same account: its result did not
    // reach the model's store.
    EXPECT_EQ(pictures.image(u"ann@example.com"_s)->pixelColor(20, 20), QColor(Qt::red));
    EXPECT_TRUE(
        QFile::exists(QDir(folder).filePath(AccountPictureRules::key(u"ann@example.com"_s) + u".png"_s)));
}

INSTANTIATE_TEST_SUITE_P(Real, PicturesTest,
                         ::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                         FerrowTest::rcloneTestName);
