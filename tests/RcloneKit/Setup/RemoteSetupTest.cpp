#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Remotes/ConfigFacts.h"
#include "RcloneKit/Setup/KnownHosts.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include "support/FakePrograms.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using F = RemoteSetupFailure;
using C = RemoteSetupFailure::Case;

namespace {

// Every test runs the real rclone through a recorder, so what reached rclone's command line can be
// read back.
class RemoteSetupRuns : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        real = settings.executable;
        settings.executable = fakes.addRecorder(u"rclone"_s, "exec '" + real.toUtf8() + "' \"$@\"\n");
    }

    RcloneService service() const { return RcloneService(settings); }

    // The recorded runs that start with these words.
    QList<QStringList> runsOf(const QStringList& start) const
    {
        QList<QStringList> out;
        for (const QStringList& run : fakes.runs(u"rclone"_s))
            if (run.mid(0, start.size()) == start)
                out.append(run);
        return out;
    }
    // Sorted: newer rclone lists in the file's order, older by name.
    QStringList names()
    {
        QStringList out = runTask(RemoteSetup::names(service()));
        out.sort();
        return out;
    }
    QJsonObject section(const QString& name) const
    {
        const FerrowTest::RcloneAnswer dump =
            FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, real);
        EXPECT_EQ(dump.status, 0);
        return QJsonDocument::fromJson(dump.output).object().value(name).toObject();
    }
    QByteArray configText() const
    {
        QFile file(config.configPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static F failureOf(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const F& f) {
            return f;
        }
        ADD_FAILURE() << "no setup failure";
        return F(C::failed);
    }

    FerrowTest::FakePrograms fakes;
    QString real;
};

using MenuRuns = RemoteSetupRuns;

} // namespace

// Every local user can read a command line (/proc/<pid>/cmdline), and "rclone reveal" turns an
// obscured password back into the password: neither form of an SFTP password is on any command line
// of an add or an edit. rclone's menu takes the password and obscures it itself.
TEST_P(RemoteSetupRuns, AnSftpPasswordIsOnNoCommandLine)
{
    FerrowTest::ServedSftp sftp(config, config.dataFolder(), real);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    const QString secret = QString::fromLatin1(sftp.password);
    ServerRemote remote{u" 127.0.0.1 "_s, QString::number(sftp.port()), QString::fromLatin1(sftp.user),
                        ServerAuth::password(secret), false};
    QStringList passwords{secret};
    QStringList stored;
    const auto keep = [&] {
        const QString pass = section(u"nas"_s).value("pass"_L1).toString();
        if (!pass.isEmpty())
            stored << pass;
        return pass;
    };
    const auto revealed = [&](const QString& pass) {
        return FerrowTest::revealedBy(config, pass, real).toUtf8();
    };
    const auto lists = [&] {
        const FerrowTest::RcloneAnswer listed = FerrowTest::runRealRclone(
            config, {u"lsf"_s, u"nas:"_s, u"--low-level-retries=1"_s, u"--retries=1"_s}, real);
        return listed.output == "hello.txt\n";
    };

    runTask(RemoteSetup::createServer(service(), u"nas"_s, u"  Work NAS "_s, remote));
    const QList<QStringList> creates = runsOf({u"config"_s, u"create"_s});
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(creates.first().mid(0, 8),
              (QStringList{u"config"_s, u"create"_s, u"nas"_s, u"sftp"_s, u"description=Work NAS"_s,
                           u"host=127.0.0.1"_s, u"user=u"_s, u"port="_s + remote.port}));
    const QJsonObject made = section(u"nas"_s);
    EXPECT_EQ(made.value("disable_hashcheck"_L1).toString(), u"true"_s);
    EXPECT_EQ(made.value("description"_L1).toString(), u"Work NAS"_s);
    EXPECT_EQ(revealed(keep()), secret.toUtf8());
    EXPECT_TRUE(lists());

    // Checksums back on, the login kept: one update, the stored password as it was.
    remote.checksum = true;
    remote.auth = ServerAuth::unchanged();
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("disable_hashcheck"_L1).toString(), QString());
    EXPECT_EQ(keep(), made.value("pass"_L1).toString());

    // A new password, then the served one again, then a key file, which drops the stored password.
    passwords << u"n3w pass-word"_s;
    remote.auth = ServerAuth::password(passwords.last());
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(revealed(keep()), passwords.last().toUtf8());
    remote.auth = ServerAuth::password(secret);
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(revealed(keep()), secret.toUtf8());
    EXPECT_TRUE(lists());
    remote.auth = ServerAuth::keyFile(config.dataFolder() + u"/id_none"_s);
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    const QJsonObject keyed = section(u"nas"_s);
    EXPECT_EQ(keyed.value("pass"_L1).toString(), QString());
    EXPECT_EQ(keyed.value("key_file"_L1).toString(), config.dataFolder() + u"/id_none"_s);

    EXPECT_EQ(stored.size(), 4);
    EXPECT_TRUE(runsOf({u"obscure"_s}).isEmpty());
    const QList<QStringList> runs = fakes.runs(u"rclone"_s);
    EXPECT_GE(runs.size(), 10);
    for (const QStringList& run : runs) {
        const QString line = run.join(u'\n');
        for (const QString& word : passwords + stored)
            EXPECT_FALSE(line.contains(word)) << run.join(u' ').toStdString();
    }
}

