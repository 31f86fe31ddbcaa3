#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Setup/NewRemoteKind.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/ServerRemote.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using SP = ServerRemote::Problem;

namespace {

ServerRemote server(ServerAuth auth = ServerAuth::password(u"pw"_s))
{
    return ServerRemote{u"nas.local"_s, u""_s, u"deploy"_s, std::move(auth), true};
}

std::string shown(std::optional<SP> p)
{
    return p ? RcloneKit::word(*p).toStdString() : std::string("none");
}

} // namespace

TEST(ServerRemote, TheFirstProblemOfTheFieldsDecides)
{
    struct Row {
        const char* why;
        std::function<void(ServerRemote&)> change;
        bool forNew;
        std::optional<SP> expected;
    };
    const Row rows[] = {
        {"as typed", [](ServerRemote&) {}, true, std::nullopt},
        {"empty host and user", [](ServerRemote& s) { s.host = u"  "_s, s.user = QString(); }, true,
         SP::noHost},
        {"space inside the host", [](ServerRemote& s) { s.host = u"nas local"_s; }, true, SP::badHost},
        {"host of 253", [](ServerRemote& s) { s.host = QString(253, u'h'); }, true, std::nullopt},
        {"host of 254", [](ServerRemote& s) { s.host = QString(254, u'h'); }, true, SP::badHost},
        {"host as a flag", [](ServerRemote& s) { s.host = u"-host"_s; }, true, SP::badHost},
        {"host with =", [](ServerRemote& s) { s.host = u"a=b"_s; }, true, SP::badHost},
        {"host with a control", [](ServerRemote& s) { s.host = u"a\u0001b"_s; }, true, SP::badHost},
        {"no user", [](ServerRemote& s) { s.user = u" "_s; }, true, SP::noUser},
        {"user with =", [](ServerRemote& s) { s.user = u"a=b"_s; }, true, SP::badUser},
        {"user with a line break", [](ServerRemote& s) { s.user = u"a\u2028b"_s; }, true, SP::badUser},
        {"user with a tab", [](ServerRemote& s) { s.user = u"a\tb"_s; }, true, SP::badUser},
        {"user of 101", [](ServerRemote& s) { s.user = QString(101, u'u'); }, true, SP::badUser},
        {"port 0", [](ServerRemote& s) { s.port = u"0"_s; }, true, SP::badPort},
        {"port 65536", [](ServerRemote& s) { s.port = u"65536"_s; }, true, SP::badPort},
        {"port with a space", [](ServerRemote& s) { s.port = u"22 "_s; }, true, SP::badPort},
        {"port x", [](ServerRemote& s) { s.port = u"x"_s; }, true, SP::badPort},
        {"port 65535", [](ServerRemote& s) { s.port = u"65535"_s; }, true, std::nullopt},
        {"bare key file name", [](ServerRemote& s) { s.auth = ServerAuth::keyFile(u"id_rsa"_s); }, true,
         SP::badKeyFile},
        {"empty key file", [](ServerRemote& s) { s.auth = ServerAuth::keyFile(QString()); }, true,
         SP::noLogin},
        {"empty password", [](ServerRemote& s) { s.auth = ServerAuth::password(QString()); }, true,
         SP::noLogin},
        {"password of two lines", [](ServerRemote& s) { s.auth = ServerAuth::password(u"a\r\nb"_s); }, true,
         SP::badPassword},
        // rclone's menu would take "pw" for " pw ".
        {"password with a blank at its start",
         [](ServerRemote& s) { s.auth = ServerAuth::password(u" pw"_s); }, true, SP::spacedPassword},
        {"password with a blank at its end",
         [](ServerRemote& s) { s.auth = ServerAuth::password(u"pw\u00a0"_s); }, true, SP::spacedPassword},
        {"password with a tab", [](ServerRemote& s) { s.auth = ServerAuth::password(u"p\tw"_s); }, true,
         SP::spacedPassword},
        {"password with a blank inside", [](ServerRemote& s) { s.auth = ServerAuth::password(u"p w"_s); },
         true, std::nullopt},
        {"unchanged when adding", [](ServerRemote& s) { s.auth = ServerAuth::unchanged(); }, true,
         SP::noLogin},
        {"unchanged when editing", [](ServerRemote& s) { s.auth = ServerAuth::unchanged(); }, false,
         std::nullopt},
    };
    for (const Row& row : rows) {
        ServerRemote s = server();
        row.change(s);
        EXPECT_EQ(shown(s.problem(row.forNew)), shown(row.expected)) << row.why;
    }
}

