/*
 * Pins the exact text a redactor writes for field values, remote tags, locations, server
 * addresses, free messages and command lines, so that remote names, hosts, secrets and folders do
 * not reach the journal as they are. A redactor is built from a table of remotes, a table of
 * servers, the home folder and a runtime folder, and its output is compared with literal strings.
 * Literal tags work because the redactors that produce them get no key; with a key the same name
 * has another tag. The tests call the redactor through const objects or temporaries, so no
 * expectation relies on an earlier call.
 */
#include "RcloneKit/Journal/JournalRedactor.h"

#include "support/QStringPrinter.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Locations below this folder are written as home:/ with a depth. The match ends at a folder
// boundary: /home/me gives home:/, but /home/meg/x gives mac:/d3.
const QString kHome = u"/home/me"_s;

// Knows one remote, gdrive of type drive, unless a test passes its own tables. No key is handed
// over, which is why tags such as drive~41da30 can be spelled out below; adding one here would
// change those literals.
JournalRedactor redactor(QHash<QString, QString> remotes = {{u"gdrive"_s, u"drive"_s}},
                         QHash<QString, QString> servers = {})
{
    return JournalRedactor(std::move(remotes), std::move(servers), kHome, u"/run/user/1000"_s);
}

// Both strings are UTF-8 and have to go through QString::fromUtf8, since some rows hold accented
// letters and combining marks.
struct Case {
    const char* input;
    const char* expected;
};

} // namespace

TEST(JournalRedactor, RendersEachValueKind)
{
    const JournalRedactor r = redactor();
    EXPECT_EQ(r.render(JournalValue::boolean(true)), u"1");
    EXPECT_EQ(r.render(JournalValue::integer(-3)), u"-3");
    // Seconds are rounded to three decimals, so 1.23456 becomes 1.235, and trailing zeros go
    // together with the point, so 2 is not written as 2.000.
    EXPECT_EQ(r.render(JournalValue::seconds(1.23456)), u"1.235");
    EXPECT_EQ(r.render(JournalValue::seconds(2)), u"2");
    EXPECT_EQ(r.render(JournalValue::number(0.5)), u"0.5");
    // Infinity has no decimal digits, so it is written as 0 and the field still holds a number.
    EXPECT_EQ(r.render(JournalValue::number(std::numeric_limits<double>::infinity())), u"0");
    // An id is cut to its first eight hex digits in lower case.
    EXPECT_EQ(r.render(JournalValue::id(QUuid(u"3F2A9C1D-0000-4000-8000-000000000000"_s))), u"3f2a9c1d");
    EXPECT_EQ(r.render(JournalValue::remotes({})), u"");
    // A remote found in the table is prefixed with its type; work is not in it and gets the
    // neutral word remote. The tags are joined by a comma without a space, so the list stays a
    // single value on the line.
    EXPECT_EQ(r.render(JournalValue::remotes({u"gdrive"_s, u"work"_s})), u"drive~41da30,remote~e650b3");
    EXPECT_EQ(JournalRedactor::decimal(1.50, 2), u"1.5");
    // Rounding comes before trimming: 0.004 with two decimals is 0.00, which shrinks to 0. A
    // negative value that rounds to zero keeps its sign.
    EXPECT_EQ(JournalRedactor::decimal(0.004, 2), u"0");
    EXPECT_EQ(JournalRedactor::decimal(-0.001, 2), u"-0");
}

TEST(JournalRedactor, WordsKeepOnlyPlainAsciiCharacters)
{
    // An empty word still yields one character, so a field never ends up without a value.
    EXPECT_EQ(JournalRedactor::word(QString()), u"_");
    EXPECT_EQ(JournalRedactor::word(u"a b"_s), u"a_b");
    // Replacement works per code point: a composed letter turns into one underscore, while in the
    // decomposed form the plain e stays and only its combining mark is replaced.
    EXPECT_EQ(JournalRedactor::word(u"\u00e9tat"_s), u"_tat");
    EXPECT_EQ(JournalRedactor::word(u"e\u0301tat"_s), u"e_tat");
    // The limit is 64, but it counts characters as a reader sees them. In the next check 63
    // letters are followed by an e with two marks; that e is the 64th character, so its marks stay
    // with it and the result is 66 code units long.
    EXPECT_EQ(JournalRedactor::word(QString(100, u'x')).size(), 64);
    // A flag with its combining marks is one character: the 64-character cut never splits it.
    EXPECT_EQ(JournalRedactor::word(QString(63, u'x') + u"e\u0301\u0301"_s), QString(63, u'x') + u"e__"_s);
}