// A server listed in a known_hosts file is checked against it: rclone then no longer says it checks
// nothing, and a key that is not the listed one stops the run before the login, with a sentence. A
// server listed nowhere gets no file, which would only make rclone refuse it.
TEST_P(RemoteSetupRuns, AServerIsCheckedAgainstTheKnownHostsThatListIt)
{
    FerrowTest::ServedSftp sftp(config, config.dataFolder(), real);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    const QString port = QString::number(sftp.port());
    ServerRemote remote{u"127.0.0.1"_s, port, QString::fromLatin1(sftp.user),
                        ServerAuth::password(QString::fromLatin1(sftp.password))};
    const QStringList listing{u"lsf"_s, u"nas:"_s, u"--low-level-retries=1"_s, u"--retries=1"_s};
    const auto list = [&]() -> std::optional<QString> {
        try {
            const ProcessResult listed = runTask(service().run(listing));
            EXPECT_EQ(listed.stdoutText(), u"hello.txt\n"_s);
            EXPECT_FALSE(listed.stderrText().contains(u"No host key validation"_s)) << "checked";
            return std::nullopt;
        } catch (const RcloneError& error) {
            return error.errorDescription();
        }
    };

    remote.knownHosts = sftp.knownHostsFile();
    runTask(RemoteSetup::createServer(service(), u"nas"_s, u"NAS"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("known_hosts_file"_L1).toString(), sftp.knownHostsFile());
    EXPECT_EQ(list(), std::nullopt);
    // An edit where the user's own list does not know the server keeps the remote's file that does.
    remote.auth = ServerAuth::unchanged();
    remote.knownHosts.clear();
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("known_hosts_file"_L1).toString(), sftp.knownHostsFile());

    // The same server with another key on record: a machine in the middle, or a server set up again.
    QByteArray otherKey;
    for (const QByteArray& part : {QByteArray("ssh-ed25519"), QByteArray(32, '\x5a')})
        otherKey += QByteArray::fromHex(QByteArray::number(part.size(), 16).rightJustified(8, '0')) + part;
    const QTemporaryDir lists;
    const QString changed = lists.filePath(u"known_hosts"_s);
    FerrowTest::write(changed, "[127.0.0.1]:" + port.toUtf8() + " ssh-ed25519 " + otherKey.toBase64() + "\n");
    remote.knownHosts = changed;
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    const std::optional<QString> refused = list();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused, HostKeyRefusal::sentence(u"knownhosts: key mismatch"_s));
    EXPECT_TRUE(refused->startsWith(u"The server's key is not the one this computer knows for it"_s));

    // Listed nowhere: an edit takes the file away rather than leave one that lists no key for it.
    FerrowTest::write(changed, "[127.0.0.2]:" + port.toUtf8() + " ssh-ed25519 " + otherKey.toBase64() + "\n");
    remote.knownHosts.clear();
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("known_hosts_file"_L1).toString(), QString());
    const ProcessResult open = runTask(service().run(listing));
    EXPECT_EQ(open.stdoutText(), u"hello.txt\n"_s);
}

