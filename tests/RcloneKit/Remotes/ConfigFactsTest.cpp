/*
 * Checks how ConfigFacts::parse() turns rclone's configuration dump into one RemoteFacts per
 * remote, and how driveClients() sorts the Drive remotes by their client ID. realDump() puts the
 * sections into a temporary configuration and lets the real rclone print it, while hand-written
 * JSON supplies shapes that rclone does not produce. Tables then pair section names with the
 * expected facts, above all where the data of aliases and other wrappers ends up. Damaged or
 * misshapen input must raise the right kind of error.
 */
#include "RcloneKit/Remotes/ConfigFacts.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/RealRclone.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using RcloneKit::DriveClient;
using RcloneKit::JsonSyntaxError;
using RcloneKit::RcloneError;
using RcloneKit::RemoteFacts;
using RcloneKit::ConfigFacts::driveClients;
namespace ConfigFacts = RcloneKit::ConfigFacts;

namespace {

using Keys = QList<QPair<QString, QString>>;

// The dump of a throw-away configuration made of these sections, as the real rclone prints it.
QByteArray realDump(const QList<std::tuple<QString, QString, Keys>>& sections)
{
    FerrowTest::TempRcloneConfig config;
    for (const auto& [name, type, keys] : sections)
        config.addRemote(name, type, keys);
    // Has to run while config is in scope, since the temporary configuration belongs to it. What
    // is returned is only the printed text, which needs no file any more.
    const auto answer = FerrowTest::runRealRclone(config, {QStringLiteral("config"), QStringLiteral("dump")});
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded
    // here and the test continues with whatever was printed.
    EXPECT_EQ(answer.status, 0);
    return answer.output;
}

RemoteFacts factsOfType(const QString& type)
{
    // The other fields keep their defaults, so a comparison also fails when parse() sets a fact
    // that the test did not name.
    RemoteFacts facts;
    facts.type = type;
    return facts;
}

} // namespace

TEST(ConfigFacts, FactsOfRealSections)
{
    // The values carry blanks, mixed case and whole URLs to be tidied. Some sections also hold a
    // token, a secret key or a password, and none of these appears in the expected facts.
    const QByteArray dump = realDump({
        {"gd",
         "drive",
         {{"team_drive", "0ABC"},
          {"impersonate", " boss@example.com "},
          {"token", R"({"access_token":"s"})"}}},
        {"folder", "drive", {{"root_folder_id", "1xyz"}, {"service_account_file", "/opt/key.json"}}},
        {"wasabi",
         "s3",
         {{"provider", "Wasabi"}, {"region", "eu-central-1"}, {"secret_access_key", "hidden"}}},
        {"minio",
         "s3",
         {{"provider", "Minio"}, {"endpoint", "https://key:pw@minio.jane-home.net:9000/bucket"}}},
        {"swift",
         "swift",
         {{"auth", "https://auth.jane-home.net/v3"}, {"storage_url", "https://store.lan/x"}}},
        {"box",
         "sftp",
         {{"host", "example.org"},
          {"user", "me"},
          {"port", "2222"},
          {"key_file", "~/.ssh/id"},
          {"disable_hashcheck", "TRUE"},
          {"pass", "obscured"}}},
        {"plain", "sftp", {{"host", " "}, {"disable_hashcheck", "false"}}},
        {"dav",
         "webdav",
         {{"url", "https://cloud.example.net:8443/remote.php/dav"}, {"vendor", "nextcloud"}}},
        {"badurl", "webdav", {{"url", "not a url"}}},
        {"note", "local", {{"description", "  Scratch\tdisk "}}},
    });
    const auto facts = ConfigFacts::parse(dump);

    RemoteFacts gd = factsOfType("drive");
    // Any text in team_drive sets the flag; the ID itself is not kept. The address to impersonate
    // is kept, without the blanks around it.
    gd.sharedDrive = true;
    gd.impersonate = "boss@example.com";
    RemoteFacts folder = factsOfType("drive");
    folder.folderRoot = true;
    // The path of the key file is reduced to a yes or no, as is the ID of the root folder.
    folder.serviceAccount = true;
    RemoteFacts wasabi = factsOfType("s3");
    wasabi.provider = "Wasabi";
    wasabi.region = "eu-central-1";
    RemoteFacts minio = factsOfType("s3");
    minio.provider = "Minio";
    // The scheme, the "key:pw" before the @ and the "/bucket" at the end are cut from the URL,
    // while the port 9000 stays as part of the endpoint.
    minio.endpoint = "minio.jane-home.net:9000";
    RemoteFacts swift = factsOfType("swift");
    // Comes from the auth URL, although the section has a storage_url too. That URL names no port,
    // so only the host is left.
    swift.endpoint = "auth.jane-home.net";
    RemoteFacts box = factsOfType("sftp");
    box.host = "example.org";
    box.user = "me";
    box.port = "2222";
    box.keyFile = true;
    // "TRUE" counts whatever its case. The section "plain" has "false" for the same key, and its
    // flag stays unset.
    box.checksumOff = true;
    RemoteFacts dav = factsOfType("webdav");
    // Unlike the s3 endpoint, a webdav host is kept without its port, so 8443 is dropped along
    // with the path.
    dav.host = "cloud.example.net";
    dav.vendor = "nextcloud";
    RemoteFacts note = factsOfType("local");
    // Only the blanks at both ends go; the tab between the words is part of the text.
    note.description = "Scratch\tdisk";
    note.onThisComputer = true;
    // No section above is called "local" or "mem". Both come with the temporary configuration, not
    // from parse(), which returns nothing for an empty dump, and they count in the size compared
    // below.
    RemoteFacts local = factsOfType("local");
    local.onThisComputer = true;

    // "plain" has a blank host and "badurl" a URL without one, so both are expected to hold
    // nothing but their type, with no error raised.
    const QHash<QString, RemoteFacts> expected{
        {"gd", gd},
        {"folder", folder},
        {"wasabi", wasabi},
        {"minio", minio},
        {"swift", swift},
        {"box", box},
        {"plain", factsOfType("sftp")},
        {"dav", dav},
        {"badurl", factsOfType("webdav")},
        {"note", note},
        {"local", local},
        {"mem", factsOfType("memory")},
    };
    // The loop below visits only the expected names, so a remote too many shows up here alone.
    EXPECT_EQ(facts.keys().size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // value() gives default facts for a name that is not there, whose empty type differs from
        // each expected one, so a lost remote fails the comparison.
        EXPECT_EQ(facts.value(it.key()), it.value()) << it.key().toStdString();
        // Facts must also come back unchanged from their JSON form, with unset fields still unset.
        EXPECT_EQ(RemoteFacts::fromJson(facts.value(it.key()).toJson()), it.value())
            << it.key().toStdString();
    }
}