TEST(SetupCommands, ServerListsWriteTrimmedFieldsAndDropKeysAsEmptyValues)
{
    ServerRemote keyed{u"  nas.local "_s, u""_s, u"deploy"_s, ServerAuth::keyFile(u"/keys/id_server"_s),
                       false};
    EXPECT_EQ(SetupCommands::createServer(u"nas"_s, u"Work"_s, keyed),
              (QStringList{u"config"_s, u"create"_s, u"nas"_s, u"sftp"_s, u"description=Work"_s,
                           u"host=nas.local"_s, u"user=deploy"_s, u"key_file=/keys/id_server"_s,
                           u"disable_hashcheck=true"_s, u"--no-obscure"_s, u"--non-interactive"_s}));

    // One update carries what older rclone would need "config unset" for; the password is left to
    // the menu, or dropped after the update.
    ServerRemote passworded = server(ServerAuth::password(u"clear"_s));
    EXPECT_EQ(SetupCommands::updateServer(u"nas"_s, passworded),
              (QStringList{u"config"_s, u"update"_s, u"nas"_s, u"host=nas.local"_s, u"user=deploy"_s,
                           u"port="_s, u"key_file="_s, u"disable_hashcheck="_s, u"known_hosts_file="_s,
                           u"--no-obscure"_s, u"--non-interactive"_s}));
    ServerRemote same{u"h"_s, u"2222"_s, u"u"_s, ServerAuth::unchanged(), false};
    EXPECT_EQ(SetupCommands::updateServer(u"nas"_s, same),
              (QStringList{u"config"_s, u"update"_s, u"nas"_s, u"host=h"_s, u"user=u"_s, u"port=2222"_s,
                           u"disable_hashcheck=true"_s, u"known_hosts_file="_s, u"--no-obscure"_s,
                           u"--non-interactive"_s}));
    // A server a known_hosts file lists is checked against it, on an add as on an edit.
    same.knownHosts = u"/home/ann/.ssh/known_hosts"_s;
    EXPECT_TRUE(SetupCommands::updateServer(u"nas"_s, same)
                    .contains(u"known_hosts_file=/home/ann/.ssh/known_hosts"_s));
    EXPECT_TRUE(SetupCommands::createServer(u"nas"_s, u"Work"_s, same)
                    .contains(u"known_hosts_file=/home/ann/.ssh/known_hosts"_s));
    ServerRemote toKey = server(ServerAuth::keyFile(u"/k"_s));
    EXPECT_FALSE(SetupCommands::updateServer(u"nas"_s, toKey).join(u' ').contains(u"pass"_s));
    EXPECT_EQ(SetupCommands::clearPassword(u"nas"_s),
              (QStringList{u"config"_s, u"update"_s, u"nas"_s, u"pass="_s, u"--no-obscure"_s,
                           u"--non-interactive"_s}));

    // The password goes to the menu alone, each answer after its cue.
    const QStringList answers = SetupCommands::passwordAnswers(u"nas"_s, u"clear"_s);
    EXPECT_EQ(answers, (QStringList{u"e"_s, u"nas"_s, QString(), QString(), QString(), u"y"_s, u"clear"_s,
                                    u"clear"_s}));
    EXPECT_EQ(SetupCommands::passwordCues().size(), answers.size());
    EXPECT_EQ(SetupCommands::passwordCues().at(5), u"Option pass."_s);
}

