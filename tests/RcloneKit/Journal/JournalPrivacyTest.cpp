// Every journal leak ever found, written through the real writer: the files must hold none of the
// planted names, hosts, users, secrets or home paths.

#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Everything the inputs below plant: none of it may reach a journal file, in any case.
const QStringList kPlanted{
    u"jane"_s, // users, home folder, hosts, remote names all carry it
    u"nasbox"_s,        u"vault"_s,   u"Work Drive"_s,  u"GOCSPX"_s,     u"wJalrXUtnFEMI"_s,
    u"AKIAIOSFODNN7"_s, u"hunter2"_s, u"s3cr3tT0ken"_s, u"Taxes 2024"_s,
};

// The errors a real rclone writes for a configuration whose first bad line is `line`.
QString parseError(const QByteArray& line)
{
    FerrowTest::TempRcloneConfig config;
    QFile file(config.configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("[nasbox]\ntype = sftp\nhost = nasbox\n" + line + "\n[vault]\ntype = s3\n");
    file.close();
    const FerrowTest::RcloneAnswer answer = FerrowTest::runRealRclone(config, {u"listremotes"_s});
    EXPECT_NE(answer.status, 0) << line.constData();
    return QString::fromUtf8(answer.errors);
}

} // namespace

TEST(JournalPrivacy, NoPlantedNameHostUserOrSecretReachesTheFiles)
{
    if (FerrowTest::realRclone().isEmpty())
        GTEST_SKIP() << "no rclone on this machine";
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/logs"_s;
    JournalWriter writer(folder, JournalWriter::Limits(), true, u"/home/janedoe"_s, u"/run/user/1000"_s);

    RemoteFacts nasbox; // named like its host
    nasbox.type = u"sftp"_s;
    nasbox.host = u"nasbox"_s;
    RemoteFacts homenas;
    homenas.type = u"sftp"_s;
    homenas.host = u"janedoe@files.jane-home.net"_s;
    homenas.port = u"2222"_s;
    RemoteFacts vault;
    vault.type = u"s3"_s;
    vault.endpoint = u"minio.jane-lab.net:9000"_s;
    RemoteFacts swift;
    swift.type = u"swift"_s;
    swift.endpoint = u"auth.jane-swift.net"_s;
    writer.setRemotes({{u"Jane Work Drive"_s, u"drive"_s},
                       {u"nasbox"_s, u"sftp"_s},
                       {u"janes-nas"_s, u"sftp"_s},
                       {u"vault"_s, u"s3"_s},
                       {u"jane-swift"_s, u"swift"_s}});
    writer.setServers(RemoteFacts::serverAddresses(
        {{u"nasbox"_s, nasbox}, {u"janes-nas"_s, homenas}, {u"vault"_s, vault}, {u"jane-swift"_s, swift}}));

    QStringList messages{
        // What a real rclone says of a broken configuration.
        parseError("client_secret GOCSPX-janeSecret123"),
        parseError("secret_access_key wJalrXUtnFEMI/K7MDENG/bPxRfiCYjane"),
        parseError("user janedoe host files.jane-home.net"),
        parseError("pass hunter2"),
        // A crashing rclone's error output.
        u"panic: runtime error: invalid memory address or nil pointer dereference\n"
        "[signal SIGSEGV: segmentation violation code=0x1 addr=0x0 pc=0x12a4f3]\n\n"
        "goroutine 1 [running]:\n"
        "github.com/rclone/rclone/backend/sftp.(*Fs).dial(0xc000123456, {0x1a2b3c, 0xc0000a0000})\n"
        "\t/home/janedoe/go/src/github.com/rclone/rclone/backend/sftp/sftp.go:512 +0x1f3\n"
        "ssh: handshake failed user=janedoe host=files.jane-home.net:2222 account: jane.doe "
        "key: AKIAIOSFODNN7EXAMPLE token=s3cr3tT0ken\n"_s,
        u"user=janedoe host=jane-nas.local"_s,
        u"{\"username\": \"janedoe\", \"hostname\":\"files.jane-home.net\", \"pass\": \"hunter2\"}"_s,
        u"pass: hunter2 secret_access_key: wJalrXUtnFEMI/K7MDENG"_s,
        u"using key AKIAIOSFODNN7EXAMPLE"_s,
        u"not found: \""_s + QString(12, u'x') + u" Jane Work Drive/Taxes 2024/"_s + QString(200, u'y') +
            u'"',
        // Hosts outside the server table, and subdomains of those in it.
        u"dial tcp: lookup backup.jane-home.net on 127.0.0.53:53: no such host"_s,
        u"Put \"https://minio.jane-lab.net:9000/bucket/Taxes 2024.pdf\": EOF"_s,
        u"connect to s3.eu.minio.jane-lab.net:9000 refused; auth.jane-swift.net timed out"_s,
        u"couldn't connect SSH: dial tcp files.jane-home.net:2222: i/o timeout"_s,
        // A remote named like its host, and a remote in rclone's own phrases.
        u"nasbox:/backup: dial tcp nasbox:22: connection refused"_s,
        u"Failed to create file system for \"Jane Work Drive:Taxes 2024\": couldn't find root"_s,
        u"open /home/janedoe/Documents/Taxes 2024/return.pdf: permission denied"_s,
        u"cannot reach janes-nas or vault; see ~/janedoe notes"_s,
    };

    for (const QString& text : messages) {
        writer.record(JournalEvent{
            QDateTime::currentDateTimeUtc(),
            JournalLevel::error,
            JournalArea::rclone,
            u"cmd"_s,
            {{u"msg"_s, JournalValue::message(text)}, {u"r"_s, JournalValue::remote(u"Jane Work Drive"_s)}}});
    }
    writer.record(JournalEvent{
        QDateTime::currentDateTimeUtc(),
        JournalLevel::warning,
        JournalArea::transfer,
        u"failed"_s,
        {{u"cmd"_s,
          JournalValue::command({u"copy"_s, u"/home/janedoe/Taxes 2024"_s, u"Jane Work Drive:Taxes 2024"_s,
                                 u"--sftp-user"_s, u"janedoe"_s, u"--sftp-host=files.jane-home.net"_s,
                                 u"--config"_s, u"/home/janedoe/.config/rclone/rclone.conf"_s})},
         {u"src"_s, JournalValue::location(u"/home/janedoe/Taxes 2024/return.pdf"_s)},
         {u"dst"_s, JournalValue::location(u"janes-nas:Taxes 2024"_s)},
         {u"all"_s, JournalValue::remotes({u"nasbox"_s, u"vault"_s, u"jane-swift"_s})}}});
    writer.flush();

    QString written;
    for (const QString& path : writer.files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        written += QString::fromUtf8(file.readAll());
    }
    ASSERT_EQ(written.count(u'\n'), messages.size() + 1) << written.toStdString();
    EXPECT_TRUE(written.contains(u"could not parse line"_s)) << written.toStdString();
    EXPECT_TRUE(written.contains(writer.redactor().tagForRemote(u"nasbox"_s) + u":/backup"_s))
        << written.toStdString();
    for (const QString& planted : kPlanted)
        EXPECT_FALSE(written.contains(planted, Qt::CaseInsensitive)) << planted.toStdString() << " in\n"
                                                                     << written.toStdString();
}

