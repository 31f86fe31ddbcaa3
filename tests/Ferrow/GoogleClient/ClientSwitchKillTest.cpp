// A process switching a Drive remote is killed at each step of the switch, on both real rclones, and
// the next launch recovers: rclone then lists the remote under its own name, as it was before the
// switch, and nothing of the switch is left in rclone's configuration or in the settings.
#include "Ferrow/GoogleClient/SwitchLaunch.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "support/FakeSignIn.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

class SwitchKills : public FerrowTest::BothRclones {
protected:
    struct Launch {
        QProcess::ExitStatus status = QProcess::NormalExit;
        int code = -1;
        QByteArray output;
    };
    // One launch of the switch program, to its end or its kill; the test's loop runs meanwhile, so the
    // loopback sign-in answers it.
    Launch launch(const QString& step)
    {
        QProcess child;
        child.setProgram(QStringLiteral(FERROW_SWITCH_KILL));
        child.setArguments({program(), config->configPath(), settingsFile(), step});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        EXPECT_TRUE(child.waitForStarted(30000));
        EXPECT_TRUE(FerrowTest::waitFor([&] { return child.state() == QProcess::NotRunning; },
                                        std::chrono::seconds(90)));
        return {child.exitStatus(), child.exitCode(), child.readAllStandardOutput()};
    }
    QString settingsFile() const { return folder.filePath(u"ferrow.json"_s); }
    QJsonObject dump() const { return FerrowTest::dumpOf(program(), config->configPath()); }
    // Kills a switch at `step`, launches again and looks at what is left.
    void killAndRecover(const QString& step)
    {
        SCOPED_TRACE(step.toStdString());
        config = std::make_unique<FerrowTest::TempRcloneConfig>();
        config->addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"tok-gd-1"_s));
        QFile::remove(settingsFile());
        const QJsonObject before = dump();
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());

        const Launch killed = launch(step);
        EXPECT_EQ(killed.status, QProcess::CrashExit) << killed.output.constData();
        // The killed process's sign-in ends with it.
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
        const Launch recovering = launch(u"recover"_s);
        EXPECT_EQ(recovering.status, QProcess::NormalExit);
        EXPECT_EQ(recovering.output, "started\n");

        const QJsonObject after = dump();
        EXPECT_EQ(after, before);
        EXPECT_EQ(FerrowTest::backupsIn(after), QStringList());
        AppSettings settings(std::make_shared<QSettingsStore>(settingsFile()));
        EXPECT_TRUE(settings.clientSwitchBackups().isEmpty());
        EXPECT_TRUE(settings.clientSwitchLeftovers().isEmpty());
    }

    QTemporaryDir folder;
    std::unique_ptr<FerrowTest::TempRcloneConfig> config;
    FerrowTest::FakeSignIn fake;
};

TEST_P(SwitchKills, AKillBeforeTheSignInLosesNoRemote)
{
    for (const QString& step : {u"recorded"_s, u"copied"_s})
        killAndRecover(step);
}

TEST_P(SwitchKills, AKillDuringOrAfterTheSignInLosesNoRemote)
{
    for (const QString& step : {u"signing_in"_s, u"signed_in"_s})
        killAndRecover(step);
}

TEST_P(SwitchKills, AKillWhilePuttingBackLosesNoRemote)
{
    for (const QString& step : {u"aside"_s, u"renamed"_s})
        killAndRecover(step);
}

// Unkilled, the switch ends on the own client, and the next launch finds nothing to do.
TEST_P(SwitchKills, ASwitchLeftToItsEndStays)
{
    config = std::make_unique<FerrowTest::TempRcloneConfig>();
    config->addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"tok-gd-1"_s));
    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    const Launch ended = launch(u"to_the_end"_s);
    EXPECT_EQ(ended.status, QProcess::NormalExit);
    EXPECT_EQ(ended.output, "done\n");
    const QJsonObject switched = dump();
    EXPECT_EQ(switched.value("gd"_L1).toObject().value("client_id"_L1).toString(),
              FerrowTest::ownClient().id);
    EXPECT_EQ(launch(u"recover"_s).output, "started\n");
    EXPECT_EQ(dump(), switched);
}

FERROW_ON_BOTH_RCLONES(SwitchKills);

} // namespace