// A server that shows keys of several kinds, which this computer lists under one kind only (a hashed
// Ed25519 line, as ssh-keyscan -t or an entry made before UpdateHostKeys leaves it): an rclone that can
// be told asks for that kind and logs in; one that cannot is refused, and the words say which kind
// is known and how to record the others, never that another machine may be answering. A key of the
// kind rclone asks for that is not the listed one is a changed key on both.
TEST_P(RemoteSetupRuns, AServerKnownByOneKindOfKeyIsNeverCalledAnImpostor)
{
    FerrowTest::ServedSftp sftp(config, config.dataFolder(), real);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // Another machine, whose keys are not the server's.
    FerrowTest::ServedSftp other(config, config.dataFolder(), real, u"other"_s);
    ASSERT_TRUE(other.serving()) << other.failure().toStdString();
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    const QString port = QString::number(sftp.port());
    const auto keyOf = [](const QString& knownHosts, const QByteArray& type) {
        QFile file(knownHosts);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.split(' ').value(1) == type)
                return type + ' ' + line.split(' ').value(2);
        ADD_FAILURE() << "no " << type.constData() << " key";
        return QByteArray();
    };
    const QByteArray salt = QByteArray::fromHex("8d1b3c2a9f00e4e5d6c7b8a9f0e1d2c3b4a59687");
    const QByteArray hash =
        QMessageAuthenticationCode::hash("[127.0.0.1]:" + port.toUtf8(), salt, QCryptographicHash::Sha1);
    const QTemporaryDir lists;
    const QString mine = lists.filePath(u"known_hosts"_s);
    FerrowTest::write(mine, "|1|" + salt.toBase64() + '|' + hash.toBase64() + ' ' +
                                keyOf(sftp.knownHostsFile(), "ssh-ed25519") + '\n');
    ServerRemote remote{u"127.0.0.1"_s, port, QString::fromLatin1(sftp.user),
                        ServerAuth::password(QString::fromLatin1(sftp.password))};
    remote.knownHosts = mine;
    const bool told = settings.features.hostKeyAlgorithms;
    const QStringList listing{u"lsf"_s, u"nas:"_s, u"--low-level-retries=1"_s, u"--retries=1"_s};
    // What a panel shows: rclone's refusal in the words the remote's configuration gives it.
    const auto shown = [&]() -> std::optional<QString> {
        try {
            EXPECT_EQ(runTask(service().run(listing)).stdoutText(), u"hello.txt\n"_s);
            return std::nullopt;
        } catch (const RcloneError& error) {
            const FerrowTest::RcloneAnswer dump =
                FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, real);
            return KnownHosts::refusalOf(ConfigFacts::parse(dump.output).value(u"nas"_s),
                                         error.errorDescription(), settings.features);
        }
    };

    runTask(RemoteSetup::createServer(service(), u"nas"_s, u"NAS"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("host_key_algorithms"_L1).toString(),
              told ? u"ssh-ed25519"_s : QString());
    const std::optional<QString> oneKind = shown();
    if (told) {
        EXPECT_EQ(oneKind, std::nullopt);
    } else {
        ASSERT_TRUE(oneKind);
        EXPECT_EQ(*oneKind, u"This computer knows only the server's Ed25519 key and rclone may have been "
                            u"shown a key of another kind, so Ferrow did not log in: connect to the server "
                            u"once with ssh to record its other keys, then try again."_s);
    }

    // Another machine's key of the kind rclone asks for, on record for this server.
    const QString changed = lists.filePath(u"changed"_s);
    FerrowTest::write(changed, "[127.0.0.1]:" + port.toUtf8() + ' ' +
                                   keyOf(other.knownHostsFile(), "ecdsa-sha2-nistp256") + '\n');
    remote.auth = ServerAuth::unchanged();
    remote.knownHosts = changed;
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("host_key_algorithms"_L1).toString(),
              told ? u"ecdsa-sha2-nistp256"_s : QString());
    EXPECT_EQ(shown(), HostKeyRefusal::changedKey());

    // Listed nowhere: the edit takes the file away, and with it what rclone was told to ask for.
    remote.knownHosts.clear();
    FerrowTest::write(changed, QByteArray());
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("host_key_algorithms"_L1).toString(), QString());
    EXPECT_EQ(shown(), std::nullopt);
}