// Free text that once passed every step, each row written through the real writer and looked for in
// the diagnostic report made from its files: nothing planted may be there, and what explains the
// failure stays.
TEST(JournalPrivacy, NoPlantedTextReachesTheReport)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/logs"_s;
    auto writer = std::make_shared<JournalWriter>(folder, JournalWriter::Limits(), true, u"/home/janedoe"_s,
                                                  u"/run/user/1000"_s);
    RemoteFacts homenas;
    homenas.type = u"sftp"_s;
    homenas.host = u"files.jane-home.net"_s;
    RemoteFacts shed;
    shed.type = u"sftp"_s;
    shed.host = u"gardenshed"_s;
    RemoteFacts byAddress;
    byAddress.type = u"sftp"_s;
    byAddress.host = u"10.20.30.40"_s;
    writer->setRemotes({{u"janes-nas"_s, u"sftp"_s}, {u"shed"_s, u"sftp"_s}, {u"lan"_s, u"sftp"_s}});
    writer->setServers(
        RemoteFacts::serverAddresses({{u"janes-nas"_s, homenas}, {u"shed"_s, shed}, {u"lan"_s, byAddress}}));

    const struct {
        const char* name;
        QString text;
        bool place; // a location field, not free text
        QStringList planted;
        QString kept;
    } rows[] = {
        {"a password flag and its value",
         u"exec: rclone lsf --sftp-pass hunter2horse remote:"_s,
         false,
         {u"hunter2horse"_s},
         u"--sftp-pass"_s},
        {"a secret key flag",
         u"flags --s3-secret-access-key   wJalrXUtnFEMI9 --s3-region eu"_s,
         false,
         {u"wJalrXUtnFEMI9"_s},
         u"--s3-region"_s},
        {"a token flag with a quoted value",
         u"--box-token \"tok en value\" was refused"_s,
         false,
         {u"tok en value"_s, u"en value"_s},
         u"was refused"_s},
        {"a key flag with its value after =",
         u"--sftp-key-pem=AbSecretPem77 is unreadable"_s,
         false,
         {u"AbSecretPem77"_s},
         u"is unreadable"_s},
        {"a Slack bot token",
         u"webhook answered 401 for xoxb-88-AbCdEfGhIj"_s,
         false,
         {u"xoxb"_s, u"AbCdEfGh"_s},
         u"webhook answered 401"_s},
        {"a GitHub token",
         u"helper: bad credentials ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8"_s,
         false,
         {u"ghp_"_s, u"A1b2C3d4"_s},
         u"bad credentials"_s},
        {"an API secret key",
         u"key sk-live0123456789abcdefXYZ rejected"_s,
         false,
         {u"0123456789abcdef"_s},
         u"rejected"_s},
        {"a configured server and a path on it",
         u"scp files.jane-home.net:/home/jane/Taxes/return.pdf: permission denied"_s,
         false,
         {u"jane"_s, u"Taxes"_s},
         u"permission denied"_s},
        {"a one-word server and a path on it",
         u"sync gardenshed:/srv/alice.smith/notes failed"_s,
         false,
         {u"gardenshed"_s, u"alice"_s, u"smith"_s},
         u"failed"_s},
        {"a server by address and a path on it",
         u"mount 10.20.30.40:/export/jane ended"_s,
         false,
         {u"10.20.30.40"_s, u"jane"_s, u"export"_s},
         u"ended"_s},
        {"a full IPv6 address",
         u"dial tcp 2001:db8:85a3:0:0:8a2e:370:7334 port 22: refused"_s,
         false,
         {u"2001"_s, u"8a2e"_s, u"7334"_s},
         u"refused"_s},
        {"a short IPv6 address with a zone",
         u"no route to fe80::1ff:fe23:4567:890a%eth0 from ::1"_s,
         false,
         {u"fe80"_s, u"890a"_s, u"::1"_s},
         u"no route to"_s},
        {"a compressed IPv6 address",
         u"listen 2001:db8::42 failed"_s,
         false,
         {u"db8"_s, u"::42"_s},
         u"failed"_s},
        {"a dotted name's type", u"/home/janedoe/Documents/alice.smith"_s, true, {u"smith"_s}, u"home:/d2"_s},
        {"a project's code as a type",
         u"/media/janedoe/Disk/cuts/acme.q3"_s,
         true,
         {u"q3"_s},
         u"volume:/d2"_s},
        {"a real type", u"/home/janedoe/Movies/clip.MOV"_s, true, {}, u"home:/d2/*.mov"_s},
        {"a numbered part", u"/home/janedoe/archive.7z.003"_s, true, {}, u"home:/d1/*.003"_s},
    };
    int number = 0;
    for (const auto& row : rows) {
        writer->record(JournalEvent{
            QDateTime::currentDateTimeUtc(),
            JournalLevel::error,
            JournalArea::rclone,
            u"cmd"_s,
            {{u"row"_s, JournalValue::integer(++number)},
             {u"msg"_s, row.place ? JournalValue::location(row.text) : JournalValue::message(row.text)}}});
    }
    writer->flush();
    const QString path = JournalReport::write(folder, u"1.4.2"_s, QDateTime::currentDateTimeUtc());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList report = QString::fromUtf8(file.readAll()).split(u'\n');
    number = 0;
    for (const auto& row : rows) {
        const QString marker = u"row=%1 "_s.arg(++number);
        const QStringList lines = report.filter(marker);
        ASSERT_FALSE(lines.isEmpty()) << row.name << ": the line is in the report";
        for (const QString& line : lines) {
            for (const QString& planted : row.planted)
                EXPECT_FALSE(line.contains(planted)) << row.name << ": " << planted.toStdString() << " in\n"
                                                     << line.toStdString();
        }
        EXPECT_FALSE(lines.filter(row.kept).isEmpty())
            << row.name << ": " << row.kept.toStdString() << " is gone from\n"
            << lines.join(u'\n').toStdString();
    }
}
