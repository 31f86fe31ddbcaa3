/*
 * Runs folder snapshots and the wait built on them against real files in a temporary folder. A
 * snapshot maps file paths to a size and a modification time, so two snapshots are equal when
 * nothing an upload would send has changed between them. The wait takes a look, sleeps one period
 * on the clock it is given, looks again and compares. The tests drive that clock by hand, so
 * minutes of waiting pass at once, while walks done off the main thread still need real time and a
 * running event loop.
 */
#include "RcloneKit/Transfer/QuietCheck.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/RunTask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Makes the parent folders first: section() drops the last part of the path, so "/t/Shot/a.exr"
// gives "/t/Shot". Opening with WriteOnly empties a file that is already there, so a second call
// replaces its contents. The file closes on return, which puts the bytes on disk before a setTime
// or snapshot that follows.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets access and modification time to the same whole second, so a test can compare the recorded
// time exactly, with no fraction from the file system.
void setTime(const QString& path, time_t seconds)
{
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(::utime(path.toUtf8().constData(), &times), 0);
}

class FolderSnapshotTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return m_dir.path() + u'/' + name; }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FolderSnapshotTest, SeesWhatAnUploadWouldSend)
{
    write(at(u"Shot/a.exr"_s), "12345");
    write(at(u"Shot/deep/b.exr"_s), "1");
    write(at(u"Shot/.hidden"_s), "");
    write(at(u"Shot/.DS_Store"_s), "x");
    write(at(u"Shot/Thumbs.db"_s), "x");
    write(at(u"Shot/.dropbox/inside"_s), "x");
    write(at(u"alone/.DS_Store"_s), "chosen");
    write(at(u"elsewhere/target.txt"_s), "t");
    // The link points at a folder outside Shot. It must show up as one entry of its own and not be
    // followed, so elsewhere/target.txt stays out of the result.
    ASSERT_EQ(::symlink(at(u"elsewhere"_s).toUtf8().constData(), at(u"Shot/link"_s).toUtf8().constData()), 0);
    setTime(at(u"Shot/a.exr"_s), 1'700'000'000);

    // The items cover the awkward choices: a folder with a trailing slash, a .DS_Store chosen by
    // itself, a missing folder, a missing file, and a folder passed as if it were a file. The last
    // three add no entries and do not fail the snapshot.
    const FolderSnapshot snap =
        FolderSnapshot::take({LocalItem(at(u"Shot"_s) + u'/', true),
                              LocalItem(at(u"alone/.DS_Store"_s), false), LocalItem(at(u"gone"_s), true),
                              LocalItem(at(u"gone.txt"_s), false), LocalItem(at(u"Shot/deep"_s), false)});
    QStringList paths = snap.files.keys();
    paths.sort();
    // Shot/.DS_Store and Shot/Thumbs.db are left out because the walk found them, while
    // alone/.DS_Store stays because it was chosen directly. Other hidden files count, as does the
    // inside of .dropbox. The paths hold no double slash from the trailing one above.
    EXPECT_EQ(paths, (QStringList{at(u"Shot/.dropbox/inside"_s), at(u"Shot/.hidden"_s), at(u"Shot/a.exr"_s),
                                  at(u"Shot/deep/b.exr"_s), at(u"Shot/link"_s), at(u"alone/.DS_Store"_s)}));
    EXPECT_EQ(snap.files.value(at(u"Shot/a.exr"_s)), (FolderSnapshot::Entry{5, 1'700'000'000.0}));
    EXPECT_EQ(snap.files.value(at(u"alone/.DS_Store"_s)).size, 6);

    EXPECT_EQ(FolderSnapshot::take({}), FolderSnapshot());
    EXPECT_EQ(FolderSnapshot::take({LocalItem(at(u"nothing"_s), true)}), FolderSnapshot());
    EXPECT_EQ(FerrowTest::runTask(FolderSnapshot::takeOffMain({LocalItem(at(u"Shot"_s), true)})),
              FolderSnapshot::take({LocalItem(at(u"Shot"_s), true)}));
}

// The folders of a tree are read by several threads at once: however they share them out, every
// file is seen once, with its own figures, in a tree of uneven depth and width.
TEST_F(FolderSnapshotTest, AWideAndDeepTreeIsSeenWhole)
{
    QStringList expected;
    for (int shot = 0; shot < 40; ++shot) {
        QString folder = at(u"Tree/shot %1"_s.arg(shot));
        // The remainders make the tree uneven. Shot 13 gets 13 % 7 = 6 nested folders and frames 0
        // to 13 % 5 = 3, and its frame 3 holds 13 + 3 = 16 bytes, the size checked below. Shot 0
        // has a single file of 0 bytes, which must be listed too.
        for (int depth = 0; depth < shot % 7; ++depth)
            folder += u"/deeper"_s;
        for (int frame = 0; frame <= shot % 5; ++frame) {
            const QString path = folder + u"/frame %1.exr"_s.arg(frame);
            write(path, QByteArray(shot + frame, 'x'));
            expected.append(path);
        }
    }
    // Folders without files leave no entry, so nothing is added to the expected list here.
    QDir().mkpath(at(u"Tree/empty/also empty"_s));
    write(at(u"Tree/Ünïcödé/é.exr"_s), "1");
    expected.append(at(u"Tree/Ünïcödé/é.exr"_s));
    expected.sort();

    const FolderSnapshot snap = FolderSnapshot::take({LocalItem(at(u"Tree"_s), true)});
    QStringList paths = snap.files.keys();
    paths.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(
        snap.files.value(at(u"Tree/shot 13/deeper/deeper/deeper/deeper/deeper/deeper/frame 3.exr"_s)).size,
        16);
    // Threads may share out the folders differently on each walk, so the repeats look for a result
    // that depends on their timing.
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(FolderSnapshot::take({LocalItem(at(u"Tree"_s), true)}), snap) << "round " << round;
}

TEST_F(FolderSnapshotTest, WhatCountsAsAChange)
{
    const QList<LocalItem> items{LocalItem(at(u"Shot"_s), true)};
    write(at(u"Shot/a.exr"_s), "12345");
    write(at(u"Shot/.DS_Store"_s), "1");
    setTime(at(u"Shot/a.exr"_s), 1'700'000'000);
    // The rows run in order on the same tree and build on each other: the last one removes the
    // file that the third one made. A new "before" is taken for each row, so a row is judged by
    // its own change alone.
    const struct {
        const char* what;
        std::function<void()> change;
        bool differs;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a new time at the same size", [&] { setTime(at(u"Shot/a.exr"_s), 1'700'000'001); }, true},
        {"a new empty file", [&] { write(at(u"Shot/new"_s), ""); }, true},
        {"a grown file", [&] { write(at(u"Shot/a.exr"_s), "123456"); }, true},
        {"a changed .DS_Store", [&] { write(at(u"Shot/.DS_Store"_s), "12345678"); }, false},
        {"an empty sub-folder", [&] { QDir().mkpath(at(u"Shot/empty/deeper"_s)); }, false},
        {"a removed file", [&] { QFile::remove(at(u"Shot/new"_s)); }, true},
    };
    for (const auto& c : cases) {
        const FolderSnapshot before = FolderSnapshot::take(items);
        c.change();
        EXPECT_EQ(FolderSnapshot::take(items) != before, c.differs) << c.what;
    }
}

TEST_F(FolderSnapshotTest, QuietWaitOnTheManualClock)
{
    write(at(u"Shot/a.exr"_s), "1");
    const QList<LocalItem> items{LocalItem(at(u"Shot"_s), true)};
    ManualClock clock;
    int looks = 0;
    // The file grows at every look while `growing` says so: a render still being written.
    int growing = 0;
    // The write comes before the snapshot, so a growing look already sees the new size. It writes
    // looks + 1 bytes: 2 at the first look, 3 at the second, so two growing looks in a row never
    // match.
    QuietCheck::Look look = [&](QList<LocalItem> chosen) -> QCoro::Task<FolderSnapshot> {
        ++looks;
        if (growing > 0) {
            --growing;
            write(at(u"Shot/a.exr"_s), QByteArray(looks + 1, 'x'));
        }
        co_return FolderSnapshot::take(chosen);
    };

    // Looks fall at 0, 30, 60 and 90 s. With three growing looks the sizes are 2, 3, 4 and 4, so
    // the match comes at 90 s on the fourth look. A cap of 75 s is noticed at the 90 s look. With
    // a cap of 45 s the looks at 30 and 60 s match, and the match wins although the cap has
    // passed.
    const struct {
        const char* what;
        int growingLooks;
        std::chrono::seconds cap;
        QuietOutcome outcome;
        int looks;
    } cases[] = {
        {"quiet after one period", 0, 60s, QuietOutcome::quiet(30), 2},
        {"quiet after it settles", 3, 7200s, QuietOutcome::quiet(90), 4},
        {"given up at the cap", 100, 60s, QuietOutcome::gaveUp(60), 3},
        {"a cap between two looks gives up at the next", 100, 75s, QuietOutcome::gaveUp(90), 4},
        {"a quiet look after the cap is still quiet", 2, 45s, QuietOutcome::quiet(60), 3},
    };
    for (const auto& c : cases) {
        looks = 0;
        growing = c.growingLooks;
        std::optional<QuietOutcome> outcome;
        // The lambda has a name because the coroutine reads its captures through it; it must
        // outlive the task.
        auto body = [&]() -> QCoro::Task<void> {
            outcome = co_await QuietCheck::wait(items, 30s, c.cap, clock, {}, look);
        };
        QCoro::Task<void> waiting = body();
        // Steps of 1 s let a sleep end at its exact time. The limit of 400 turns a wait that never
        // ends into a failed assertion instead of a hang.
        for (int i = 0; i < 400 && !outcome; ++i)
            clock.advance(1s);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(*outcome, c.outcome) << c.what;
        EXPECT_EQ(looks, c.looks) << c.what;
    }

    // The standard look walks the disk off the main thread; an empty list is quiet at once.
    std::optional<QuietOutcome> empty;
    auto emptyBody = [&]() -> QCoro::Task<void> { empty = co_await QuietCheck::wait({}, 30s, 60s, clock); };
    QCoro::Task<void> emptyWait = emptyBody();
    QElapsedTimer spent;
    spent.start();
    // The walk finishes on another thread, so its result arrives through the event loop in real
    // time. The clock moves only while something sleeps on it; moving it during a walk would add
    // to the time the wait measures. Ten real seconds bound the loop.
    while (!empty && spent.elapsed() < 10'000) {
        if (clock.sleepers() > 0)
            clock.advance(30s);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_TRUE(empty);
    // Two empty snapshots match, so the answer comes after one full period of 30 s.
    EXPECT_EQ(*empty, QuietOutcome::quiet(30));
}

TEST_F(FolderSnapshotTest, ACancelledWaitReturnsNothing)
{
    ManualClock clock;
    CancelToken token;
    bool cancelled = false;
    bool returned = false;
    const QuietCheck::Look nothing = [](QList<LocalItem>) -> QCoro::Task<FolderSnapshot> { co_return {}; };
    const QList<LocalItem> items{LocalItem(at(u"x"_s), false)};
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await QuietCheck::wait(items, 30s, 60s, clock, token, nothing);
            returned = true;
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    QCoro::Task<void> waiting = body();
    // Ten of the 30 seconds leave the wait in its first sleep, so the cancel has to wake it there.
    clock.advance(10s);
    EXPECT_EQ(clock.sleepers(), 1u);
    token.cancel();
    FerrowTest::runTask(std::move(waiting), 5s);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(returned);
    // The cancelled sleep must also have taken itself off the clock.
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(FolderSnapshotTest, ACancelledWalkStopsBeforeTheNextFolder)
{
    write(at(u"Shot/a.exr"_s), "12345");
    write(at(u"Shot/deep/b.exr"_s), "1");
    // a.exr is chosen twice, by its folder and by itself. Both ways of taking the snapshot must
    // agree on that, and a token that is not cancelled must not change the result.
    const QList<LocalItem> items{LocalItem(at(u"Shot"_s), true), LocalItem(at(u"Shot/a.exr"_s), false)};
    const CancelToken going;
    EXPECT_EQ(FerrowTest::runTask(FolderSnapshot::takeOffMain(items, going)), FolderSnapshot::take(items));
    const CancelToken stopped;
    stopped.cancel();
    // A token cancelled beforehand gives an empty snapshot, not an exception; even the file chosen
    // directly is missing. An empty result therefore does not prove that there was nothing to
    // send.
    EXPECT_TRUE(FolderSnapshot::take(items, &stopped).files.isEmpty());
}