// A known_hosts that marks the server's keys revoked for every server ("@revoked * <key>", as the user
// writes it for a stolen key) names the server, and so does a certificate authority for it: either
// file is handed to rclone, which refuses the server in the handshake, before any password goes out,
// and a revoked key is said to be one. The server's own log shows no login tried until its good keys
// are on record.
TEST_P(RemoteSetupRuns, ARevokedKeyIsRefusedBeforeAnyPasswordIsSent)
{
    FerrowTest::ServedSftp sftp(config, config.dataFolder(), real, u"sftp"_s, {u"-vv"_s});
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    const QString port = QString::number(sftp.port());
    QFile served(sftp.knownHostsFile());
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    QByteArray revokedLines;
    for (const QByteArray& line : served.readAll().split('\n'))
        if (line.contains(" ecdsa-sha2-nistp256 ") || line.contains(" ssh-ed25519 "))
            revokedLines += "@revoked * " + line.mid(line.indexOf(' ') + 1) + '\n';
    ASSERT_EQ(revokedLines.count('\n'), 2);
    const QTemporaryDir lists;
    const QString revoked = lists.filePath(u"revoked"_s);
    FerrowTest::write(revoked, "# keys that leaked\n" + revokedLines);
    QByteArray otherKey;
    for (const QByteArray& part : {QByteArray("ssh-ed25519"), QByteArray(32, '\x5a')})
        otherKey += QByteArray::fromHex(QByteArray::number(part.size(), 16).rightJustified(8, '0')) + part;
    const QString authority = lists.filePath(u"authority"_s);
    FerrowTest::write(authority, "@cert-authority [127.0.0.1]:" + port.toUtf8() + " ssh-ed25519 " +
                                     otherKey.toBase64() + '\n');
    const QStringList listing{u"lsf"_s, u"nas:"_s, u"--low-level-retries=1"_s, u"--retries=1"_s};
    const auto refusal = [&]() -> std::optional<QString> {
        try {
            EXPECT_EQ(runTask(service().run(listing)).stdoutText(), u"hello.txt\n"_s);
            return std::nullopt;
        } catch (const RcloneError& error) {
            return error.errorDescription();
        }
    };
    const auto loginsTried = [&] { return sftp.log().count(u"login attempt"_s); };
    ServerRemote remote{u"127.0.0.1"_s, port, QString::fromLatin1(sftp.user),
                        ServerAuth::password(QString::fromLatin1(sftp.password))};

    // What Add Remote does with the user's file: hand it over where it names the server.
    for (const QString& file : {revoked, authority})
        EXPECT_TRUE(KnownHosts::knows(file, u"127.0.0.1"_s, port)) << file.toStdString();
    remote.knownHosts = revoked;
    runTask(RemoteSetup::createServer(service(), u"nas"_s, u"NAS"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("known_hosts_file"_L1).toString(), revoked);
    const std::optional<QString> refused = refusal();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused, HostKeyRefusal::sentence(u"knownhosts: key is revoked"_s));
    EXPECT_TRUE(refused->startsWith(u"The server showed a key that this computer's known_hosts marks as "
                                    u"revoked, so Ferrow did not log in"_s));
    EXPECT_EQ(loginsTried(), 0) << sftp.log().toStdString();

    remote.auth = ServerAuth::unchanged();
    remote.knownHosts = authority;
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(section(u"nas"_s).value("known_hosts_file"_L1).toString(), authority);
    EXPECT_TRUE(refusal()) << "a plain key where an authority signs the server's keys";
    EXPECT_EQ(loginsTried(), 0);

    remote.knownHosts = sftp.knownHostsFile();
    runTask(RemoteSetup::updateServer(service(), u"nas"_s, remote));
    EXPECT_EQ(refusal(), std::nullopt);
    EXPECT_GE(loginsTried(), 1) << "the log shows a login once one is made";
}

