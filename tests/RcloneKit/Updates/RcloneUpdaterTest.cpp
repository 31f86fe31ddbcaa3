#include "RcloneKit/Updates/RcloneUpdater.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/RunTask.h"

#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {

// What the scripted pass does next, in order; an empty script completes every check.
struct Step {
    enum What { complete, fail, waitForQuiet, switchedOff } what = complete;
    std::optional<UpdateFailure> failure = {};
    // Set as the pass's target before it fails, as a pass does once it has read the version file.
    std::optional<QString> target = {};
};

class RcloneUpdaterTest : public ::testing::Test {
protected:
    RcloneUpdaterTest() { updater = make(); }

    std::unique_ptr<RcloneUpdater> make()
    {
        UpdaterHost host{
            .installs = []() -> QCoro::Task<QList<RcloneInstall>> { co_return {}; },
            .isIdle = []() -> QCoro::Task<bool> { co_return true; },
            .isEnabled = [this]() -> QCoro::Task<bool> { co_return enabled; },
            .didInstall = [](const RcloneInstall&) -> QCoro::Task<void> { co_return; },
        };
        RcloneUpdater::Steps steps{
            .pass = [this](RcloneUpdater& u, RcloneUpdater::Reason reason,
                           CancelToken token) { return pass(u, reason, std::move(token)); },
            .heal = {},
        };
        return std::make_unique<RcloneUpdater>(
            RcloneStore(dir.filePath(u"rclone"_s)), UpdateClock(clock.wall(), clock), memory, std::move(host),
            RcloneArch::amd64, ReleaseSource(QUrl(u"http://127.0.0.1:1/"_s)), UpdateSchedule(),
            std::move(steps), [this](UpdateState state) -> QCoro::Task<void> {
                states.push_back(std::move(state));
                co_return;
            });
    }

    QCoro::Task<void> pass(RcloneUpdater& u, RcloneUpdater::Reason reason, CancelToken token)
    {
        passes.push_back(clock.wall().now());
        reasons.push_back(reason);
        co_await u.setState(UpdateState::checking());
        Step step = script.empty() ? Step{} : script.front();
        if (!script.empty())
            script.pop_front();
        if (step.target)
            u.setTarget(*step.target);
        switch (step.what) {
        case Step::complete: {
            u.clearRetry();
            UpdateRecord record = u.memory().load();
            record.lastCheck = u.clock().now();
            u.memory().save(record);
            co_await u.setState(UpdateState::upToDate(u"1.68.2"_s, u.clock().now()));
            co_return;
        }
        case Step::fail:
            throw *step.failure;
        case Step::waitForQuiet:
            // A download left in the staging area while the pass waits for the application to be idle.
            QDir().mkpath(u.store().staging() + u"/1"_s);
            co_await u.setState(UpdateState::waiting(u"1.69.0"_s));
            if (!co_await u.clock().sleepFor(24h, token))
                throw CancellationError();
            co_return;
        case Step::switchedOff:
            throw RcloneUpdater::SwitchedOff();
        }
    }

    // Minutes from the start of the test.
    std::vector<qint64> passMinutes() const
    {
        std::vector<qint64> out;
        for (const QDateTime& at : passes)
            out.push_back(start.secsTo(at) / 60);
        return out;
    }

    QTemporaryDir dir;
    ManualClock clock;
    const QDateTime start = clock.wall().now();
    MemoryUpdateMemory memory;
    bool enabled = true;
    std::deque<Step> script;
    std::vector<QDateTime> passes;
    std::vector<RcloneUpdater::Reason> reasons;
    std::vector<UpdateState> states;
    std::unique_ptr<RcloneUpdater> updater;
};

} // namespace

TEST_F(RcloneUpdaterTest, FirstPassComesAfterTheLaunchDelayOrAtOnce)
{
    updater->start(false);
    clock.advance(4999ms);
    EXPECT_TRUE(passes.empty());
    clock.advance(1ms);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(start.msecsTo(passes[0]), 5000);
    EXPECT_EQ(reasons[0], RcloneUpdater::Reason::automatic);
    EXPECT_EQ(updater->state(), UpdateState::upToDate(u"1.68.2"_s, passes[0]));

    // A second start changes nothing: still one loop.
    updater->start(true);
    clock.advance(1min);
    EXPECT_EQ(passes.size(), 1u);

    auto immediate = (updater.reset(), make());
    passes.clear();
    memory.save({});
    immediate->start(true);
    clock.advance(1ms);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0], clock.wall().now().addMSecs(-1));
}

