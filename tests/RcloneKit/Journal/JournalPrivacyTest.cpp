// Every journal leak ever found, written through the real writer: the files must hold none of the
// planted names, hosts, users, secrets or home paths.

#include "RcloneKit/Journal/JournalWriter.h"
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
