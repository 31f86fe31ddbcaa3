// The turns of the mounts on the disk threads, driven by work that blocks until the test lets it go and
// a manual clock for the bound. "/" and "/proc" stand for two mounts; no disk is touched.

#include "RcloneKit/Util/DiskThreads.h"

#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <semaphore>
#include <stdexcept>

using namespace RcloneKit;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using FerrowTest::spinUntil;

namespace {

// One call and what came of it: whether its work ran, and the answer.
struct Call {
    std::binary_semaphore release{0};
    std::atomic<bool> started = false;
    std::optional<QString> answer;
    QCoro::Task<void> driver;

    Call(ContinuousClock& clock, const QString& path, QString result, bool blocks = true,
         ContinuousClock::Duration wait = 20s)
    {
        driver = run(clock, path, std::move(result), blocks, wait);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    QCoro::Task<void> run(ContinuousClock& clock, QString path, QString result, bool blocks,
                          ContinuousClock::Duration wait)
    {
        std::function<QString()> work = [this, result, blocks] {
            started = true;
            if (blocks)
                release.acquire();
            if (result == QStringLiteral("throws"))
                throw std::runtime_error("refused");
            return result;
        };
        answer =
            co_await DiskThreads::call<QString>(clock, path, std::move(work), QStringLiteral("late"), wait);
    }
    bool answered() const { return answer.has_value(); }
};

void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(DiskThreads, APathBelongsToTheLongestMountPointThatHoldsIt)
{
    const struct {
        QString path;
        QString mount;
    } rows[] = {
        {u"/proc"_s, u"/proc"_s},
        {u"/proc/self/status"_s, u"/proc"_s},
        {u"/proc/../proc/self"_s, u"/proc"_s},
        {u"/procfs-is-not-proc"_s, u"/"_s},
        {u"/"_s, u"/"_s},
        {u""_s, DiskThreads::mountOf(QDir::currentPath())},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DiskThreads::mountOf(row.path), row.mount) << row.path.toStdString();
    EXPECT_TRUE(DiskThreads::mountPoints().contains(u"/proc"_s));
}

TEST(DiskThreads, OneCallPerMountAtATimeAndAStuckMountRefusesAtOnce)
{
    ManualClock clock;

    // A second call on the same mount waits for the first; a call on another mount does not.
    auto first = std::make_unique<Call>(clock, u"/proc/a"_s, u"first"_s);
    ASSERT_TRUE(spinUntil([&] { return first->started.load(); }));
    auto second = std::make_unique<Call>(clock, u"/proc/b"_s, u"second"_s, false);
    auto other = std::make_unique<Call>(clock, u"/elsewhere"_s, u"other"_s, false);
    ASSERT_TRUE(spinUntil([&] { return other->answered(); }));
    EXPECT_EQ(*other->answer, u"other"_s);
    settle();
    EXPECT_FALSE(second->started);
    first->release.release();
    ASSERT_TRUE(spinUntil([&] { return first->answered() && second->answered(); }));
    EXPECT_EQ(*first->answer, u"first"_s);
    EXPECT_EQ(*second->answer, u"second"_s);

    // A call that outlives its bound leaves the mount stuck: the call waiting behind it and every
    // later one are refused at once, and their work never runs.
    auto stuck = std::make_unique<Call>(clock, u"/proc/dead"_s, u"stuck"_s);
    ASSERT_TRUE(spinUntil([&] { return stuck->started.load(); }));
    clock.advance(10s);
    auto waiting = std::make_unique<Call>(clock, u"/proc/c"_s, u"waiting"_s, false);
    clock.advance(10s);
    ASSERT_TRUE(spinUntil([&] { return stuck->answered() && waiting->answered(); }));
    EXPECT_EQ(*stuck->answer, u"late"_s);
    EXPECT_EQ(*waiting->answer, u"late"_s);
    EXPECT_TRUE(DiskThreads::stuck(u"/proc/anything"_s));
    EXPECT_FALSE(DiskThreads::stuck(u"/elsewhere"_s));
    auto refused = std::make_unique<Call>(clock, u"/proc/d"_s, u"refused"_s, false);
    ASSERT_TRUE(spinUntil([&] { return refused->answered(); }, 1s));
    EXPECT_EQ(*refused->answer, u"late"_s);
    settle();
    EXPECT_FALSE(waiting->started);
    EXPECT_FALSE(refused->started);

    // Once the stuck call returns (its answer dropped), the mount takes calls again; work that throws
    // answers as a late one would.
    stuck->release.release();
    ASSERT_TRUE(spinUntil([&] { return !DiskThreads::stuck(u"/proc"_s); }));
    EXPECT_EQ(*stuck->answer, u"late"_s);
    auto again = std::make_unique<Call>(clock, u"/proc/e"_s, u"again"_s, false);
    auto throws = std::make_unique<Call>(clock, u"/proc/f"_s, u"throws"_s, false);
    ASSERT_TRUE(spinUntil([&] { return again->answered() && throws->answered(); }));
    EXPECT_EQ(*again->answer, u"again"_s);
    EXPECT_EQ(*throws->answer, u"late"_s);
    DiskThreads::pool().waitForDone();
    settle();
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(DiskThreads, ACallWhoseBoundPassesInLineIsAnsweredLateAndNeverRuns)
{
    ManualClock clock;
    auto first = std::make_unique<Call>(clock, u"/proc/a"_s, u"first"_s);
    ASSERT_TRUE(spinUntil([&] { return first->started.load(); }));
    auto behind = std::make_unique<Call>(clock, u"/proc/b"_s, u"behind"_s, false, 5s);
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return behind->answered(); }));
    EXPECT_EQ(*behind->answer, u"late"_s);
    // The first call is still within its own bound: the mount is not stuck.
    EXPECT_FALSE(DiskThreads::stuck(u"/proc"_s));
    EXPECT_FALSE(first->answered());
    first->release.release();
    ASSERT_TRUE(spinUntil([&] { return first->answered(); }));
    EXPECT_EQ(*first->answer, u"first"_s);
    DiskThreads::pool().waitForDone();
    settle();
    EXPECT_FALSE(behind->started);
    EXPECT_EQ(clock.sleepers(), 0u);
}