TEST_F(RcloneUpdaterTest, FollowsTheDailyRhythmAndTheRetryClasses)
{
    // The first turn checks even though the record says the last check was two hours ago.
    memory.save({.lastCheck = start.addSecs(-2 * 3600)});
    script = {Step{}, Step{Step::fail, UpdateFailure(UpdateFailure::Case::offline)},
              Step{Step::fail, UpdateFailure(UpdateFailure::Case::cannotSave)}, Step{}};
    updater->start(true);
    clock.advance(1ms);
    // Completed at 0 → next at 24 h; it fails "soon" → an hour later; that fails "later" → 24 h after it.
    clock.advance(24h);
    clock.advance(59min);
    EXPECT_EQ(passMinutes(), (std::vector<qint64>{0, 1440}));
    clock.advance(1min);
    EXPECT_EQ(passMinutes(), (std::vector<qint64>{0, 1440, 1500}));
    EXPECT_EQ(memory.load().lastCheck, passes[2]);
    clock.advance(24h);
    EXPECT_EQ(passMinutes(), (std::vector<qint64>{0, 1440, 1500, 2940}));
    EXPECT_EQ(updater->state().kind(), UpdateState::Kind::upToDate);

    // The states the application was told, in order, without gaps.
    std::vector<UpdateState::Kind> kinds;
    for (const UpdateState& s : states)
        kinds.push_back(s.kind());
    using K = UpdateState::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::checking, K::upToDate, K::checking, K::failed, K::checking, K::failed,
                                     K::checking, K::upToDate}));
    EXPECT_EQ(states[3], UpdateState::failed(UpdateFailure(UpdateFailure::Case::offline), passes[1]));
}