TEST(ConfigFacts, TypesAndValuesAsTheDumpHoldsThem)
{
    // rclone writes every value as text; these hand-made dumps hold what rclone never prints.
    const auto facts = ConfigFacts::parse(R"({
        "spaced": {"type": " drive ", "team_drive": "x"},
        "numbers": {"type": "sftp", "port": 22, "host": true, "user": null},
        "empty": {}
    })");
    // The blanks around " drive " are trimmed before the type is used, since sharedDrive is set
    // only by reading the section as a Drive one.
    RemoteFacts spaced = factsOfType("drive");
    spaced.sharedDrive = true;
    EXPECT_EQ(facts.value("spaced"), spaced);
    // A number, a boolean or a null counts as no value at all: port 22 does not become "22", and
    // the rest of the section is still read.
    EXPECT_EQ(facts.value("numbers"), factsOfType("sftp"));
    // A section without a type is kept, with an empty one, instead of being left out.
    EXPECT_EQ(facts.value("empty"), factsOfType(""));
}

TEST(ConfigFacts, AliasesFollowToTheirData)
{
    const QByteArray dump = realDump({
        {"gd", "drive", {}},
        {"bucket", "s3", {{"provider", "AWS"}}},
        {"toDrive", "alias", {{"remote", "gd:Photos/2024"}}},
        {"toDisk", "alias", {{"remote", "/media/disk/folder"}}},
        {"toColonPath", "alias", {{"remote", "/media/a:b/folder"}}},
        {"onTheFly", "alias", {{"remote", ":s3:bucket"}}},
        {"hop1", "alias", {{"remote", "bucket:data"}}},
        {"hop2", "alias", {{"remote", "hop1:"}}},
        {"loopA", "alias", {{"remote", "loopB:"}}},
        {"loopB", "alias", {{"remote", "loopA:x"}}},
        {"nowhere", "alias", {{"remote", "ghost:x"}}},
        {"c1", "alias", {{"remote", "c2:"}}},
        {"c2", "alias", {{"remote", "c3:"}}},
        {"c3", "alias", {{"remote", "c4:"}}},
        {"c4", "alias", {{"remote", "bucket:"}}},
        {"c0", "alias", {{"remote", "c1:"}}},
    });
    const auto facts = ConfigFacts::parse(dump);
    // dataType holds the type found at the end of an alias chain. It is nullopt for "gd", which is
    // no alias, and where the chain loops, names a missing remote or uses an unnamed one. The
    // limit on depth lies between two rows: c1 reaches "bucket" in four steps by way of c2, c3 and
    // c4, while c0 would need five and gets nothing. In "toColonPath" the colon comes after a
    // slash, so the text is a path and not a remote's name.
    const std::pair<const char*, std::optional<QString>> table[] = {
        {"toDrive", "drive"},
        {"toDisk", "local"},
        {"toColonPath", "local"},
        {"onTheFly", std::nullopt},
        {"hop1", "s3"},
        {"hop2", "s3"},
        {"loopA", std::nullopt},
        {"loopB", std::nullopt},
        {"nowhere", std::nullopt},
        {"c1", "s3"},
        {"c0", std::nullopt},
        {"gd", std::nullopt},
    };
    for (const auto& [name, type] : table)
        EXPECT_EQ(facts.value(name).dataType, type) << name;
}