TEST(JournalRedactor, TagsHideRemoteNames)
{
    EXPECT_EQ(JournalRedactor::tag(u"gdrive"_s, u"drive"_s, {}), u"drive~41da30");
    EXPECT_EQ(JournalRedactor::tag(u"work"_s, std::nullopt, {}), u"remote~e650b3");
    // The type is lowered and stripped of punctuation and spaces, so "Drop-Box " becomes dropbox.
    // The name is hashed, not the type.
    EXPECT_EQ(JournalRedactor::tag(u"My Dropbox"_s, u"Drop-Box "_s, {}), u"dropbox~1de09b");
    // When nothing of the type is left after stripping, the prefix falls back to remote. Only
    // those seven characters are compared, because the digest is not the point here.
    EXPECT_EQ(JournalRedactor::tag(u"x"_s, u"\u00e9\u00e8"_s, {}).left(7), u"remote~");
    // Keyed with the install's secret: the same key gives the same tag, another key another one,
    // and the plain digest of the name (which anyone can compute for a guess) is never the tag.
    const QByteArray key(32, 'k');
    // A keyed tag is the first three bytes of HMAC-SHA256 over the name, written as six hex
    // digits. The mid(5) calls below skip the five characters of "sftp~" to reach them.
    const QString keyed = JournalRedactor::tag(u"nas"_s, u"sftp"_s, key);
    EXPECT_EQ(keyed, JournalRedactor::tag(u"nas"_s, u"sftp"_s, key));
    EXPECT_NE(keyed, JournalRedactor::tag(u"nas"_s, u"sftp"_s, QByteArray(32, 'l')));
    EXPECT_NE(keyed.mid(5), QString::fromLatin1(
                                QCryptographicHash::hash("nas", QCryptographicHash::Sha256).left(3).toHex()));
    EXPECT_EQ(keyed.mid(5),
              QString::fromLatin1(
                  QMessageAuthenticationCode::hash("nas", key, QCryptographicHash::Sha256).left(3).toHex()));
    const QString address = u"127.0.0.1:1"_s;
    EXPECT_NE(JournalRedactor::serverTag(address, key),
              JournalRedactor::serverTag(address, QByteArray(32, 'l')));
    // The key is the last constructor argument and has to reach the tags made by the object. The
    // table is empty, so the type is unknown, as with the empty optional on the other side.
    EXPECT_EQ(JournalRedactor({}, {}, kHome, {}, key).tagForRemote(u"nas"_s),
              JournalRedactor::tag(u"nas"_s, {}, key));
    // A configured remote keeps its tag when the text spells its name in the other normal form.
    const QString nfc = u"Caf\u00e9"_s;
    // The same name with e and a combining accent, five code units instead of four. Hashing it as
    // it stands would give another digest, so the lookup has to find the configured spelling and
    // tag that one.
    const QString nfd = u"Cafe\u0301"_s;
    const JournalRedactor r = redactor({{nfc, u"sftp"_s}});
    EXPECT_EQ(r.tagForRemote(nfd), r.tagForRemote(nfc));
    EXPECT_EQ(r.location(nfd + u":a/b"_s), JournalRedactor::tag(nfc, u"sftp"_s, {}) + u":/d2"_s);
}