TEST_F(RcloneUpdaterTest, ARetryBetweenTwoPollsWakesTheLoopOnTime)
{
    script = {Step{}, Step{Step::fail, UpdateFailure::siteError(503)}};
    updater->start(false);
    clock.advance(5s);
    ASSERT_EQ(passes.size(), 1u);
    // A manual check at 0:07:00 fails "soon": the loop, waking at 0:15:05, 0:30:05 …, runs the retry at
    // 1:07:00 exactly, not at its next poll.
    clock.advance(7min - 5s);
    runTask(updater->checkNow());
    ASSERT_EQ(passes.size(), 2u);
    clock.advance(60min - 1ms);
    EXPECT_EQ(passes.size(), 2u);
    clock.advance(1ms);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(start.msecsTo(passes[2]), 67 * 60'000);
    EXPECT_EQ(reasons[2], RcloneUpdater::Reason::automatic);
    // The retry completed its check: from then on the daily rhythm again.
    EXPECT_FALSE(updater->retryAt());
    clock.advance(24h);
    EXPECT_EQ(start.msecsTo(passes.at(3)), (67 + 24 * 60) * 60'000);
}

TEST_F(RcloneUpdaterTest, SwitchedOffRunsNothingButCheckNowStillDoes)
{
    enabled = false;
    updater->start(false);
    clock.advance(72h);
    EXPECT_TRUE(passes.empty());
    runTask(updater->checkIfEnabled());
    EXPECT_TRUE(passes.empty());

    runTask(updater->checkNow());
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(reasons[0], RcloneUpdater::Reason::manual);
    EXPECT_EQ(updater->state().kind(), UpdateState::Kind::upToDate);

    // Switched on again: the loop, still polling, sees the setting within a poll and follows the record.
    enabled = true;
    clock.advance(24h);
    EXPECT_EQ(passes.size(), 2u);

    // A pass that finds the setting switched off ends quietly, record untouched.
    const UpdateRecord before = memory.load();
    script = {Step{Step::switchedOff}};
    runTask(updater->checkIfEnabled());
    EXPECT_EQ(updater->state(), UpdateState::current());
    EXPECT_EQ(memory.load(), before);
}

TEST_F(RcloneUpdaterTest, StopWhileAPassWaitsForQuietEndsItQuietly)
{
    script = {Step{Step::waitForQuiet}};
    updater->start(true);
    clock.advance(1ms);
    ASSERT_TRUE(updater->isRunning());
    EXPECT_EQ(updater->state(), UpdateState::waiting(u"1.69.0"_s));
    ASSERT_TRUE(QDir(updater->store().staging()).exists());

    // Check now during the pass returns at once and changes nothing.
    runTask(updater->checkNow());
    EXPECT_EQ(passes.size(), 1u);
    EXPECT_EQ(updater->state(), UpdateState::waiting(u"1.69.0"_s));

    updater->stop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(updater->isRunning());
    EXPECT_EQ(updater->state(), UpdateState::current());
    EXPECT_TRUE(QDir(updater->store().staging()).isEmpty());
    EXPECT_EQ(memory.load(), UpdateRecord{});
    // The loop is gone: nothing runs any more.
    clock.advance(48h);
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(RcloneUpdaterTest, ABlockedFailureBlocksTheVersionItWasAfter)
{
    using C = UpdateFailure::Case;
    // Before the version file was read, nothing is blocked.
    script = {Step{Step::fail, UpdateFailure(C::checksumMismatch)}};
    runTask(updater->checkNow());
    EXPECT_EQ(memory.load(), (UpdateRecord{.lastCheck = passes[0]}));

    script = {Step{Step::fail, UpdateFailure(C::doesNotRun), u"1.69.0"_s}};
    clock.advance(1h);
    runTask(updater->checkNow());
    const QDateTime blockedAt = passes[1];
    EXPECT_EQ(memory.load(),
              (UpdateRecord{.lastCheck = blockedAt, .blockedVersion = u"1.69.0"_s, .blockedAt = blockedAt}));

    // A later skip of that version keeps the first block time.
    script = {Step{Step::fail, UpdateFailure::skippedVersion(u"1.69.0"_s), u"1.69.0"_s}};
    clock.advance(1h);
    runTask(updater->checkNow());
    EXPECT_EQ(memory.load(),
              (UpdateRecord{.lastCheck = passes[2], .blockedVersion = u"1.69.0"_s, .blockedAt = blockedAt}));
    EXPECT_EQ(updater->state(), UpdateState::failed(UpdateFailure::skippedVersion(u"1.69.0"_s), passes[2]));

    // The target of one pass is not the target of the next.
    script = {Step{Step::fail, UpdateFailure(C::wrongArch)}};
    clock.advance(1h);
    runTask(updater->checkNow());
    EXPECT_EQ(memory.load().blockedAt, blockedAt);

    // Any other error becomes a failure too, and the loop goes on.
    script = {Step{Step::fail, UpdateFailure::engineFailed(u"odd"_s)}};
    runTask(updater->checkNow());
    EXPECT_EQ(updater->state().failure()->retry(), UpdateFailure::Retry::later);
}

TEST_F(RcloneUpdaterTest, ACheckDatedInTheFutureCountsAsMadeNow)
{
    // The clock was set back three years since the last check was recorded.
    memory.save({.lastCheck = start.addYears(3)});
    updater->start(false);
    clock.advance(5s);
    ASSERT_EQ(passes.size(), 1u); // the first turn
    memory.save({.lastCheck = start.addYears(3)});
    EXPECT_FALSE(updater->isDue());
    EXPECT_EQ(updater->nextWake(clock.wall().now()), clock.wall().now().addSecs(15 * 60));
    EXPECT_EQ(memory.load().lastCheck, clock.wall().now());
    clock.advance(24h - 1ms);
    EXPECT_EQ(passes.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(passes.size(), 2u);
}

TEST(RcloneUpdaterBest, TakesTheHighestVersionAndTheEarlierOfEqualOnes)
{
    const auto install = [](const char* path, const char* version) {
        return RcloneInstall{.url = QString::fromLatin1(path), .version = QString::fromLatin1(version)};
    };
    EXPECT_FALSE(RcloneUpdater::best({}));
    EXPECT_EQ(
        RcloneUpdater::best({install("/a", "1.66.0"), install("/b", "1.68.2"), install("/c", "1.68.2")})->url,
        u"/b"_s);
    EXPECT_EQ(RcloneUpdater::best({install("/a", "1.68"), install("/b", "1.68.0")})->url, u"/a"_s);
    EXPECT_EQ(RcloneUpdater::best({install("/a", "1.69.0"), install("/b", "1.69.0-beta")})->url, u"/a"_s);
    EXPECT_EQ(RcloneUpdater::best({install("/a", "1.68.9"), install("/b", "1.69.0-beta")})->url, u"/b"_s);
}
