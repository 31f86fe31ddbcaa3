#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/AccountText.h"
#include "RcloneKit/Accounts/RemoteToken.h"
#include "RcloneKit/Accounts/ServiceAccountReader.h"

#include "support/RealRclone.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using Failure = AccountFailure::Case;

namespace {

template <typename Run> void expectFailure(Run run, Failure expected, const char* what)
{
    try {
        run();
        ADD_FAILURE() << "no failure: " << what;
    } catch (const AccountFailure& failure) {
        EXPECT_EQ(failure.kind(), expected) << what << " gave " << failure.what();
    }
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QByteArray keyJson =
    R"({"type":"service_account","client_email":" robot@project.iam.gserviceaccount.com ",)"
    R"("private_key":"-----BEGIN PRIVATE KEY-----"})";

} // namespace

TEST(TokenReader, ReadsTokensOfARealDump)
{
    FerrowTest::TempRcloneConfig config;
    config.addRemote(
        "gd", "drive",
        {{"token", R"({"access_token":"ya29.secret","token_type":"Bearer","refresh_token":"1//r",)"
                   R"("expiry":"2024-05-01T10:20:30.123456789+02:00"})"}});
    config.addRemote("noexpiry", "dropbox", {{"token", R"({"access_token":"sl.secret","expires_in":3600})"}});
    config.addRemote("badexpiry", "drive", {{"token", R"({"access_token":"x","expiry":"soon"})"}});
    config.addRemote("emptytoken", "drive", {{"token", ""}});
    config.addRemote("notjson", "drive", {{"token", "{broken"}});
    config.addRemote("noaccess", "drive", {{"token", R"({"refresh_token":"r"})"}});
    config.addRemote("emptyaccess", "drive", {{"token", R"({"access_token":""})"}});
    config.addRemote("numberaccess", "drive", {{"token", R"({"access_token":5})"}});
    config.addRemote("notoken", "drive", {});
    const auto dump = FerrowTest::runRealRclone(config, {"config", "dump"});
    ASSERT_EQ(dump.status, 0);

    const RemoteToken gd = TokenReader::read(dump.output, "gd");
    EXPECT_EQ(gd.type(), QStringLiteral("drive"));
    EXPECT_EQ(gd.accessToken(), QStringLiteral("ya29.secret"));
    EXPECT_EQ(gd.expiry()->toMSecsSinceEpoch(), (1714558830LL - 7200) * 1000 + 123);

    const RemoteToken noExpiry = TokenReader::read(dump.output, "noexpiry");
    EXPECT_EQ(noExpiry.type(), QStringLiteral("dropbox"));
    EXPECT_FALSE(noExpiry.expiry());
    EXPECT_TRUE(noExpiry.isFresh(QDateTime::fromSecsSinceEpoch(4102444800LL, Qt::UTC), 1e9));
    EXPECT_FALSE(TokenReader::read(dump.output, "badexpiry").expiry());

    const std::pair<const char*, Failure> failures[] = {
        {"emptytoken", Failure::noToken},  {"notjson", Failure::noToken},      {"noaccess", Failure::noToken},
        {"emptyaccess", Failure::noToken}, {"numberaccess", Failure::noToken}, {"notoken", Failure::noToken},
        {"GD", Failure::rcloneFailed},     {"missing", Failure::rcloneFailed},
    };
    for (const auto& [remote, failure] : failures)
        expectFailure([&] { TokenReader::read(dump.output, remote); }, failure, remote);
    expectFailure([&] { TokenReader::read(dump.output.left(40), "gd"); }, Failure::rcloneFailed, "cut dump");
    expectFailure([] { TokenReader::read("[]", "gd"); }, Failure::rcloneFailed, "array");
    expectFailure([] { TokenReader::read(R"({"gd":"x"})", "gd"); }, Failure::rcloneFailed,
                  "member not object");
    expectFailure([] { TokenReader::read(R"({"gd":{"type":3,"token":"{}"}})", "gd"); }, Failure::rcloneFailed,
                  "type not text");
    // A member without a type still gives its token.
    EXPECT_EQ(TokenReader::read(R"({"gd":{"token":"{\"access_token\":\"a\"}"}})", "gd").type(), QString());
}

TEST(RemoteToken, FreshnessAndPrintedForm)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const RemoteToken exactly("drive", "secret-value", at.addSecs(60));
    const RemoteToken later("drive", "secret-value", at.addMSecs(60001));
    EXPECT_FALSE(exactly.isFresh(at, 60));
    EXPECT_TRUE(later.isFresh(at, 60));
    EXPECT_FALSE(RemoteToken("drive", "s", at.addSecs(-5)).isFresh(at, 0));