TEST(SetupCommands, OtherListsAndAnswers)
{
    EXPECT_EQ(SetupCommands::signIn(u"gd"_s, NewRemoteKind::googleDrive),
              (QStringList{u"config"_s, u"create"_s, u"gd"_s, u"drive"_s, u"scope=drive"_s}));
    EXPECT_EQ(SetupCommands::signIn(u"db"_s, NewRemoteKind::dropbox),
              (QStringList{u"config"_s, u"create"_s, u"db"_s, u"dropbox"_s}));
    EXPECT_EQ(
        SetupCommands::setLabel(u"nas"_s, u"Work"_s, u"sftp"_s),
        (QStringList{u"config"_s, u"update"_s, u"nas"_s, u"description=Work"_s, u"--non-interactive"_s}));
    EXPECT_EQ(SetupCommands::setLabel(u"gd"_s, u"Work"_s, u"drive"_s),
              (QStringList{u"config"_s, u"update"_s, u"gd"_s, u"description=Work"_s,
                           u"config_refresh_token=false"_s, u"--non-interactive"_s}));
    EXPECT_EQ(SetupCommands::sharedDrive(u"gd"_s, u"0ABC"_s),
              (QStringList{u"config"_s, u"update"_s, u"gd"_s, u"team_drive=0ABC"_s, u"root_folder_id="_s,
                           u"config_refresh_token=false"_s, u"--non-interactive"_s}));
    EXPECT_EQ(SetupCommands::sharedDrive(u"gd"_s, std::nullopt),
              (QStringList{u"config"_s, u"update"_s, u"gd"_s, u"team_drive="_s,
                           u"config_refresh_token=false"_s, u"--non-interactive"_s}));
    EXPECT_EQ(SetupCommands::sharedDrives(u"gd"_s),
              (QStringList{u"backend"_s, u"drives"_s, u"gd:"_s, u"--contimeout"_s, u"10s"_s, u"--timeout"_s,
                           u"30s"_s, u"--low-level-retries"_s, u"3"_s}));
    EXPECT_EQ(SetupCommands::remove(u"x"_s), (QStringList{u"config"_s, u"delete"_s, u"x"_s}));
    EXPECT_EQ(SetupCommands::renameAnswers(u"a"_s, u"b"_s), (QStringList{u"r"_s, u"a"_s, u"b"_s, u"q"_s}));
    EXPECT_EQ(SetupCommands::copyAnswers(u"Work"_s, u"ferrow-switch-abcdef"_s),
              (QStringList{u"c"_s, u"Work"_s, u"ferrow-switch-abcdef"_s, u"q"_s}));
}

TEST(SetupCommands, TheGuardRefusesLineBreaksControlsAndFlagNames)
{
    const char32_t refused[] = {0x0, 0x9, 0xA, 0xD, 0x1F, 0x7F, 0x85, 0x2028, 0x2029};
    for (const char32_t c : refused) {
        const QString label = u"x"_s + QString::fromUcs4(&c, 1) + u"[pwn]"_s;
        const QStringList words = SetupCommands::setLabel(u"nas"_s, label, u"sftp"_s);
        try {
            SetupCommands::refuseUnsafe(words);
            ADD_FAILURE() << "passed U+" << std::hex << unsigned(c);
        } catch (const RemoteSetupFailure& f) {
            EXPECT_EQ(f.kind(), RemoteSetupFailure::Case::failed);
        }
    }
    EXPECT_NO_THROW(
        SetupCommands::refuseUnsafe(SetupCommands::setLabel(u"nas"_s, u"Ünïcødé € 🙂"_s, u"sftp"_s)));
    try {
        SetupCommands::refuseUnsafe(SetupCommands::remove(u"-x"_s));
        ADD_FAILURE() << "a name that rclone reads as a flag passed";
    } catch (const RemoteSetupFailure& f) {
        EXPECT_EQ(f, RemoteSetupFailure::ofName(RemoteNameRules::Problem::badStart));
    }
    EXPECT_THROW(SetupCommands::refuseUnsafe(SetupCommands::sharedDrives(u"-x"_s)), RemoteSetupFailure);
}

TEST(NewRemoteKind, MapsRcloneTypesExactly)
{
    EXPECT_EQ(newRemoteKind(u"drive"_s), NewRemoteKind::googleDrive);
    EXPECT_EQ(newRemoteKind(u"dropbox"_s), NewRemoteKind::dropbox);
    EXPECT_EQ(newRemoteKind(u"sftp"_s), NewRemoteKind::server);
    EXPECT_EQ(newRemoteKind(u"Drive"_s), std::nullopt);
    EXPECT_EQ(newRemoteKind(u"s3"_s), std::nullopt);
    for (const NewRemoteKind kind : allNewRemoteKinds) {
        EXPECT_EQ(newRemoteKind(rcloneType(kind)), kind);
        EXPECT_EQ(signsInInBrowser(kind), kind != NewRemoteKind::server);
    }
    EXPECT_EQ(RcloneKit::word(NewRemoteKind::googleDrive), u"googleDrive"_s);
}
