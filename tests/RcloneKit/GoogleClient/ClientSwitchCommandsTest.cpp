#include "RcloneKit/GoogleClient/ClientSwitchCommands.h"

#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "support/FakePrograms.h"
#include "support/FakeSignIn.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using C = RemoteSetupFailure::Case;
using Event = SignInRun::Event;

namespace {

const GoogleClient kOwn{u"own-1234"_s + GoogleClient::idSuffix(), u"own secret"_s};

QCoro::Task<QList<Event>> readAll(SignInRun& run, std::function<void(const QUrl&)> onLink)
{
    QList<Event> seen;
    while (const std::optional<Event> event = co_await run.next()) {
        seen.append(*event);
        if (const auto* link = event->asLink())
            onLink(link->url);
    }
    co_return seen;
}

TEST(ClientSwitchCommands, NamesTheBackupAndBuildsTheSwitchWords)
{
    EXPECT_EQ(ClientSwitchCommands::backupName(QString()), u"ferrow-switch-"_s);
    EXPECT_TRUE(SetupCommands::isBackup(ClientSwitchCommands::backupName(QString())));
    EXPECT_EQ(ClientSwitchCommands::backupName(u"abcdef"_s), u"ferrow-switch-abcdef"_s);
    for (const QString& name : {u"x-ferrow-switch-abcdef"_s, u"Ferrow-Switch-abcdef"_s, u"ferrow-switch"_s})
        EXPECT_FALSE(SetupCommands::isBackup(name)) << name.toStdString();
    EXPECT_EQ(SetupCommands::copyAnswers(u"Work"_s, u"ferrow-switch-abcdef"_s),
              (QStringList{u"c"_s, u"Work"_s, u"ferrow-switch-abcdef"_s, u"q"_s}));

    const QStringList words{u"config"_s, u"update"_s, u"My Drive"_s, u"client_id="_s + kOwn.id};
    EXPECT_EQ(ClientSwitchCommands::switchClient(u"My Drive"_s, kOwn), words);

    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    for (const std::optional<QString>& path : {std::optional<QString>(), std::optional<QString>(QString())}) {
        settings.configPath = path;
        const QStringList expected = words + QStringList{u"--ask-password=false"_s};
        EXPECT_EQ(ClientSwitchCommands::switchArguments(RcloneService(settings), u"My Drive"_s, kOwn),
                  expected);
    }
    settings.configPath = u"/tmp/x/rclone.conf"_s;
    const QStringList withPath =
        words + QStringList{u"--ask-password=false"_s, u"--config"_s, u"/tmp/x/rclone.conf"_s};
    EXPECT_EQ(ClientSwitchCommands::switchArguments(RcloneService(settings), u"My Drive"_s, kOwn), withPath);
}

// Real switches on both rclones, against loopback stand-ins of Google's sign-in endpoints.
class ClientSwitches : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
        config.addRemote(
            u"gd"_s, u"drive"_s,
            {{u"scope"_s, u"drive"_s},
             {u"team_drive"_s, u"0ABCteam"_s},
             {u"token"_s, uR"({"access_token":"old","token_type":"Bearer","refresh_token":"old-r",)"
                          uR"("expiry":"2020-01-01T00:00:00Z"})"_s}});
    }
    RcloneService service() const { return RcloneService(settings); }
    QJsonObject dump() const
    {
        const auto out = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
        return QJsonDocument::fromJson(out.output).object();
    }
    std::unique_ptr<FerrowTest::FakeSignIn> fake = std::make_unique<FerrowTest::FakeSignIn>();
};

TEST_P(ClientSwitches, ASwitchSignsInThroughTheOwnClientAndKeepsTheSharedDrive)
{
    // Every command line is read back: the secret reaches rclone through its menu alone.
    FerrowTest::FakePrograms wrapper;
    settings.executable = wrapper.addWrapper(u"rclone"_s, program());
    auto run = runTask(ClientSwitchCommands::startClientSwitch(service(), u"gd"_s, kOwn));
    const QList<Event> events = runTask(readAll(*run, [&](const QUrl& link) { fake->visit(link); }));
    ASSERT_FALSE(events.isEmpty());
    ASSERT_TRUE(events.first().asLink());
    EXPECT_EQ(events.last(), Event::finished());

    const QJsonObject gd = dump().value("gd"_L1).toObject();
    EXPECT_EQ(gd.value("client_id"_L1).toString(), kOwn.id);
    EXPECT_EQ(gd.value("client_secret"_L1).toString(), kOwn.secret);
    EXPECT_EQ(gd.value("team_drive"_L1).toString(), u"0ABCteam"_s);
    EXPECT_EQ(gd.value("scope"_L1).toString(), u"drive"_s);
    const auto token = QJsonDocument::fromJson(gd.value("token"_L1).toString().toUtf8()).object();
    EXPECT_EQ(token.value("access_token"_L1).toString(), u"fake-access"_s);
    // The authorisation page was asked for the own client, and the token for its secret.
    bool askedOwn = false;
    for (const auto& request : fake->server().requests())
        askedOwn = askedOwn || request.target.contains(kOwn.id.toUtf8());
    EXPECT_TRUE(askedOwn);
    EXPECT_TRUE(fake->tokenAskedWith(kOwn.id, kOwn.secret));
    const QList<QStringList> runs = wrapper.runs(u"rclone"_s);
    EXPECT_GE(runs.size(), 3);
    for (const QStringList& arguments : runs)
        EXPECT_FALSE(arguments.join(u'\n').contains(kOwn.secret)) << arguments.join(u' ').toStdString();
}

TEST_P(ClientSwitches, AVanishedRemoteOrAnUnsafeClientStartsNothing)
{
    const auto failureOf = [&](const QString& name, const GoogleClient& client) {
        try {
            runTask(ClientSwitchCommands::startClientSwitch(service(), name, client));
        } catch (const RemoteSetupFailure& f) {
            return f;
        }
        ADD_FAILURE() << "no failure for " << name.toStdString();
        return RemoteSetupFailure(C::failed);
    };
    const QJsonObject before = dump();
    EXPECT_EQ(failureOf(u"GD"_s, kOwn), RemoteSetupFailure(C::notThere));
    EXPECT_EQ(failureOf(u"gone"_s, kOwn), RemoteSetupFailure(C::notThere));
    // A client read back unchecked from the keyring still never writes a line of its own.
    const GoogleClient forged{kOwn.id, u"s\n[pwn]\ntype = local"_s};
    EXPECT_EQ(failureOf(u"gd"_s, forged), RemoteSetupFailure(C::failed));
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(fake->server().requests().isEmpty());
}

// The switch's backup: a copy through the paced menu that holds every key of the original.
TEST_P(ClientSwitches, TheBackupCopyEqualsTheOriginal)
{
    const QString backup = ClientSwitchCommands::backupName(u"qwerty"_s);
    runTask(RemoteSetup::copyRemote(service(), u"gd"_s, backup));
    const QJsonObject after = dump();
    ASSERT_TRUE(after.contains(backup));
    EXPECT_EQ(after.value(backup), after.value("gd"_L1));
    EXPECT_EQ(after.value("gd"_L1).toObject().value("team_drive"_L1).toString(), u"0ABCteam"_s);
}

FERROW_ON_BOTH_RCLONES(ClientSwitches);

} // namespace