    EXPECT_EQ(exactly.description(), QStringLiteral("RemoteToken(type: drive, secret hidden)"));
    QString printed;
    QDebug(&printed) << exactly;
    EXPECT_EQ(printed.trimmed(), QStringLiteral("RemoteToken(type: drive, secret hidden)"));
    EXPECT_FALSE(printed.contains("secret-value"));
}

TEST(ServiceAccountReader, EmailFromCredentialsOrKeyFile)
{
    QTemporaryDir folder;
    const QString keyPath = folder.filePath("key.json");
    writeFile(keyPath, keyJson);
    FerrowTest::TempRcloneConfig config;
    config.addRemote("inline", "drive",
                     {{"service_account_credentials", QString::fromUtf8(keyJson)},
                      {"service_account_file", "/nonexistent/never-read.json"}});
    config.addRemote("file", "drive", {{"service_account_file", keyPath}});
    config.addRemote("neither", "drive", {});
    config.addRemote("badinline", "drive", {{"service_account_credentials", R"({"client_email":"two@@x"})"}});
    config.addRemote("missingfile", "drive", {{"service_account_file", folder.filePath("nope.json")}});
    const auto dump = FerrowTest::runRealRclone(config, {"config", "dump"});
    ASSERT_EQ(dump.status, 0);

    QStringList asked;
    auto reader = [&](const QString& path) {
        asked << path;
        return ServiceAccountReader::readKeyFile(path);
    };
    EXPECT_EQ(ServiceAccountReader::clientEmail(dump.output, "inline", reader),
              QStringLiteral("robot@project.iam.gserviceaccount.com"));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(ServiceAccountReader::clientEmail(dump.output, "file", reader),
              QStringLiteral("robot@project.iam.gserviceaccount.com"));
    EXPECT_EQ(asked, QStringList{keyPath});
    EXPECT_EQ(ServiceAccountReader::clientEmail(dump.output, "file"),
              QStringLiteral("robot@project.iam.gserviceaccount.com"));

    expectFailure([&] { ServiceAccountReader::clientEmail(dump.output, "neither"); }, Failure::noToken,
                  "neither");
    expectFailure([&] { ServiceAccountReader::clientEmail(dump.output, "badinline"); },
                  Failure::keyFileUnavailable, "bad inline");
    expectFailure([&] { ServiceAccountReader::clientEmail(dump.output, "missingfile"); },
                  Failure::keyFileUnavailable, "missing file");
    expectFailure([&] { ServiceAccountReader::clientEmail(dump.output, "File"); }, Failure::rcloneFailed,
                  "case");
    for (const char* key : {"", "[]", "{", R"({"client_email":1})", R"({"private_key":"k"})"})
        expectFailure(
            [&] {
                ServiceAccountReader::clientEmail(dump.output, "file",
                                                  [&](const QString&) { return QByteArray(key); });
            },
            Failure::keyFileUnavailable, key);
}

TEST(ServiceAccountReader, KeyFilesAreReadOnceBoundedAndNeverFromProtectedPlaces)
{
    QTemporaryDir home;
    // The protected folders follow the home folder of this process.
    qputenv("HOME", home.path().toUtf8());
    ASSERT_EQ(QDir::homePath(), home.path());
    QDir(home.path()).mkpath("Documents/keys");
    QDir(home.path()).mkpath("Documents2");
    QDir(home.path()).mkpath(".config/rclone");
    writeFile(home.filePath("Documents/keys/key.json"), keyJson);
    writeFile(home.filePath("Documents2/key.json"), keyJson);
    writeFile(home.filePath(".config/rclone/key.json"), keyJson);
    writeFile(home.filePath("empty.json"), "");
    QByteArray big = R"({"client_email":"a@b","pad":")" + QByteArray(70000, 'x') + "\"}";
    writeFile(home.filePath("big.json"), big);
    ASSERT_TRUE(QFile::link(home.filePath("Documents/keys/key.json"), home.filePath("link.json")));
    ASSERT_TRUE(QFile::link(home.filePath("Documents"), home.filePath("docs")));
    ASSERT_EQ(::mkfifo(home.filePath("pipe.json").toLocal8Bit().constData(), 0600), 0);

    const struct {
        QString path;
        bool read;
    } cases[] = {
        {"~/.config/rclone/key.json", true},
        {home.filePath(".config//rclone/./key.json"), true},
        {"~/Documents2/key.json", true},
        {"~/Documents/keys/key.json", false},
        {"~/Documents", false},
        {"~/Documents2/../Documents/keys/key.json", false},
        {"~/link.json", false},
        {"~/docs/keys/key.json", false},
        {"~/empty.json", false},
        {"~/pipe.json", false},
        {"~/missing.json", false},
        {"~/.config", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceAccountReader::readKeyFile(c.path).has_value(), c.read) << c.path.toStdString();

    const auto cut = ServiceAccountReader::readKeyFile("~/big.json");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 65536);
    expectFailure(
        [&] { ServiceAccountReader::clientEmail(R"({"sa":{"service_account_file":"~/big.json"}})", "sa"); },
        Failure::keyFileUnavailable, "cut key");

    const QString h = QStringLiteral("/home/ann");
    const std::pair<const char*, bool> places[] = {
        {"/home/ann/Documents", true},
        {"/home/ann/Documents/a/key.json", true},
        {"/home/ann/Desktop/k.json", true},
        {"/home/ann/Downloads/k.json", true},
        {"/home/ann/Videos/k.json", true},
        {"/home/ann/Music/k.json", true},
        {"/home/ann/Pictures/k.json", true},
        {"/media/ann/stick/k.json", true},
        {"/run/media/ann/stick/k.json", true},
        {"/mnt/backup/k.json", true},
        {"/home/ann/Documents2/k.json", false},
        {"/home/ann/k.json", false},
        {"/home/ann/.local/share/k.json", false},
        {"/opt/keys/k.json", false},
        {"/home/ann/documents/k.json", false},
        {"/mnt", false},
    };
    for (const auto& [path, protectedPlace] : places)
        EXPECT_EQ(ServiceAccountReader::isProtected(path, h), protectedPlace) << path;
}