TEST_P(RemoteSetupRuns, RefusalsComeBeforeAnythingRuns)
{
    config.addRemote(u"12"_s, u"memory"_s);
    const ServerRemote remote{u"h"_s, QString(), u"u"_s, ServerAuth::password(u"pw"_s), true};
    const struct {
        const char* why;
        std::function<void()> run;
        F expected;
    } rows[] = {
        {"create with a taken name",
         [&] { runTask(RemoteSetup::createServer(service(), u"Local"_s, u"x"_s, remote)); },
         F::ofName(RemoteNameRules::Problem::taken)},
        {"create with a blank label",
         [&] { runTask(RemoteSetup::createServer(service(), u"new"_s, u"  "_s, remote)); },
         F::ofName(RemoteNameRules::Problem::empty)},
        {"create without a login",
         [&] {
             runTask(RemoteSetup::createServer(
                 service(), u"new"_s, u"x"_s,
                 ServerRemote{u"h"_s, QString(), u"u"_s, ServerAuth::unchanged(), true}));
         },
         F::ofServer(ServerRemote::Problem::noLogin)},
        {"remove a missing name", [&] { runTask(RemoteSetup::removeRemote(service(), u"nosuch"_s)); },
         F(C::notThere)},
        {"label a missing name", [&] { runTask(RemoteSetup::setLabel(service(), u"nosuch"_s, u"x"_s)); },
         F(C::notThere)},
        {"label a name in another case",
         [&] { runTask(RemoteSetup::setLabel(service(), u"LOCAL"_s, u"x"_s)); }, F(C::notThere)},
        {"edit a missing name", [&] { runTask(RemoteSetup::updateServer(service(), u"nosuch"_s, remote)); },
         F(C::notThere)},
        {"drives of a missing name", [&] { runTask(RemoteSetup::sharedDrives(service(), u"nosuch"_s)); },
         F(C::notThere)},
        {"shared drive of a missing name",
         [&] { runTask(RemoteSetup::setSharedDrive(service(), u"nosuch"_s, std::nullopt)); }, F(C::notThere)},
        {"rename a missing name", [&] { runTask(RemoteSetup::renameRemote(service(), u"nosuch"_s, u"x"_s)); },
         F(C::notThere)},
        {"rename to a name taken in another case",
         [&] { runTask(RemoteSetup::renameRemote(service(), u"local"_s, u"MEM"_s)); },
         F::ofName(RemoteNameRules::Problem::taken)},
        {"rename a name the menu reads as a number",
         [&] { runTask(RemoteSetup::renameRemote(service(), u"12"_s, u"twelve"_s)); }, F(C::failed)},
        {"copy a name the menu reads as a number",
         [&] { runTask(RemoteSetup::copyRemote(service(), u"12"_s, u"twelve"_s)); }, F(C::failed)},
        {"copy to a taken name", [&] { runTask(RemoteSetup::copyRemote(service(), u"local"_s, u"Mem"_s)); },
         F::ofName(RemoteNameRules::Problem::taken)},
        {"create with a password the menu would trim",
         [&] {
             runTask(RemoteSetup::createServer(
                 service(), u"new"_s, u"x"_s,
                 ServerRemote{u"h"_s, QString(), u"u"_s, ServerAuth::password(u"pw "_s), true}));
         },
         F::ofServer(ServerRemote::Problem::spacedPassword)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failureOf(row.run).word(), row.expected.word()) << row.why;
    for (const auto& row : rows)
        EXPECT_EQ(failureOf(row.run), row.expected) << row.why;
    // Only listings ran: no change, no menu.
    for (const QStringList& run : fakes.runs(u"rclone"_s)) {
        const QString verb = run.value(0) + u' ' + run.value(1);
        EXPECT_TRUE(verb == u"listremotes --json"_s || verb == u"listremotes --long"_s ||
                    verb == u"config dump"_s)
            << run.join(u' ').toStdString();
    }
    EXPECT_EQ(names(), (QStringList{u"12"_s, u"local"_s, u"mem"_s}));
    // The same name is no rename at all.
    runTask(RemoteSetup::renameRemote(service(), u"local"_s, u"local"_s));
    EXPECT_TRUE(runsOf({u"config"_s, u"--ask-password=false"_s}).isEmpty());
}

// rclone.conf is a line format: on 1.60.1 a value holding a line break writes a section of its own.
TEST_P(RemoteSetupRuns, NoInputWritesASectionOrKeyNotAskedFor)
{
    config.addRemote(u"nas"_s, u"sftp"_s, {{u"host"_s, u"h"_s}, {u"user"_s, u"u"_s}});
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}});
    const QByteArray before = configText();
    const QStringList breaks{u"\n"_s, u"\r"_s, u"\r\n"_s, u"\u0085"_s, u"\u2028"_s, u"\u2029"_s, u"\u0000"_s};
    for (const QString& line : breaks) {
        const QString attack = u"x"_s + line + u"[pwn]"_s + line + u"type = local"_s;
        const ServerRemote asUser{u"h"_s, QString(), attack, ServerAuth::unchanged(), true};
        const ServerRemote asKey{u"h"_s, QString(), u"u"_s, ServerAuth::keyFile(u"/k"_s + attack), true};
        const ServerRemote plain{u"h"_s, QString(), u"u"_s, ServerAuth::password(u"pw"_s), true};
        const std::function<void()> runs[] = {
            [&] { runTask(RemoteSetup::setLabel(service(), u"nas"_s, attack)); },
            [&] { runTask(RemoteSetup::setLabel(service(), u"gd"_s, attack)); },
            [&] { runTask(RemoteSetup::createServer(service(), u"new"_s, attack, plain)); },
            [&] { runTask(RemoteSetup::createServer(service(), attack, u"label"_s, plain)); },
            [&] { runTask(RemoteSetup::updateServer(service(), u"nas"_s, asUser)); },
            [&] { runTask(RemoteSetup::updateServer(service(), u"nas"_s, asKey)); },
            [&] { runTask(RemoteSetup::setSharedDrive(service(), u"gd"_s, attack)); },
            [&] { runTask(RemoteSetup::renameRemote(service(), u"nas"_s, attack)); },
            [&] { runTask(RemoteSetup::copyRemote(service(), u"nas"_s, attack)); },
            [&] {
                runTask(RemoteSetup::runConfigMenu(service(), SetupCommands::renameAnswers(u"nas"_s, attack),
                                                   {u"gd"_s, attack}, u"rename_side_effect"_s));
            },
        };
        for (const auto& run : runs)
            failureOf(run);
    }
    EXPECT_EQ(names(), (QStringList{u"gd"_s, u"local"_s, u"mem"_s, u"nas"_s}));
    EXPECT_EQ(configText(), before);
    EXPECT_TRUE(runsOf({u"config"_s, u"update"_s}).isEmpty());
    EXPECT_TRUE(runsOf({u"config"_s, u"create"_s}).isEmpty());
}