// Where the data of each wrapper lands, followed through the whole chain as rclone's own dump holds
// it: a local remote, a plain or relative path, an unnamed local remote, or a chain that loops, runs
// too deep or names a remote that is not there, all end on this computer.
TEST(ConfigFacts, ChainsThatEndOnThisComputer)
{
    const QByteArray dump = realDump({
        {"disk", "local", {}},
        {"mem", "memory", {}},
        {"gd", "drive", {}},
        {"box", "sftp", {{"host", "127.0.0.1"}}},
        {"toPath", "alias", {{"remote", "/srv/x"}}},
        {"toColonPath", "alias", {{"remote", "/media/a:b"}}},
        {"toRelative", "alias", {{"remote", "./-x"}}},
        {"toBareName", "alias", {{"remote", "folder"}}},
        {"toOddName", "alias", {{"remote", "~x:y"}}},
        {"toUnnamedLocal", "alias", {{"remote", ":local:/srv/x"}}},
        {"toUnnamedLocalOptions", "alias", {{"remote", ":local,nounc=true:/srv"}}},
        {"toUnnamedS3", "alias", {{"remote", ":s3,provider=AWS:bucket"}}},
        {"toUnnamedAlias", "alias", {{"remote", ":alias,remote=/srv:"}}},
        {"toDisk", "alias", {{"remote", "disk:sub"}}},
        {"toDrive", "alias", {{"remote", "gd:Photos"}}},
        {"toDriveOptions", "alias", {{"remote", "gd,shared_with_me=true:x"}}},
        {"hop1", "alias", {{"remote", "toDisk:a"}}},
        {"hop2", "alias", {{"remote", "hop1:b"}}},
        {"hop3", "alias", {{"remote", "hop2:c"}}},
        {"cryptDisk", "crypt", {{"remote", "hop3:vault"}, {"password", "x"}}},
        {"cryptDrive", "crypt", {{"remote", "gd:vault"}, {"password", "x"}}},
        {"hasherPath", "hasher", {{"remote", "/srv/h"}}},
        {"hasherBox", "hasher", {{"remote", "box:h"}}},
        {"chunkerCrypt", "chunker", {{"remote", "cryptDisk:c"}}},
        {"compressMem", "compress", {{"remote", "mem:z"}}},
        {"compressPath", "compress", {{"remote", "/srv/z"}}},
        {"unionMixed", "union", {{"upstreams", "gd:a disk:b:ro"}}},
        {"unionQuoted", "union", {{"upstreams", "gd:a \"box:with space:nc\""}}},
        {"unionQuotedPath", "union", {{"upstreams", "gd:a \"/srv/with space\""}}},
        {"combineMixed", "combine", {{"upstreams", "docs=gd:Docs files=/home/u/files"}}},
        {"combineClouds", "combine", {{"upstreams", "docs=gd:Docs pics=toDrive:p"}}},
        {"unionOfWrappers", "union", {{"upstreams", "cryptDrive: compressMem:"}}},
        {"aliasEmpty", "alias", {}},
        {"nowhere", "alias", {{"remote", "ghost:x"}}},
        {"loopA", "alias", {{"remote", "loopB:"}}},
        {"loopB", "alias", {{"remote", "loopA:x"}}},
    });
    const auto facts = ConfigFacts::parse(dump);
    // One upstream on this computer is enough for a union or combine: "unionMixed" joins gd:a with
    // disk:b:ro and is true, whereas "combineClouds" leads to Drive both times and is false.
    // Quotes keep an upstream with a blank in one piece, so "unionQuoted" sees the sftp remote
    // "box" and not a stray path. An alias without any remote, "aliasEmpty", counts as here.
    const std::pair<const char*, bool> table[] = {
        {"disk", true},
        {"mem", false},
        {"gd", false},
        {"box", false},
        {"toPath", true},
        {"toColonPath", true},
        {"toRelative", true},
        {"toBareName", true},
        {"toOddName", true},
        {"toUnnamedLocal", true},
        {"toUnnamedLocalOptions", true},
        {"toUnnamedS3", false},
        {"toUnnamedAlias", true},
        {"toDisk", true},
        {"toDrive", false},
        {"toDriveOptions", false},
        {"hop1", true},
        {"hop3", true},
        {"cryptDisk", true},
        {"cryptDrive", false},
        {"hasherPath", true},
        {"hasherBox", false},
        {"chunkerCrypt", true},
        {"compressMem", false},
        {"compressPath", true},
        {"unionMixed", true},
        {"unionQuoted", false},
        {"unionQuotedPath", true},
        {"combineMixed", true},
        {"combineClouds", false},
        {"unionOfWrappers", false},
        {"aliasEmpty", true},
        {"nowhere", true},
        {"loopA", true},
        {"loopB", true},
    };
    // The fact is expected to be either true or absent: a false in the table stands for nullopt,
    // not for an optional that holds false.
    for (const auto& [name, here] : table)
        EXPECT_EQ(facts.value(QString::fromLatin1(name)).onThisComputer,
                  here ? std::optional(true) : std::nullopt)
            << name;
    // "Crypt" is written with a capital to show that the type is matched without regard to case.
    for (const char* type : {"alias", "Crypt", "hasher", "chunker", "compress", "union", "combine"})
        EXPECT_TRUE(ConfigFacts::storesThroughOthers(QString::fromLatin1(type))) << type;
    for (const char* type : {"local", "drive", "sftp", "memory", "s3"})
        EXPECT_FALSE(ConfigFacts::storesThroughOthers(QString::fromLatin1(type))) << type;
}