TEST(JournalRedactor, PlacesAndShapes)
{
    const JournalRedactor r = redactor();
    const Case cases[] = {
        {"/home/me/Movies/Trip/clip.MOV", "home:/d3/*.mov"},
        {"gdrive:Photos/2024", "drive~41da30:/d2"},
        {"/media/me/Media/Cuts/a.mp4", "volume:/d2/*.mp4"},
        {"/run/media/me/Disk/a", "volume:/d1"},
        {"/mnt/backup/x/y", "volume:/d2"},
        {"/media/me", "volume:/"},
        {"/tmp", "tmp:/"},
        {"/var/tmp/a/b.txt", "tmp:/d2/*.txt"},
        {"/run/user/1000/Ferrow/list", "tmp:/d5"},
        {"", "empty"},
        {"\n", "empty"},
        {"~", "home:/"},
        {"/home/me", "home:/"},
        {"/home/meg/x", "mac:/d3"},
        {"/usrdata/a", "system:/d2"},
        {"/etc/rclone.conf", "system:/d2/*.conf"},
        {"C:foo", "mac:/d1"},
        {"a/b:c", "mac:/d2"},
        {"gdrive:", "drive~41da30:/"},
        {"src:", "remote~9e1037:/"},
        {"/x/.profile", "mac:/d2"},
        {"/x/archive.tar.gz", "mac:/d2/*.gz"},
        {"/x/movie.braw2x", "mac:/d2"},
        {"/x/photo.JPG", "mac:/d2/*.jpg"},
        {"/Caf\u00e9/a.txt", "mac:/d2/*.txt"},
        {"/x/ name.txt", "mac:/d2/*.txt+ws"},
        {"/x/name\t", "mac:/d2"},
        {"/x/Cafe\u0301 ", "mac:/d2+nfd+na+ws"},
        {"/x/Caf\u00e9", "mac:/d2+na"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.location(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    // A single letter before a colon reads as a local path, as C:foo does above, until a remote of
    // that name is configured; then the remote wins.
    EXPECT_EQ(redactor({{u"C"_s, u"local"_s}}).location(u"C:foo"_s),
              JournalRedactor::tag(u"C"_s, u"local"_s, {}) + u":/d1"_s);
}

TEST(JournalRedactor, ServerAddressesAreNormalisedAndNeverWrittenInTheClear)
{
    using std::nullopt;
    // Surrounding spaces and the user part are removed before the port is appended.
    EXPECT_EQ(JournalRedactor::serverAddress(u" user@192.0.2.7 "_s, u"2222"_s), u"192.0.2.7:2222");
    // An IPv6 host is put in brackets, as its own colons would otherwise run into the port.
    EXPECT_EQ(JournalRedactor::serverAddress(u"fe80::1"_s, u"22"_s), u"[fe80::1]:22");
    EXPECT_EQ(JournalRedactor::serverAddress(u"sftp://192.0.2.7/srv/x"_s, nullopt), u"192.0.2.7");
    // Only the digits of the port are kept, and at most five of them: 22a33 gives 2233, and
    // 1234567 gives 12345.
    EXPECT_EQ(JournalRedactor::serverAddress(u"NAS.local"_s, u"22a33"_s), u"NAS.local:2233");
    EXPECT_EQ(JournalRedactor::serverAddress(u"h"_s, u"1234567"_s), u"h:12345");
    // Without a host there is no address, even if a port is known. Blank text and a lone @ count
    // as no host, because nothing remains after trimming and removing the user part.
    EXPECT_EQ(JournalRedactor::serverAddress(nullopt, u"22"_s), nullopt);
    EXPECT_EQ(JournalRedactor::serverAddress(u"   "_s, nullopt), nullopt);
    EXPECT_EQ(JournalRedactor::serverAddress(u"@"_s, nullopt), nullopt);

    const JournalRedactor r =
        redactor({{u"nas"_s, u"sftp"_s}, {u"box"_s, u"sftp"_s}}, {{u"nas"_s, u"nas.example.net:22"_s}});
    // Three kinds of field mention nas, which must still give one server tag. The remote box has
    // no entry in the server table, so it adds nothing.
    const JournalFields fields{{u"a"_s, JournalValue::remote(u"nas"_s)},
                               {u"b"_s, JournalValue::location(u"nas:/backup"_s)},
                               {u"c"_s, JournalValue::remotes({u"nas"_s, u"box"_s})}};
    const QStringList servers = r.servers(fields);
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers.first(), r.tagForServer(u"nas.example.net:22"_s));
    EXPECT_TRUE(servers.first().startsWith(u"host~"));
    // A known address is replaced together with its port, and the bare host is found too, whatever
    // its case.
    EXPECT_EQ(r.message(u"dial tcp nas.example.net:22: connection refused by NAS.EXAMPLE.NET"_s),
              u"dial tcp <host>: connection refused by <host>");
}

TEST(JournalRedactor, MessagesAreScrubbed)
{
    const JournalRedactor r =
        redactor({{u"gdrive"_s, u"drive"_s}, {u"photos"_s, u"drive"_s}, {u"Studio Archive"_s, u"s3"_s}});
    const Case cases[] = {
        {"a\nb\tc", "a | b c"},
        {"token=abc123", "token=<secret>"},
        {"password: hunter2", "password: <secret>"},
        {"Basic dXNlcjpwYXNz", "Basic <secret>"},
        {"Authorization: Bearer abc.def", "Authorization: <secret> <secret>"},
        {"oauth2: cannot fetch token: 400 Bad Request Response: {\"error\": \"invalid_grant\", "
         "\"access_token\": \"ya29.a0AfH6SMBx-abc_def\"}",
         "oauth2: cannot fetch token: 400 Bad Request Response: {\"<q>\": \"invalid_grant\", \"<q>\": "
         "<secret>}"},
        {"refresh 1//0gAbCdEfGhIjKlMnOp failed", "refresh <secret> failed"},
        {"key AIzaSyA1234567890abcdefghijk used", "key <secret> used"},
        {"secret GOCSPX-abcDEF123", "secret <secret>"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", "jwt <secret>"},
        {"dropbox sl.BAbcdefghijklmnopqrstuvwxyz0123 expired", "dropbox <secret> expired"},
        {"GET https://bob:pw@files.example.org:8443/a/b?x=1 failed", "GET https://<host>/<path> failed"},
        {"HTTPS://EXAMPLE.ORG", "https://<host>"},
        {"PROPFIND http://jane@[fe80::1%25eth0]:8080/dav/Jane/ failed",
         "PROPFIND http://<host>/<path> failed"},
        {"sftp://[2001:db8::1]", "sftp://<host>"},
        {"see https://example.org/a[1] now", "see https://<host>/<path>] now"},
        {"Post https://www.googleapis.com/upload/drive/v3/files?alt=json: EOF",
         "Post https://www.googleapis.com/<path> EOF"},
        {"signed in as jane.doe@example.com now", "signed in as <email> now"},
        {"connect to 999.1.1.1 failed", "connect to <ip> failed"},
        {"dial [2001:db8::1]:22 refused", "dial <ip>:22 refused"},
        {"gdrive:Photos/x.jpg: not found", "drive~41da30:Photos/<file>.jpg: not found"},
        {"'gdrive'", "\"drive~41da30\""},
        {"photos: is busy with photos", "drive~355940: is busy with photos"},
        {"copying to Studio Archive now", "copying to s3~06507b now"},
        {"Failed to create file system for \"old:\": didn't find section in config file",
         "Failed to create file system for \"remote~f18bce:\": didn't find section in config file"},
        {"\"Holiday Photos\"", "\"<q>\""},
        {"'rateLimitExceeded'", "\"rateLimitExceeded\""},
        {"\"\"", "\"\""},
        {"\"gdrive:a/b\"", "\"drive~41da30:<path>\""},
        {"open /home/me/Movies/My Trip/a.mov: no such file", "open <path>: no such file"},
        {"open /srv/share/cut.txt failed", "open <path>"},
        {"open /data/x/cut.txt failed", "open <path> failed"},
        {"cannot read clip.MOV", "cannot read <file>.mov"},
        {"id 1a2b3c4d5e6f7a8b9c0d1e2f3a4b", "id <id>"},
        {"x abcdefghijabcdefghijabcdefghijabcdefghij", "x <id>"},
        {"  a   b  ", "a b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.message(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;

    // This makes 450 characters. The message is cut at 300 and three dots are added, hence the
    // size of 303.
    QString longText;
    for (int i = 0; i < 150; ++i)
        longText += u"ab "_s;
    const QString cut = r.message(longText);
    EXPECT_EQ(cut.size(), 303);
    EXPECT_TRUE(cut.endsWith(u"..."));
}

TEST(JournalRedactor, MessagesNeverHoldTheHomeFolder)
{
    // With /root as home, the folder on its own becomes ~, while a path below it becomes <path>,
    // even when glued to "file:".
    const JournalRedactor r(QHash<QString, QString>{}, QHash<QString, QString>{}, u"/root"_s);
    EXPECT_EQ(r.message(u"HOME is /root and file:/root/x"_s), u"HOME is ~ and file:<path>");
    const JournalRedactor r2(QHash<QString, QString>{}, QHash<QString, QString>{}, u"/home/me"_s);
    // A semicolon right after the folder must not hide it from the match. The check leaves open
    // what is written in its place.
    EXPECT_FALSE(r2.message(u"cd /home/me; ls"_s).contains(u"/home/me"));
}

TEST(JournalRedactor, CommandLinesKeepOnlyVerbsSwitchesAndPlainValues)
{
    const JournalRedactor r = redactor();
    // Holds the arguments as separate strings, as a process receives them, so that names with
    // spaces need no quoting.
    struct Args {
        QStringList args;
        const char* expected;
    };
    // An option and its separate value are joined with "=", so "--max-depth 1" and "--max-depth=1"
    // read alike. Numbers, durations, sizes and booleans stay; other values become a placeholder
    // that tells their kind, such as <config>, <list>, <hidden> or <v>. Positional arguments pass
    // through the location rules, which is why "a:" comes out as mac:/d1. After config create the
    // remote's name and type are left out, and so is the text given to obscure, since that is a
    // password.
    const Args cases[] = {
        {{}, ""},
        {{u"config"_s, u"create"_s, u"gdrive"_s, u"drive"_s}, "config create"},
        {{u"config"_s, u"edit"_s}, "config"},
        {{u"obscure"_s, u"hunter2"_s}, "obscure"},
        {{u"lsjson"_s, u"gdrive:Photos"_s, u"--max-depth"_s, u"1"_s, u"--config"_s,
          u"/home/me/.config/rclone/rclone.conf"_s},
         "lsjson drive~41da30:/d1 --max-depth=1 --config=<config>"},
        {{u"copy"_s, u"--dry-run"_s, u"src:"_s, u"dst:"_s}, "copy --dry-run remote~9e1037:/ remote~fdd5a2:/"},
        {{u"copy"_s, u"a:"_s}, "copy mac:/d1"},
        {{u"copy"_s, u"--transfers"_s, u"8"_s}, "copy --transfers=8"},
        {{u"copy"_s, u"--include"_s, u"*.mov"_s}, "copy --include=<v>"},
        {{u"copy"_s, u"--bwlimit=10M"_s}, "copy --bwlimit=10M"},
        {{u"copy"_s, u"--drive-client-id"_s, u"123.apps"_s}, "copy --drive-client-id=<hidden>"},
        {{u"copy"_s, u"--drive-use-trash=false"_s}, "copy --drive-use-trash=false"},
        {{u"copy"_s, u"--files-from-raw"_s, u"/tmp/list.txt"_s}, "copy --files-from-raw=<list>"},
        {{u"copy"_s, u"-P"_s}, "copy -P"},
        {{u"copy"_s, u"--sftp-pass"_s, u"secret"_s, u"--timeout=1h30m"_s},
         "copy --sftp-pass=<hidden> --timeout=1h30m"},
        // rclone takes the argument after a value option as its value even when it starts with "-":
        // an obscured password or a file pattern is never written as if it were an option.
        {{u"copy"_s, u"--sftp-pass"_s, u"-Xk3_q9ZtbWm0"_s, u"gdrive:x"_s},
         "copy --sftp-pass=<hidden> drive~41da30:/d1"},
        {{u"copy"_s, u"--exclude"_s, u"-Draft_Budget"_s}, "copy --exclude=<v>"},
        {{u"copy"_s, u"--create-empty-src-dirs"_s, u"--transfers=4"_s, u"-vv"_s},
         "copy --create-empty-src-dirs --transfers=4 -vv"},
        {{u"copy"_s, u"--sftp-ask-password"_s, u"-P"_s}, "copy --sftp-ask-password -P"},
        // After "--" every argument is a name or a path, whatever it starts with.
        {{u"deletefile"_s, u"--create-empty-src-dirs"_s, u"--"_s, u"-Secret Plan.txt"_s},
         "deletefile --create-empty-src-dirs -- mac:/d1/*.txt"},
    };
    // The expected text names the failing row, as it is the one printable string in it.
    for (const Args& c : cases)
        EXPECT_EQ(r.arguments(c.args), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(JournalRedactor, SharesItsTablesBetweenCopies)
{
    const JournalRedactor a = redactor();
    const JournalRedactor b = a;
    EXPECT_EQ(a, b);
    // Comparing addresses, not contents, proves that both copies refer to one table; equal but
    // separate tables would pass only the check above.
    EXPECT_EQ(&a.remotes(), &b.remotes());
}