TEST_P(RemoteSetupRuns, ListNamesOfDriveAndDropboxRemotesOnlySave)
{
    const QString token = uR"({"access_token":"x","token_type":"bearer","expiry":"2020-01-01T00:00:00Z"})"_s;
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"token"_s, token}});
    config.addRemote(u"db"_s, u"dropbox"_s, {{u"token"_s, token}});
    config.addRemote(u"gd2"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}});
    for (const QString& name : {u"gd"_s, u"db"_s, u"gd2"_s}) {
        runTask(RemoteSetup::setLabel(service(), name, u" Team files "_s));
        const QJsonObject saved = section(name);
        EXPECT_EQ(saved.value("description"_L1).toString(), u"Team files"_s) << name.toStdString();
        EXPECT_EQ(saved.contains("token"_L1), name != u"gd2"_s);
        if (saved.contains("token"_L1)) {
            EXPECT_EQ(saved.value("token"_L1).toString(), token);
        }
        EXPECT_FALSE(saved.contains("config_refresh_token"_L1));
    }
    const QList<QStringList> updates = runsOf({u"config"_s, u"update"_s});
    ASSERT_EQ(updates.size(), 3);
    for (const QStringList& update : updates)
        EXPECT_TRUE(update.contains(u"--non-interactive"_s));
}

TEST_P(RemoteSetupRuns, ASharedDriveIsChosenInOneUpdate)
{
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"root_folder_id"_s, u"1folder"_s}});
    runTask(RemoteSetup::setSharedDrive(service(), u"gd"_s, u"0ABCdef_-9"_s));
    EXPECT_EQ(runsOf({u"config"_s, u"update"_s}).size(), 1);
    QJsonObject saved = section(u"gd"_s);
    EXPECT_EQ(saved.value("team_drive"_L1).toString(), u"0ABCdef_-9"_s);
    EXPECT_EQ(saved.value("root_folder_id"_L1).toString(), QString());
    EXPECT_EQ(saved.value("scope"_L1).toString(), u"drive"_s);

    runTask(RemoteSetup::setSharedDrive(service(), u"gd"_s, std::nullopt));
    EXPECT_EQ(runsOf({u"config"_s, u"update"_s}).size(), 2);
    saved = section(u"gd"_s);
    EXPECT_EQ(saved.value("team_drive"_L1).toString(), QString());
    EXPECT_EQ(names(), (QStringList{u"gd"_s, u"local"_s, u"mem"_s}));
}

