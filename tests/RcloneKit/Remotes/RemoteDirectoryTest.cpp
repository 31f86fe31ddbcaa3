/*
 * Checks how configuration facts, typed names and detected accounts turn into a remote's service
 * name, scope, account identity, account key, logo and place in the sorted groups. One test writes
 * a temporary configuration, lets the real rclone dump it and parses that output, so it also
 * covers the path from stored options to facts. The others build facts by hand through small
 * helpers and need no rclone. The last test covers the JSON form of a detected account, alone and
 * in a map.
 */
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/ConfigFacts.h"

#include "support/RealRclone.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Leaves the remaining facts at their defaults, so a test sets just the fields its result depends
// on.
RemoteFacts factsOf(const QString& type)
{
    RemoteFacts facts;
    facts.type = type;
    return facts;
}

// The time is fixed and in whole seconds, which keeps equality and the JSON number repeatable. The
// type goes into the facts, so a test can pair a remote with a detection made for another type.
DetectedAccount detectedAs(const QString& email, const QString& type)
{
    DetectedAccount account;
    account.email = email;
    account.displayName = QStringLiteral("Ann Example");
    account.checkedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    account.facts = factsOf(type);
    return account;
}

QStringList names(const QList<Remote>& remotes)
{
    QStringList out;
    for (const Remote& r : remotes)
        out << r.name;
    return out;
}

} // namespace

TEST(RemoteDirectory, ServiceNamesScopesAndKeys)
{
    RemoteFacts aws = factsOf("s3");
    aws.provider = "AWS";
    RemoteFacts wasabi = factsOf("s3");
    wasabi.provider = "Wasabi";
    RemoteFacts shared = factsOf("drive");
    shared.sharedDrive = true;
    // Both flags are set on purpose: the expected scope is "Shared drive", so a shared drive wins
    // over a folder root.
    shared.folderRoot = true;
    RemoteFacts folder = factsOf("drive");
    folder.folderRoot = true;
    const Remote s3{"b", "s3", std::nullopt};
    const Remote drive{"gd", "drive", std::nullopt};

    // The provider is appended only when it says more than the service name: AWS and missing facts
    // both give plain "S3", while Wasabi is added after a middle dot.
    EXPECT_EQ(RemoteDirectory::serviceName(s3, aws), QStringLiteral("S3"));
    EXPECT_EQ(RemoteDirectory::serviceName(s3, wasabi), QStringLiteral("S3 \u00B7 Wasabi"));
    EXPECT_EQ(RemoteDirectory::serviceName(s3, std::nullopt), QStringLiteral("S3"));
    // The memory type has no display name of its own, so its raw type is returned.
    EXPECT_EQ(RemoteDirectory::serviceName(Remote{"m", "memory", {}}, std::nullopt),
              QStringLiteral("memory"));

    EXPECT_EQ(RemoteDirectory::scope(drive, shared), QStringLiteral("Shared drive"));
    EXPECT_EQ(RemoteDirectory::scope(drive, folder), QStringLiteral("One folder"));
    EXPECT_EQ(RemoteDirectory::scope(drive, factsOf("drive")), QStringLiteral("My Drive"));
    // Missing facts give no scope at all, which differs from known facts with both flags off,
    // where the answer is "My Drive".
    EXPECT_FALSE(RemoteDirectory::scope(drive, std::nullopt));
    EXPECT_FALSE(RemoteDirectory::scope(s3, aws));

    // The label is trimmed, line break included, and put in lower case before it becomes a key, so
    // spellings of one address meet in one key.
    EXPECT_EQ(RemoteDirectory::accountKey(drive, QStringLiteral(" Ann@Example.com\n")),
              QStringLiteral("account:ann@example.com"));
    // A label of blanks counts as no label: the key falls back to the remote's own name instead of
    // an empty account shared by many.
    EXPECT_EQ(RemoteDirectory::accountKey(drive, QStringLiteral("  ")), QStringLiteral("remote:gd"));
    EXPECT_EQ(RemoteDirectory::accountKey(drive, std::nullopt), QStringLiteral("remote:gd"));
}

