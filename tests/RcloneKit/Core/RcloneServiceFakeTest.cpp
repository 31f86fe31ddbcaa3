// What neither real rclone shows on demand: a command that hangs and ignores the interrupt. The fake
// imitates rclone 1.75.0 (its version line); the hang itself is made up.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"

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