// A hand-edited configuration may hold a name rclone would read as a flag on a command line; typed
// into the menu it is only an answer, so renaming it away works.
TEST_P(RemoteSetupRuns, ANameThatLooksLikeAFlagNeverReachesACommandLine)
{
    config.addRemote(u"-x"_s, u"local"_s);
    const F why = F::ofName(RemoteNameRules::Problem::badStart);
    EXPECT_EQ(failureOf([&] { runTask(RemoteSetup::removeRemote(service(), u"-x"_s)); }), why);
    EXPECT_EQ(failureOf([&] { runTask(RemoteSetup::setLabel(service(), u"-x"_s, u"x"_s)); }), why);
    runTask(RemoteSetup::discardHalfMade(service(), u"-x"_s,
                                         SetupCommands::signIn(u"-x"_s, NewRemoteKind::dropbox)));
    for (const QStringList& run : fakes.runs(u"rclone"_s))
        EXPECT_FALSE(run.contains(u"-x"_s)) << run.join(u' ').toStdString();
    runTask(RemoteSetup::renameRemote(service(), u"-x"_s, u"fixed"_s));
    EXPECT_EQ(names(), (QStringList{u"fixed"_s, u"local"_s, u"mem"_s}));
}

TEST_P(RemoteSetupRuns, AHalfMadeRemoteGoesOnlyWhileItIsWhatTheSignInWrote)
{
    config.addRemote(u"changed"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"description"_s, u"Mine"_s}});
    config.addRemote(u"other"_s, u"dropbox"_s);
    config.addRemote(u"signed"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"token"_s, u"{}"_s}});
    // What a sign-in's "config create" writes before the browser step.
    const QStringList halfMade = SetupCommands::signIn(u"half"_s, NewRemoteKind::googleDrive);
    FerrowTest::runRealRclone(config, halfMade + QStringList{u"--non-interactive"_s}, real);
    ASSERT_TRUE(names().contains(u"half"_s));

    for (const QString& name : {u"half"_s, u"changed"_s, u"other"_s, u"signed"_s, u"absent"_s})
        runTask(RemoteSetup::discardHalfMade(service(), name,
                                             SetupCommands::signIn(name, NewRemoteKind::googleDrive)));
    EXPECT_EQ(names(), (QStringList{u"changed"_s, u"local"_s, u"mem"_s, u"other"_s}));
}

TEST_P(MenuRuns, RenamesAndCopiesOneAnswerAtATime)
{
    runTask(RemoteSetup::renameRemote(service(), u"local"_s, u"Local files"_s));
    EXPECT_EQ(names(), (QStringList{u"Local files"_s, u"mem"_s}));
    // Only the letter case changes.
    runTask(RemoteSetup::renameRemote(service(), u"mem"_s, u"Mem"_s));
    const QString copy = SetupCommands::backupPrefix() + u"abcdef"_s;
    runTask(RemoteSetup::copyRemote(service(), u"Local files"_s, copy));
    EXPECT_EQ(names(), (QStringList{u"Local files"_s, u"Mem"_s, copy}));
    EXPECT_EQ(section(copy).value("type"_L1).toString(), u"local"_s);
    EXPECT_EQ(section(u"Mem"_s).value("type"_L1).toString(), u"memory"_s);
}

// A target name taken between our check and the menu: rclone asks for another name, and the answer
// after it ("q") must never become that name.
TEST_P(MenuRuns, ATakenTargetStopsTheMenuWithoutAStrayRemote)
{
    FerrowTest::JournalCapture journal;
    const auto run = [&](const QStringList& answers, const QSet<QString>& expected) {
        return failureOf([&] {
            runTask(RemoteSetup::runConfigMenu(service(), answers, expected, u"rename_side_effect"_s));
        });
    };
    EXPECT_EQ(run(SetupCommands::renameAnswers(u"local"_s, u"mem"_s), {u"mem"_s}), F(C::failed));
    // The names are those a copy to "mem" would leave, yet rclone refused it.
    EXPECT_EQ(run(SetupCommands::copyAnswers(u"local"_s, u"mem"_s), {u"local"_s, u"mem"_s}), F(C::failed));
    // A source that vanished: rclone asks again for one, and the new name must not answer it.
    EXPECT_EQ(run(SetupCommands::copyAnswers(u"gone"_s, u"local"_s), {u"local"_s, u"mem"_s, u"x"_s}),
              F(C::failed));
    EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));
    EXPECT_EQ(section(u"local"_s).value("type"_L1).toString(), u"local"_s);

    const QList<JournalEvent> events = journal.take(u"remote.rename_side_effect"_s);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(0), u"gone"_s).toInt(), 0);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(0), u"new"_s).toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(1), u"gone"_s).toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(1), u"new"_s).toInt(), 0);
    EXPECT_EQ(events.at(0).level, JournalLevel::error);
}