// Follows each identity to its source. A typed name beats the configuration, as "box" shows, and
// detection serves "gd2", whose configuration names nobody.
TEST(RemoteDirectory, AccountIdentityFromRealConfiguration)
{
    FerrowTest::TempRcloneConfig config;
    config.addRemote("gd", "drive", {{"impersonate", "boss@example.com"}});
    config.addRemote("gd2", "drive", {});
    config.addRemote("box", "sftp", {{"host", "example.org"}, {"user", "me"}});
    config.addRemote("hostOnly", "ftp", {{"host", "ftp.example.org"}});
    config.addRemote("userOnly", "sftp", {{"user", "me"}});
    config.addRemote("dav", "webdav", {{"url", "https://dav.example.net/x"}, {"user", "u"}});
    config.addRemote("wasabi", "s3", {{"provider", "Wasabi"}, {"region", "eu-central-1"}});
    config.addRemote("aws", "s3", {{"region", "auto"}});
    const auto dump = FerrowTest::runRealRclone(config, {"config", "dump"});
    // Parsing the output of a failed dump would only hide the real cause behind many wrong
    // identities, so the test ends here.
    ASSERT_EQ(dump.status, 0);
    const auto facts = ConfigFacts::parse(dump.output);

    // The blank name for gd2 must be passed over in favour of the detected address, while the name
    // for box is used after trimming.
    const RemoteDirectory::Named named{{"gd2", "  "}, {"box", " typed name \n"}};
    // The detection for gd was made for dropbox although the remote is a drive; the expected
    // identity is the impersonated address from the configuration.
    const RemoteDirectory::Detected detected{{"gd2", detectedAs("ann@example.com", "drive")},
                                             {"gd", detectedAs("old@example.com", "dropbox")}};
    // A host alone is enough for an identity, a user alone is not, and both join as user@host,
    // with the host taken from the URL for webdav. For s3 a missing provider reads as AWS and the
    // region "auto" is left out. The closing flag is false for the two s3 rows, whose label comes
    // from provider and region.
    const struct {
        Remote remote;
        std::optional<AccountIdentity> identity;
    } cases[] = {
        {{"gd", "drive", {}}, AccountIdentity{"boss@example.com", std::nullopt, AccountSource::config, true}},
        {{"gd2", "drive", {}},
         AccountIdentity{"ann@example.com", "Ann Example", AccountSource::detected, true}},
        {{"box", "sftp", {}}, AccountIdentity{"typed name", std::nullopt, AccountSource::typed, true}},
        {{"hostOnly", "ftp", {}},
         AccountIdentity{"ftp.example.org", std::nullopt, AccountSource::config, true}},
        {{"userOnly", "sftp", {}}, std::nullopt},
        {{"dav", "webdav", {}},
         AccountIdentity{"u@dav.example.net", std::nullopt, AccountSource::config, true}},
        {{"wasabi", "s3", {}},
         AccountIdentity{"Wasabi \u00B7 eu-central-1", std::nullopt, AccountSource::config, false}},
        {{"aws", "s3", {}}, AccountIdentity{"AWS", std::nullopt, AccountSource::config, false}},
        {{"local", "local", {}}, std::nullopt},
        {{"unknown", "drive", {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // "local" and "unknown" are not in the configuration. Asking contains() first passes them
        // as missing facts, where value() alone would hand over a default object.
        const auto f =
            facts.contains(c.remote.name) ? std::optional(facts.value(c.remote.name)) : std::nullopt;
        EXPECT_EQ(RemoteDirectory::accountIdentity(c.remote, f, named, detected), c.identity)
            << c.remote.name.toStdString();
        // The label must agree with the identity in every row, including those that have none.
        EXPECT_EQ(RemoteDirectory::accountLabel(c.remote, f, named, detected),
                  c.identity ? std::optional(c.identity->label) : std::nullopt);
    }
}

TEST(RemoteDirectory, GroupsInFindersOrder)
{
    RemoteFacts wasabi = factsOf("s3");
    wasabi.provider = "Wasabi";
    // No provider is set here, yet the remote must land in the plain S3 group and be labelled AWS
    // with its region.
    RemoteFacts aws = factsOf("s3");
    aws.region = "us-east-1";
    RemoteFacts sftpUserOnly = factsOf("sftp");
    sftpUserOnly.user = "me";
    RemoteFacts sftpHost = factsOf("sftp");
    sftpHost.host = "example.org";
    const QList<Remote> remotes{
        {"sftp-a", "sftp", {}},   {"w", "s3", {}}, {"drive 10", "drive", {}}, {"drive 9", "drive", {}},
        {"Drive 2", "drive", {}}, {"b", "s3", {}}, {"sftp-b", "sftp", {}},    {"mine", "drive", {}},
    };
    // The drives have no facts at all, so their labels can come only from detection.
    const RemoteDirectory::FactsMap facts{
        {"w", wasabi}, {"b", aws}, {"sftp-a", sftpUserOnly}, {"sftp-b", sftpHost}};
    const RemoteDirectory::Detected detected{{"drive 10", detectedAs("Ann@example.com", "drive")},
                                             {"drive 9", detectedAs("ann@example.com", "drive")},
                                             {"Drive 2", detectedAs("ann@example.com", "drive")}};
    const auto groups = RemoteDirectory::groups(remotes, facts, {}, detected);

    QStringList services;
    for (const ServiceGroup& g : groups)
        services << g.name;
    // Services are sorted by display name, not by first appearance: an sftp remote opens the input
    // but SFTP is last.
    EXPECT_EQ(services, (QStringList{"Google Drive", "S3", "S3 \u00B7 Wasabi", "SFTP"}));

    const ServiceGroup& drive = groups.at(0);
    ASSERT_EQ(drive.accounts.size(), 3);
    // Two spellings of one address are two groups here (the first met goes first, as the order finds
    // them equal), but one account key.
    EXPECT_EQ(drive.accounts.at(0).label, QStringLiteral("Ann@example.com"));
    EXPECT_EQ(names(drive.accounts.at(0).remotes), (QStringList{"drive 10"}));
    EXPECT_EQ(drive.accounts.at(1).label, QStringLiteral("ann@example.com"));
    // Case is ignored and digits count by value, so "Drive 2" precedes "drive 9" although it was
    // given later.
    EXPECT_EQ(names(drive.accounts.at(1).remotes), (QStringList{"Drive 2", "drive 9"}));
    // The group without a label holds "mine" and comes after the labelled ones.
    EXPECT_FALSE(drive.accounts.at(2).label);
    // The service's list joins its accounts in order and isn't sorted again, which is why "drive
    // 10" stays ahead of "Drive 2".
    EXPECT_EQ(names(drive.remotes()), (QStringList{"drive 10", "Drive 2", "drive 9", "mine"}));
    // The labels are crossed between the two remotes, and the keys still match because a label
    // decides the key and the remote's name plays no part.
    EXPECT_EQ(RemoteDirectory::accountKey(remotes.at(2), drive.accounts.at(1).label),
              RemoteDirectory::accountKey(remotes.at(3), drive.accounts.at(0).label));

    const ServiceGroup& s3 = groups.at(1);
    EXPECT_EQ(s3.type, QStringLiteral("s3"));
    EXPECT_FALSE(s3.provider);
    EXPECT_EQ(s3.accounts.at(0).label, QStringLiteral("AWS \u00B7 us-east-1"));
    EXPECT_EQ(groups.at(2).provider, QStringLiteral("Wasabi"));

    const ServiceGroup& sftp = groups.at(3);
    ASSERT_EQ(sftp.accounts.size(), 2);
    // The labelled group leads here too, though the unlabelled sftp-a came first in the input.
    EXPECT_EQ(sftp.accounts.at(0).label, QStringLiteral("example.org"));
    EXPECT_FALSE(sftp.accounts.at(1).label);
    EXPECT_EQ(names(sftp.accounts.at(1).remotes), (QStringList{"sftp-a"}));

    EXPECT_TRUE(RemoteDirectory::groups({}, {}, {}, {}).isEmpty());

    // Remotes inside one account sort by number value, whatever their case.
    const QList<Remote> numbered{
        {"drive 10", "drive", {}}, {"drive 9", "drive", {}}, {"Drive 1", "drive", {}}};
    // Without facts, names or detections the three drives share one unlabelled group, so this
    // order is purely that of names.
    EXPECT_EQ(names(RemoteDirectory::groups(numbered, {}, {}, {}).at(0).remotes()),
              (QStringList{"Drive 1", "drive 9", "drive 10"}));
}

TEST(RemoteDirectory, Logos)
{
    // An s3 provider without a logo of its own, such as IDrive here, falls back to the general s3
    // logo. Webdav has no such fallback: an unmatched or missing vendor gives no logo.
    const struct {
        const char* type;
        std::optional<QString> provider;
        std::optional<QString> vendor;
        std::optional<QString> logo;
    } cases[] = {
        {"drive", {}, {}, "googledrive"},
        {"azurefiles", {}, {}, "azure"},
        {"google cloud storage", {}, {}, "googlecloud"},
        {"swift", {}, {}, "openstack"},
        {"s3", "Minio", {}, "minio"},
        {"s3", "Cloudflare", {}, "cloudflare"},
        {"s3", "IDrive", {}, "amazons3"},
        {"s3", {}, {}, "amazons3"},
        {"webdav", {}, "NextCloud", "nextcloud"},
        {"webdav", {}, {}, std::nullopt},
        {"webdav", {}, "owncloud", std::nullopt},
        {"sftp", {}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteDirectory::logoName(c.type, c.provider, c.vendor), c.logo) << c.type;

    const QStringList& all = RemoteDirectory::allLogoNames();
    // The size and both ends are pinned, so adding, dropping or moving a logo at either end needs
    // a change here.
    EXPECT_EQ(all.size(), 17);
    EXPECT_EQ(all.first(), QStringLiteral("googledrive"));
    EXPECT_EQ(all.last(), QStringLiteral("nextcloud"));
}

TEST(DetectedAccount, JsonFormRoundTrips)
{
    DetectedAccount account = detectedAs("ann@example.com", "drive");
    // The optional picture is filled in so that the round trip covers it as well.
    account.pictureURL = "https://example.com/p.png";
    const QJsonObject json = account.toJson();
    // The time is stored in seconds from a later starting point than Unix time: 1700000000 -
    // 978307200 = 721692800. Reading it as plain Unix time would shift the date by that
    // difference.
    EXPECT_DOUBLE_EQ(json.value("checkedAt").toDouble(), 1700000000.0 - 978307200.0);
    EXPECT_EQ(DetectedAccount::fromJson(json), account);
    // An email that isn't a string drops just its own entry; the good one beside it survives.
    const auto map =
        DetectedAccount::mapFromJson(QJsonObject{{"gd", json}, {"bad", QJsonObject{{"email", 1}}}});
    EXPECT_EQ(map.keys(), QStringList{"gd"});
}
