// What the real 1.60.1 cannot show: a newer rclone's answers and status 10, and a rclone that hangs.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/TimeLimit.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include "support/FakeRclone.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using FerrowTest::runTask;
using namespace std::chrono_literals;

namespace {

class RcloneServiceFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service gives rclone our own environment, completed; the fake finds its scenario there.
        qputenv("FAKE_RCLONE_SCENARIO", QFile::encodeName(fake.scenarioPath()));
        qputenv("FAKE_RCLONE_ARGV", QFile::encodeName(fake.argvPath()));
        settings.executable = FerrowTest::FakeRclone::program();
        settings.features = RcloneFeatures::of(QStringLiteral("1.75.0"));
    }
    void TearDown() override
    {
        qunsetenv("FAKE_RCLONE_SCENARIO");
        qunsetenv("FAKE_RCLONE_ARGV");
    }

    FerrowTest::FakeRclone fake;
    RcloneSettings settings;
};

} // namespace

TEST_F(RcloneServiceFake, NewerRcloneListsRemotesAsJson)
{
    // rclone 1.68.0 and newer: "listremotes --json" (name, type, source, description).
    fake.scenario(QStringLiteral(
        "version v1.75.0\ncommand listremotes\n"
        "stdout [{\"name\":\"gdrive\",\"type\":\"drive\",\"source\":\"file\",\"description\":\"Work\"},"
        "{\"name\":\"box\",\"type\":\"sftp\",\"source\":\"file\",\"description\":\"\"}]\n"));
    const QList<Remote> remotes = runTask(RemoteCommands::listRemotes(RcloneService(settings)));
    ASSERT_EQ(remotes.size(), 2);
    EXPECT_EQ(remotes.at(0).name, QStringLiteral("gdrive"));
    EXPECT_EQ(remotes.at(0).type, QStringLiteral("drive"));
    EXPECT_EQ(remotes.at(0).label(), QStringLiteral("Work"));
    EXPECT_EQ(fake.recordedArguments(),
              (QStringList{"listremotes", "--json", "--ask-password=false", "--use-json-log"}));
}

TEST_F(RcloneServiceFake, StatusTenEndsATimeLimitedLeg)
{
    // rclone 1.64.0 and newer end a run at --max-duration with status 10.
    fake.scenario(
        QStringLiteral("version v1.75.0\ncommand copy\n"
                       "stderr {\"level\":\"error\",\"msg\":\"max transfer duration reached as set by "
                       "--max-duration\"}\nexit 10\n"));
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.arguments = {"copy", "/src", "r:dst"};
    auto run = runTask(TransferCommand::launch(RcloneService(settings), plan, std::nullopt, 30));
    std::optional<ProcessEnd> end;
    while (auto event = runTask(run->events().next()))
        if (const auto* exited = event->asExited())
            end = exited->end;
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, TransferCommand::softLimitStatus);
    EXPECT_TRUE(TimeLimit::reached(end->status, false));
    const QStringList args = fake.recordedArguments();
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("--max-duration")), 4),
              (QStringList{"--max-duration", "30s", "--cutoff-mode", "soft"}));
    EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("--partial-suffix"));
}

TEST_F(RcloneServiceFake, AHungCommandEndsAtItsLimit)
{
    fake.scenario(QStringLiteral("version v1.75.0\nignore-sigint\ncommand lsjson\nhang\n"));
    RcloneLimits limits;
    limits.walk = 300ms;
    limits.stop = {100ms, 100ms, 100ms};
    QElapsedTimer clock;
    clock.start();
    try {
        runTask(ListingCommands::list(RcloneService(settings, limits),
                                      RemoteLocation(QStringLiteral("r"), QStringLiteral("x"))),
                20s);
        FAIL() << "a hung rclone answered";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("rclone did not finish in time."));
    }
    EXPECT_LT(clock.elapsed(), 10'000);
}

TEST_F(RcloneServiceFake, ACancelledCommandIsLeftToFinishThenStopped)
{
    fake.scenario(QStringLiteral("version v1.75.0\nignore-sigint\ncommand mkdir\nhang\n"));
    RcloneLimits limits;
    limits.stop = {100ms, 200ms, 100ms};
    CancelToken token;
    QTimer::singleShot(100ms, [token] { token.cancel(); });
    try {
        runTask(RemoteCommands::makeFolder(RcloneService(settings, limits),
                                           RemoteLocation(QStringLiteral("r"), QStringLiteral("x")), token),
                20s);
        FAIL() << "a cancelled command answered";
    } catch (const RcloneError& error) {
        EXPECT_TRUE(error.is<RcloneError::Cancelled>());
    }
}

TEST_F(RcloneServiceFake, AProgramThatCannotStartIsCouldNotStart)
{
    settings.executable = QStringLiteral("/nonexistent/rclone");
    const RcloneService service(settings);
    for (int launched = 0; launched < 2; ++launched) {
        try {
            if (launched)
                runTask(service.launch({QStringLiteral("version")}));
            else
                runTask(service.run({QStringLiteral("version")}));
            FAIL() << "a missing program started";
        } catch (const RcloneError& error) {
            EXPECT_TRUE(error.is<RcloneError::CouldNotStart>());
            EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("rclone could not start: ")));
        }
    }
}