TEST_P(MenuRuns, AnUnexpectedResultIsJournaledAndFails)
{
    FerrowTest::JournalCapture journal;
    const F failure = failureOf([&] {
        runTask(RemoteSetup::runConfigMenu(service(), SetupCommands::renameAnswers(u"local"_s, u"other"_s),
                                           {u"mem"_s, u"renamed"_s}, u"rename_side_effect"_s));
    });
    EXPECT_EQ(failure, F(C::failed));
    // Nothing is undone.
    EXPECT_EQ(names(), (QStringList{u"mem"_s, u"other"_s}));
    const QList<JournalEvent> events = journal.take(u"remote.rename_side_effect"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(FerrowTest::JournalCapture::keys(events.at(0)), (QStringList{u"gone"_s, u"new"_s}));
    EXPECT_EQ(FerrowTest::fieldOf(events.at(0), u"gone"_s).toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events.at(0), u"new"_s).toInt(), 1);
}

TEST_P(RemoteSetupRuns, FreeNamesAvoidListedAndFurtherNames)
{
    EXPECT_EQ(runTask(RemoteSetup::freeName(service(), u"Local"_s)), u"Local 2"_s);
    EXPECT_EQ(runTask(RemoteSetup::freeName(service(), u"Local"_s, {u"local 2"_s})), u"Local 3"_s);
    const QString made = runTask(RemoteSetup::freeName(service(), u"Übung+Ölé"_s));
    // Whatever the alphabet, rclone takes the name.
    EXPECT_EQ(FerrowTest::runRealRclone(config, {u"config"_s, u"create"_s, made, u"memory"_s}, real).status,
              0)
        << made.toStdString();
}

// The rules and rclone agree: a name the rules take is one rclone writes as given, and a character
// the rules refuse is one rclone refuses. (The rules are stricter about blanks at either end and a
// leading "-", which some versions take or trim.)
TEST_P(RemoteSetupRuns, TheNameRulesAreTheAlphabetOfTheRcloneInUse)
{
    const QString names[] = {u"plain_name-1.x y"_s,
                             u"Übung 2"_s,
                             u"U\u0308bung"_s,
                             u"a+b@c"_s,
                             u"٣٤"_s,
                             u"x²"_s,
                             u"Ⅻ"_s,
                             u"ǅx"_s,
                             u"a`b"_s,
                             u"a:b"_s,
                             u"Фото"_s,
                             u"photo \U0001F600"_s,
                             u"a%b"_s};
    for (const QString& name : names) {
        const auto problem = RemoteNameRules::problem(name, {}, false, settings.features);
        ASSERT_TRUE(!problem || problem == RemoteNameRules::Problem::badCharacter) << name.toStdString();
        const FerrowTest::RcloneAnswer made =
            FerrowTest::runRealRclone(config, {u"config"_s, u"create"_s, name, u"memory"_s}, real);
        EXPECT_EQ(made.status == 0, !problem) << name.toStdString() << " " << made.errors.toStdString();
        if (!problem) {
            EXPECT_TRUE(this->names().contains(name)) << name.toStdString();
        }
        FerrowTest::runRealRclone(config, {u"config"_s, u"delete"_s, name}, real);
    }
}

TEST_P(RemoteSetupRuns, FailedRunsBecomeSetupFailures)
{
    // "backend drives" is a Drive command; a local remote has none.
    EXPECT_EQ(failureOf([&] { runTask(RemoteSetup::sharedDrives(service(), u"local"_s)); }), F(C::failed));
    RcloneSettings broken = settings;
    broken.executable = u"/nonexistent/rclone"_s;
    EXPECT_EQ(failureOf([&] { runTask(RemoteSetup::names(RcloneService(broken))); }), F(C::couldNotStart));
    EXPECT_EQ(failureOf([&] {
                  runTask(
                      RemoteSetup::runConfigMenu(RcloneService(broken), {u"q"_s}, {}, u"copy_side_effect"_s));
              }),
              F(C::couldNotStart));
}

FERROW_ON_BOTH_RCLONES(RemoteSetupRuns);
FERROW_ON_BOTH_RCLONES(MenuRuns);
