#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Process/ProcessRunner.h"

#include "support/Spin.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace RcloneKit;

namespace {

// Sets its flag when the coroutine frame that holds it is destroyed.
struct FrameGone {
    bool* gone;
    ~FrameGone() { *gone = true; }
};

// A deaf child, like rclone in a name lookup, is ended only by SIGKILL; it makes `ready` once it
// ignores the others.
QCoro::Task<void> sleepOnAChild(CancelToken token, bool* frameGone, bool* cancelled,
                                QString ready = QString())
{
    FrameGone guard{frameGone};
    ProcessSpec spec;
    spec.executable = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"),
                      ready.isEmpty() ? QStringLiteral("exec sleep 30")
                                      : QStringLiteral("trap '' INT TERM; : > \"$0\"; sleep 30"),
                      ready};
    try {
        co_await ProcessRunner::run(spec, token);
    } catch (const CancellationError&) {
        *cancelled = true;
    }
}

QCoro::Task<int> waitFor(AsyncEvent* event, bool* frameGone)
{
    FrameGone guard{frameGone};
    co_await event->wait();
    co_return 7;
}

QCoro::Task<void> failAfter(AsyncEvent* event)
{
    co_await event->wait();
    throw std::runtime_error("dropped");
}

} // namespace

// The fault this owner mends: a task suspended on a child when the application ends is never resumed
// and its frame never freed. A drain cancels the child and lets the task end.
TEST(TaskOwner, ADrainCancelsWorkSuspendedOnAChildAndFreesItsFrame)
{
    bool frameGone = false;
    bool cancelled = false;
    QElapsedTimer clock;
    clock.start();
    {
        TaskOwner owner;
        owner.start(sleepOnAChild(owner.token(), &frameGone, &cancelled));
        EXPECT_EQ(owner.running(), 1);
        EXPECT_FALSE(frameGone);
        EXPECT_TRUE(owner.drain());
        EXPECT_EQ(owner.running(), 0);
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(frameGone);

        bool lateGone = false;
        bool lateCancelled = false;
        owner.start(sleepOnAChild(owner.token(), &lateGone, &lateCancelled));
        EXPECT_TRUE(owner.drain()) << "work given after a drain starts cancelled";
        EXPECT_TRUE(lateCancelled);
        EXPECT_TRUE(lateGone);
    }
    EXPECT_LT(clock.elapsed(), 10000) << "the child was stopped, not waited for";
}

// The default limit outlasts the child's staged stop up to its SIGKILL, so work on a child that
// ignores SIGINT and SIGTERM still ends within a drain.
TEST(TaskOwner, ADrainWaitsForTheKillOfAChildDeafToSignals)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString ready = folder.filePath(QStringLiteral("ready"));
    bool frameGone = false;
    bool cancelled = false;
    TaskOwner owner;
    owner.start(sleepOnAChild(owner.token(), &frameGone, &cancelled, ready));
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return QFileInfo::exists(ready); }));
    EXPECT_TRUE(owner.drain());
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(frameGone);
}

TEST(TaskOwner, TasksThatEndOnTheirOwnLeaveTheOwnerAndTheirFailuresAreDropped)
{
    TaskOwner owner;
    AsyncEvent event;
    bool gone = false;
    owner.start(waitFor(&event, &gone));
    owner.start(failAfter(&event));
    EXPECT_EQ(owner.running(), 2);
    event.set();
    EXPECT_EQ(owner.running(), 0);
    EXPECT_TRUE(gone);

    AsyncEvent already;
    already.set();
    bool doneAtOnce = false;
    owner.start(waitFor(&already, &doneAtOnce));
    EXPECT_EQ(owner.running(), 0) << "a task that ended before it was handed over";
    EXPECT_TRUE(doneAtOnce);
}

// Work that does not hear the token is waited for up to the limit only; it still ends later.
TEST(TaskOwner, ADrainGivesUpAfterItsLimit)
{
    auto owner = std::make_unique<TaskOwner>();
    AsyncEvent never;
    bool gone = false;
    owner->start(waitFor(&never, &gone));
    EXPECT_FALSE(owner->drain(std::chrono::milliseconds(20)));
    EXPECT_EQ(owner->running(), 1);
    owner.reset();
    never.set();
    EXPECT_TRUE(gone) << "the task outlives its owner safely and frees itself when it ends";
}