// rclone lays the options of a connection string over the remote it names, "type" and "remote"
// among them, at every link of a chain, and makes a ":type,…" remote from its own options: each is
// followed, and whatever cannot be followed for certain ends on this computer.
TEST(ConfigFacts, ConnectionStringOptionsAreFollowedAtEveryLink)
{
    // The targets build on two remotes away from this computer, "mem" and "gd", so an answer of
    // true has to come from the options or from a string that cannot be followed. Options are
    // tried bare, in single and in double quotes, repeated, and within an upstream. Quotes matter
    // because a value may itself contain the comma or colon that would otherwise end it.
    const QByteArray dump = realDump({
        {"mem", "memory", {}},
        {"gd", "drive", {}},
        {"amem", "alias", {{"remote", "mem:"}}},
        {"typeLocal", "alias", {{"remote", "mem,type=local:/some/dir"}}},
        {"typeLocalQuoted", "alias", {{"remote", "mem,type='local':/some/dir"}}},
        {"typeLocalDoubled", "alias", {{"remote", "mem,x=\"a\"\"b\",type=local:/some/dir"}}},
        {"typeLocalLater", "alias", {{"remote", "mem,type=memory,type=local:/d"}}},
        {"typeMemory", "alias", {{"remote", "mem,type=memory:x"}}},
        {"typeOtherCase", "alias", {{"remote", "mem,Type=memory:x"}}},
        {"aliasOfTypeLocal", "alias", {{"remote", "typeLocal:sub"}}},
        {"cryptTypeLocal", "crypt", {{"remote", "mem,type=local:/some/dir"}, {"password", "x"}}},
        {"hasherRemoteLocal", "hasher", {{"remote", "amem,remote=/some/dir:"}}},
        {"hasherRemoteQuoted", "hasher", {{"remote", "amem,remote='/a,b:c':"}}},
        {"hasherRemoteFar", "hasher", {{"remote", "amem,remote='gd:x':"}}},
        {"overDiskToMem", "alias", {{"remote", "typeLocal,remote='mem:':"}}},
        // Unquoted, a value ends at the first colon: "mem" here is a folder of this computer.
        {"overDiskUnquoted", "alias", {{"remote", "typeLocal,remote=mem:"}}},
        {"flag", "alias", {{"remote", "gd,shared_with_me:x"}}},
        {"onTheFlyAliasFar", "alias", {{"remote", ":alias,remote='mem:x':y"}}},
        {"onTheFlyAliasHere", "alias", {{"remote", ":alias,remote='mem,type=local:/d':"}}},
        {"onTheFlyAliasBare", "alias", {{"remote", ":alias:x"}}},
        {"onTheFlyCryptFar", "crypt", {{"remote", ":crypt,remote=\"gd:v\",password=x:"}}},
        {"onTheFlyMemory", "alias", {{"remote", ":memory:x"}}},
        {"onTheFlyTyped", "alias", {{"remote", ":memory,type=local:x"}}},
        {"unionOverride", "union", {{"upstreams", "gd:a \"mem,type=local:/u\""}}},
        {"unionFar", "union", {{"upstreams", "gd:a mem,type=memory:b"}}},
        {"unclosedQuote", "alias", {{"remote", "mem,remote='x:"}}},
        {"junkAfterQuote", "alias", {{"remote", "mem,x='a'b:y"}}},
        {"emptyOption", "alias", {{"remote", "mem,,type=memory:y"}}},
    });
    const auto facts = ConfigFacts::parse(dump);
    // An option can turn the answer either way. "hasherRemoteLocal" puts /some/dir in place of
    // amem's own target and becomes true; "overDiskToMem" replaces the local target of typeLocal
    // with mem: and becomes false. In "onTheFlyTyped" the type option changes nothing, as an
    // unnamed remote takes its type from the word after the first colon.
    const std::pair<const char*, bool> table[] = {
        {"amem", false},
        {"typeLocal", true},
        {"typeLocalQuoted", true},
        {"typeLocalDoubled", true},
        {"typeLocalLater", true},
        {"typeMemory", false},
        {"typeOtherCase", true},
        {"aliasOfTypeLocal", true},
        {"cryptTypeLocal", true},
        {"hasherRemoteLocal", true},
        {"hasherRemoteQuoted", true},
        {"hasherRemoteFar", false},
        {"overDiskToMem", false},
        {"overDiskUnquoted", true},
        {"flag", false},
        {"onTheFlyAliasFar", false},
        {"onTheFlyAliasHere", true},
        {"onTheFlyAliasBare", true},
        {"onTheFlyCryptFar", false},
        {"onTheFlyMemory", false},
        {"onTheFlyTyped", false},
        {"unionOverride", true},
        {"unionFar", false},
        {"unclosedQuote", true},
        {"junkAfterQuote", true},
        {"emptyOption", true},
    };
    // An unclosed quote, text straight after a closing quote and an empty option all expect true,
    // although "mem" itself is not on this computer: a string that cannot be read is not followed
    // by guesswork.
    for (const auto& [name, here] : table)
        EXPECT_EQ(facts.value(QString::fromLatin1(name)).onThisComputer,
                  here ? std::optional(true) : std::nullopt)
            << name;
}

