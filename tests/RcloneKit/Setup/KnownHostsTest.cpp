#include "RcloneKit/Setup/KnownHosts.h"
#include "RcloneKit/Core/HostKeyRefusal.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A real ed25519 public key, and lines that ssh-keygen -H made of "example.org" and
// "[example.org]:2222" with it.
constexpr const char* kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKpAlhheLVKZEJQmZ3tWUEkLuUVrqOj+WKAPgw84lmy/";
constexpr const char* kHashed22 = "|1|PbBPGA5tB4QUQF+5Mukxh5IO6ZI=|7fsZ33Y7R96t7bmGbes+95qfc1w=";
constexpr const char* kHashed2222 = "|1|ImPjJ7YIYEE/lP6C6Javn0jq1P4=|GGK2liSAk2/7Vu03rU1nSHVDQlI=";

QByteArray line(const QByteArray& hosts)
{
    return hosts + ' ' + kKey + '\n';
}

// A known_hosts file in `dir` that holds `contents`.
QString written(const QTemporaryDir& dir, const QByteArray& contents)
{
    QFile file(dir.filePath(u"known_hosts"_s));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return file.fileName();
}

} // namespace

// A file is handed to rclone for a server that any of its lines names, as rclone or as ssh reads the
// line: a key of the server, a revoked key or a certificate authority, so that rclone refuses what the
// user's file refuses. Under any other name the server is not listed.
TEST(KnownHosts, AServerIsKnownByEveryLineThatNamesIt)
{
    const struct {
        const char* what;
        QByteArray file;
        QString host;
        QString port;
        bool known;
    } rows[] = {
        {"a plain name on the usual port", line("example.org"), u"example.org"_s, QString(), true},
        {"port 22 typed out", line("example.org"), u"example.org"_s, u"22"_s, true},
        {"a plain name is port 22 only", line("example.org"), u"example.org"_s, u"2222"_s, false},
        {"the port form", line("[example.org]:2222"), u"example.org"_s, u"2222"_s, true},
        {"the port form is that port only", line("[example.org]:2222"), u"example.org"_s, QString(), false},
        {"one of a list", line("other.org,example.org,10.0.0.9"), u"example.org"_s, QString(), true},
        {"a hashed name", line(kHashed22), u"example.org"_s, QString(), true},
        {"a hashed port form", line(kHashed2222), u"example.org"_s, u"2222"_s, true},
        {"a hashed name of another port", line(kHashed22), u"example.org"_s, u"2222"_s, false},
        {"a hashed name of another server", line(kHashed22), u"example.net"_s, QString(), false},
        {"ssh hashes the name in small letters", line(kHashed22), u"Example.ORG"_s, QString(), true},
        {"never under an address it resolves to", line("127.0.0.1"), u"localhost"_s, QString(), false},
        {"ssh reads names whatever their letter case", line("EXAMPLE.ORG"), u"example.org"_s, QString(),
         true},
        {"a wildcard", line("*.example.org"), u"sftp.example.org"_s, QString(), true},
        {"a wildcard of another domain", line("*.example.net"), u"sftp.example.org"_s, QString(), false},
        {"a question mark is one character", line("sftp?.example.org"), u"sftp2.example.org"_s, QString(),
         true},
        {"and never none", line("sftp?.example.org"), u"sftp.example.org"_s, QString(), false},
        {"ssh's star takes no character too", line("example.org*"), u"example.org"_s, QString(), true},
        {"ssh's star takes a port form", line("*"), u"example.org"_s, u"2222"_s, true},
        {"any port of the server", line("[example.org]:*"), u"example.org"_s, u"2222"_s, true},
        {"a negated name wins over a wildcard", line("!bad.example.org,*.example.org"), u"bad.example.org"_s,
         QString(), false},
        {"a negated port form wins", line("!*:2222,*"), u"example.org"_s, u"2222"_s, false},
        {"and leaves the other ports", line("!*:2222,*"), u"example.org"_s, QString(), true},
        {"comments and blank lines", "# mine\n\n" + line("example.org"), u"example.org"_s, QString(), true},
        {"a revoked key names the server", "@revoked " + line("example.org"), u"example.org"_s, QString(),
         true},
        {"revoked for every server", "@revoked " + line("*"), u"example.org"_s, u"2222"_s, true},
        {"revoked under a hashed name", "@revoked " + line(kHashed2222), u"example.org"_s, u"2222"_s, true},
        {"revoked for another server", "@revoked " + line("other.org"), u"example.org"_s, QString(), false},
        {"a certificate authority names it too", "@cert-authority " + line("*.org"), u"example.org"_s,
         QString(), true},
        // rclone refuses the whole file then, so a server listed in it is refused too.
        {"a line rclone cannot read", line("example.org") + "other.org ssh-ed25519\n", u"example.org"_s,
         QString(), false},
        {"a key that is not one", "example.org ssh-ed25519 bm90IGEga2V5\n", u"example.org"_s, QString(),
         false},
        {"a mark rclone does not know", "@later " + line("other.org") + line("example.org"), u"example.org"_s,
         QString(), false},
        {"a revoked line rclone cannot read", "@revoked " + line("[example.org]") + line("example.org"),
         u"example.org"_s, QString(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString file = written(dir, row.file);
        EXPECT_EQ(KnownHosts::knows(file, row.host, row.port), row.known);
    }
    QTemporaryDir dir;
    EXPECT_FALSE(KnownHosts::knows(dir.filePath(u"missing"_s), u"example.org"_s, QString()));
    EXPECT_FALSE(KnownHosts::knows(dir.path(), u"example.org"_s, QString())) << "a folder";
}

// Which kinds of key the file lists for a server decides what rclone is told to ask for, and whether a
// refusal of an rclone that was not told may be a key of another kind rather than a changed one.
TEST(KnownHosts, TheKindsOfKeyListedForAServer)
{
    const auto blob = [](const QByteArray& type) {
        QByteArray out = QByteArray::fromHex(QByteArray::number(type.size(), 16).rightJustified(8, '0'));
        return type + ' ' + (out + type + QByteArray(40, 'k')).toBase64();
    };
    const QByteArray ecdsa = blob("ecdsa-sha2-nistp256");
    const QByteArray rsa = blob("ssh-rsa");
    const struct {
        const char* what;
        QByteArray file;
        QStringList types;
        QStringList algorithms;
        bool mayBeAnotherKind;
        bool known = true;
    } rows[] = {
        {"one hashed Ed25519 line", line(kHashed2222), {u"ssh-ed25519"_s}, {u"ssh-ed25519"_s}, true},
        {"lines of other servers do not count",
         "[example.org]:2222 " + rsa + "\nother.org " + ecdsa + '\n' + line(kHashed2222),
         {u"ssh-rsa"_s, u"ssh-ed25519"_s},
         {u"rsa-sha2-512"_s, u"rsa-sha2-256"_s, u"ssh-rsa"_s, u"ssh-ed25519"_s},
         true},
        {"the kind rclone asks for first",
         line(kHashed2222) + "[example.org]:2222 " + ecdsa + '\n',
         {u"ssh-ed25519"_s, u"ecdsa-sha2-nistp256"_s},
         {u"ssh-ed25519"_s, u"ecdsa-sha2-nistp256"_s},
         false},
        {"a revoked key is no kind the server is known by",
         "@revoked [example.org]:2222 " + ecdsa + '\n' + line("[example.org]:2222"),
         {u"ssh-ed25519"_s},
         {u"ssh-ed25519"_s},
         true},
        // rclone is then left to ask for the kind it likes best, and the file refuses it.
        {"named by a revoked key and a certificate authority only",
         "@revoked [example.org]:2222 " + ecdsa + "\n@cert-authority [*.org]:2222 " + rsa + '\n',
         {},
         {},
         false},
        {"not listed", line(kHashed22), {}, {}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString file = written(dir, row.file);
        EXPECT_EQ(KnownHosts::knows(file, u"example.org"_s, u"2222"_s), row.known);
        const QStringList types = KnownHosts::keyTypes(file, u"example.org"_s, u"2222"_s);
        EXPECT_EQ(types, row.types);
        EXPECT_EQ(KnownHosts::algorithms(types), row.algorithms);
        const std::optional<QString> refusal =
            KnownHosts::typeRefusal(file, u"example.org"_s, u"2222"_s, false);
        EXPECT_EQ(refusal.has_value(), row.mayBeAnotherKind);
        // Once rclone is told which kinds to ask for, a refusal can only be a changed key.
        EXPECT_EQ(KnownHosts::typeRefusal(file, u"example.org"_s, u"2222"_s, true), std::nullopt);
    }
}

// The remote's "host_key_algorithms" tells rclone which kind of key to ask for only where the rclone
// in use takes it: 1.60.1 reads past it and asks for an ECDSA key, so its refusal of a server known by
// its Ed25519 key alone is no sign of an impostor, and the words never advise dropping a good key.
TEST(KnownHosts, ARemoteIsToldWhichKindToAskForOnlyByAnRcloneThatTakesIt)
{
    QTemporaryDir dir;
    RemoteFacts facts;
    facts.type = u"sftp"_s;
    facts.host = u"example.org"_s;
    facts.port = u"2222"_s;
    facts.knownHosts = written(dir, line(kHashed2222));
    const QString changed = HostKeyRefusal::changedKey();
    const QString oneKind =
        KnownHosts::typeRefusal(*facts.knownHosts, u"example.org"_s, u"2222"_s, false).value_or(QString());
    ASSERT_TRUE(oneKind.startsWith(u"This computer knows only the server's Ed25519 key"_s));
    const RcloneFeatures debian = RcloneFeatures::of(u"1.60.1-DEV"_s);
    const RcloneFeatures first = RcloneFeatures::of(u"v1.63.0"_s);
    const struct {
        const char* what;
        std::optional<bool> told;
        RcloneFeatures features;
        QString words;
        QString shown;
    } rows[] = {
        {"told, and the rclone takes it", true, first, changed, changed},
        {"told, and the newest rclone", true, RcloneFeatures::newest(), changed, changed},
        {"told, but the rclone reads past it", true, debian, changed, oneKind},
        {"not told", std::nullopt, first, changed, oneKind},
        {"not told, an old rclone", std::nullopt, debian, changed, oneKind},
        {"another failure", true, debian, u"The server refused the password."_s,
         u"The server refused the password."_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        facts.hostKeyKinds = row.told;
        EXPECT_EQ(KnownHosts::refusalOf(facts, row.words, row.features), row.shown);
    }
}