TEST(ServiceAccountReader, AProtectedFolderReachedThroughALinkIsStillProtected)
{
    const QByteArray savedHome = qgetenv("HOME");
    QTemporaryDir root;
    QDir(root.path()).mkpath("home/Music");
    QDir(root.path()).mkpath("disk/papers");
    writeFile(root.filePath("disk/papers/key.json"), keyJson);
    writeFile(root.filePath("home/Music/key.json"), keyJson);
    writeFile(root.filePath("home/key.json"), keyJson);
    // Documents is a link to another disk; the home itself is reached through a link.
    ASSERT_TRUE(QFile::link(root.filePath("disk/papers"), root.filePath("home/Documents")));
    ASSERT_TRUE(QFile::link(root.filePath("home"), root.filePath("homelink")));

    for (const QString& home : {root.filePath("home"), root.filePath("homelink")}) {
        qputenv("HOME", home.toUtf8());
        const std::pair<QString, bool> cases[] = {
            {"~/Documents/key.json", false},
            {root.filePath("disk/papers/key.json"), false},
            {"~/Music/key.json", false},
            {root.filePath("home/Music/key.json"), false},
            {"~/key.json", true},
        };
        for (const auto& [path, read] : cases)
            EXPECT_EQ(ServiceAccountReader::readKeyFile(path).has_value(), read)
                << home.toStdString() << " " << path.toStdString();
    }
    qputenv("HOME", savedHome);
}

TEST(AccountText, Rules)
{
    const QString longAddress = QString(250, 'a') + "@b.co";
    const std::pair<QString, std::optional<QString>> emails[] = {
        {" ann@example.com\n", "ann@example.com"},
        {"a@b", "a@b"},
        {"@ab", std::nullopt},
        {"ab@", std::nullopt},
        {"a@@b", std::nullopt},
        {"a@b@c", std::nullopt},
        {"an n@example.com", std::nullopt},
        {"ann@exa\u200Bmple.com", std::nullopt},
        {"a\u0007@b", std::nullopt},
        {"ab", std::nullopt},
        {longAddress, std::nullopt},
        {QString(249, 'a') + "@b.co", QString(249, 'a') + "@b.co"},
    };
    for (const auto& [text, result] : emails)
        EXPECT_EQ(AccountText::email(text), result) << text.toStdString();

    const std::pair<std::optional<QString>, std::optional<QString>> names[] = {
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {" An\u0007n Example ", "Ann Example"},
        {QString(150, 'x'), QString(100, 'x')},
        {QString(99, 'x') + "e\u0301z", QString(99, 'x') + "e\u0301"},
    };
    for (const auto& [text, result] : names)
        EXPECT_EQ(AccountText::name(text), result);

    const std::pair<std::optional<QString>, const char*> codes[] = {
        {"rateLimitExceeded", "rateLimitExceeded"},
        {"invalid_grant/more text", "invalid_grant"},
        {"/path_not_found/..", "path_not_found"},
        {"", "other"},
        {"/", "other"},
        {std::nullopt, "other"},
        {QString(41, 'a'), "other"},
        {QString(40, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"caf\u00e9", "other"},
        {"too-many", "other"},
    };
    for (const auto& [text, result] : codes)
        EXPECT_EQ(AccountText::code(text), QString::fromUtf8(result));
}