TEST(ConfigFacts, DriveClients)
{
    const QByteArray dump = realDump({
        {"mine", "drive", {{"client_id", "123.apps.googleusercontent.com"}}},
        {"padded", "drive", {{"client_id", " 123.apps.googleusercontent.com "}}},
        {"upper", "drive", {{"client_id", "123.APPS.googleusercontent.com"}}},
        {"envAuth", "drive", {{"client_id", "123.apps.googleusercontent.com"}, {"env_auth", "True"}}},
        {"keyed", "drive", {{"service_account_file", "/opt/k.json"}}},
        {"inline", "drive", {{"service_account_credentials", R"({"client_email":"a@b"})"}}},
        {"plain", "drive", {}},
        {"notDrive", "dropbox", {{"client_id", "x"}}},
    });
    // The ID to be recognised as the user's own; the sections above carry it unchanged, with
    // blanks around it, or with some letters in capitals.
    const QString yours = QStringLiteral("123.apps.googleusercontent.com");
    // Blanks around the ID are ignored, but its case is not, so "padded" is yours and "upper" is
    // another. "envAuth" has the very same ID and is still noSignIn, because env_auth comes before
    // the ID. "notDrive" is missing since only Drive remotes are sorted.
    const QHash<QString, DriveClient> withYours{
        {"mine", DriveClient::yours},     {"padded", DriveClient::yours},
        {"upper", DriveClient::another},  {"envAuth", DriveClient::noSignIn},
        {"keyed", DriveClient::noSignIn}, {"inline", DriveClient::noSignIn},
        {"plain", DriveClient::shared},
    };
    EXPECT_EQ(driveClients(dump, yours), withYours);
    // With no ID to compare against, nothing can be yours: the same remotes turn into another,
    // while one without an ID is still shared.
    const auto without = driveClients(dump, std::nullopt);
    EXPECT_EQ(without.value("mine"), DriveClient::another);
    EXPECT_EQ(without.value("padded"), DriveClient::another);
    EXPECT_EQ(without.value("plain"), DriveClient::shared);
    EXPECT_FALSE(without.contains("notDrive"));

    for (DriveClient c :
         {DriveClient::shared, DriveClient::yours, DriveClient::another, DriveClient::noSignIn})
        EXPECT_EQ(RcloneKit::fromWord<DriveClient>(RcloneKit::word(c)), c);
    // Spelled out because the round trip above would also pass if the word were changed in both
    // directions at once.
    EXPECT_EQ(RcloneKit::word(DriveClient::noSignIn), QStringLiteral("noSignIn"));
}

TEST(ConfigFacts, FailuresByShape)
{
    // Both texts are valid JSON of the wrong shape, so the error is "unreadable" and not one of
    // syntax. In the second, "a" is in order, which shows that one bad entry fails the whole dump.
    for (const char* shape : {"[]", R"({"a": {"type":"drive"}, "b": "text"})"}) {
        // parse() and driveClients() must fail alike, so both go through the same check. The
        // lambdas refer to shape and are called within the same round of the loop.
        for (auto read : std::initializer_list<std::function<void()>>{
                 [&] { ConfigFacts::parse(shape); }, [&] { driveClients(shape, std::nullopt); }}) {
            try {
                read();
                ADD_FAILURE() << shape;
            } catch (const RcloneError& error) {
                EXPECT_EQ(error, RcloneError::unreadable(QStringLiteral("the configuration"))) << shape;
            }
        }
    }
    // Thirty bytes end before the outer brace is closed, so what is left is no longer JSON and
    // raises the syntax error instead.
    const QByteArray cut = realDump({{"gd", "drive", {{"token", R"({"access_token":"s3cr3t"})"}}}}).left(30);
    EXPECT_THROW(ConfigFacts::parse(cut), JsonSyntaxError);
    EXPECT_THROW(driveClients(cut, std::nullopt), JsonSyntaxError);
    // Like the platform reader without fragments allowed, a bare value is no JSON text here.
    EXPECT_THROW(ConfigFacts::parse("5"), JsonSyntaxError);
    try {
        ConfigFacts::parse(cut);
    } catch (const JsonSyntaxError& error) {
        EXPECT_FALSE(QByteArray(error.what()).contains("s3cr3t"));
    }
    // An empty configuration is no failure: it is valid and simply holds no remotes.
    EXPECT_TRUE(ConfigFacts::parse("{}").isEmpty());
    EXPECT_TRUE(driveClients("{}", QStringLiteral("x")).isEmpty());
}

TEST(RemoteFacts, JsonForm)
{
    RemoteFacts facts = factsOfType("s3");
    facts.provider = "Wasabi";
    facts.keyFile = true;
    facts.dataType = "drive";
    // Fields that are not set, such as host or port, are left out, while folderRoot,
    // serviceAccount and sharedDrive are written even when false. The keys are in alphabetical
    // order because QJsonObject keeps them sorted.
    EXPECT_EQ(
        QJsonDocument(facts.toJson()).toJson(QJsonDocument::Compact),
        R"({"dataType":"drive","folderRoot":false,"keyFile":true,"provider":"Wasabi","serviceAccount":false,)"
        R"("sharedDrive":false,"type":"s3"})");
    // The first four texts each lack one key that must be there: type, folderRoot, serviceAccount
    // and sharedDrive in turn. The fifth has them all but gives port as a number, which is refused
    // here, whereas parse() passes over such a value in a dump.
    for (const char* missing :
         {R"({"folderRoot":false,"serviceAccount":false,"sharedDrive":false})",
          R"({"type":"s3","serviceAccount":false,"sharedDrive":false})",
          R"({"type":"s3","folderRoot":false,"sharedDrive":false})",
          R"({"type":"s3","folderRoot":false,"serviceAccount":false})",
          R"({"type":"s3","folderRoot":false,"serviceAccount":false,"sharedDrive":false,"port":22})"})
        EXPECT_FALSE(RemoteFacts::fromJson(QJsonDocument::fromJson(missing).object())) << missing;
}
