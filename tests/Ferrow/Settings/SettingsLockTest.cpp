#include "Ferrow/Settings/SettingsLock.h"
#include "Ferrow/Settings/QSettingsStore.h"

#include "support/FifoRescue.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using Found = SettingsLock::Found;

namespace {

QDateTime modifiedAt(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

QString make(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

QJsonObject onDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Sets one value and saves it on a thread of its own; false when the save did not end within 10 s
// (it is still awaited, so a test fails rather than hangs for good).
bool savesAtOnce(const QString& settings, const QString& key, qint64 value)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool saved = false;
    std::thread saver([&] {
        QSettingsStore store(settings);
        store.set(StoredValue(value), key);
        store.flush();
        const std::lock_guard lock(mutex);
        saved = true;
        changed.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock lock(mutex);
        inTime = changed.wait_for(lock, std::chrono::seconds(10), [&] { return saved; });
    }
    saver.join();
    return inTime;
}

} // namespace

// What stands at the lock, judged against the lock's own time: a lock nobody holds is left behind,
// unless it names no process and is younger than the grace.
TEST(SettingsLock, OnlyALockThatNamesNoProcessAndThatNobodyHoldsIsLeftBehind)
{
    QTemporaryDir dir;
    const auto at = [&](const QString& name) { return dir.filePath(name); };

    QLockFile live(at(u"live.lock"_s));
    ASSERT_TRUE(live.tryLock(0));
    make(at(u"gone.lock"_s), "999999999\nferrow\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    make(at(u"empty.lock"_s), {});
    make(at(u"garbage.lock"_s), "x\n");
    make(at(u"one line.lock"_s), "12\n");
    // A writer between making its lock and writing its line: the flock is on, the file still empty.
    const int held =
        ::open(QFile::encodeName(make(at(u"held.lock"_s), {})).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const FerrowTest::FifoRescue fifo({at(u"fifo.lock"_s)});
    ASSERT_TRUE(fifo.made());

    const struct {
        QString name;
        std::chrono::milliseconds age;
        Found found;
    } rows[] = {
        {u"none.lock"_s, std::chrono::seconds(60), Found::nothing},
        // QLockFile's to judge while its holder holds it.
        {u"live.lock"_s, std::chrono::seconds(60), Found::named},
        // Nobody holds what names a process that is gone.
        {u"gone.lock"_s, std::chrono::seconds(60), Found::left},
        {u"fifo.lock"_s, std::chrono::seconds(60), Found::odd},
        {u"held.lock"_s, std::chrono::seconds(60), Found::held},
        {u"empty.lock"_s, std::chrono::milliseconds(10), Found::young},
        {u"empty.lock"_s, std::chrono::milliseconds(-5000), Found::young},
        {u"empty.lock"_s, SettingsLock::kGrace, Found::left},
        {u"garbage.lock"_s, std::chrono::seconds(2), Found::left},
        {u"one line.lock"_s, std::chrono::seconds(2), Found::left},
    };
    for (const auto& row : rows) {
        const QString path = at(row.name);
        const QDateTime base = QFileInfo::exists(path) ? modifiedAt(path) : QDateTime::currentDateTimeUtc();
        EXPECT_EQ(SettingsLock::judge(path, base.addMSecs(row.age.count())), row.found)
            << row.name.toStdString() << " at " << row.age.count() << " ms";
    }
    EXPECT_FALSE(fifo.rescued());
    ::close(held);
}

// Clearing before a save: a lock left behind goes, one still young is watched through the grace and
// then goes, and one with a living holder or a name stays, however old.
TEST(SettingsLock, ALeftLockIsClearedAndALiveOneIsKept)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(u"ferrow.json"_s);
    const QString lock = settings + u".lock"_s;
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::chrono::milliseconds paused{0};
    const SettingsLock::Waits waits{[&] { return now; },
                                    [&](std::chrono::milliseconds step) {
                                        paused += step;
                                        now = now.addMSecs(step.count());
                                    }};

    make(lock, {});
    now = modifiedAt(lock).addSecs(5);
    EXPECT_EQ(SettingsLock::clearLeftLock(settings, waits), Found::left);
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(paused.count(), 0);

    // Just made: watched until the grace is over, even with its time ahead of the clock.
    make(lock, {});
    now = modifiedAt(lock).addSecs(-60);
    EXPECT_EQ(SettingsLock::clearLeftLock(settings, waits), Found::left);
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_GE(paused, SettingsLock::kGrace - std::chrono::milliseconds(25));
    EXPECT_LE(paused, SettingsLock::kGrace);

    const int held = ::open(QFile::encodeName(make(lock, {})).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    now = modifiedAt(lock).addSecs(3600);
    EXPECT_EQ(SettingsLock::clearLeftLock(settings, waits), Found::held);
    EXPECT_TRUE(QFileInfo::exists(lock));
    ::close(held);
    QFile::remove(lock);

    {
        QLockFile live(lock);
        ASSERT_TRUE(live.tryLock(0));
        now = modifiedAt(lock).addSecs(3600);
        EXPECT_EQ(SettingsLock::clearLeftLock(settings, waits), Found::named);
        EXPECT_TRUE(QFileInfo::exists(lock));
    }

    // Another remover at work: the lock stays for it.
    make(lock, {});
    QLockFile removing(lock + u".rmlock"_s);
    ASSERT_TRUE(removing.tryLock(0));
    now = modifiedAt(lock).addSecs(5);
    EXPECT_EQ(SettingsLock::clearLeftLock(settings, waits), Found::left);
    EXPECT_TRUE(QFileInfo::exists(lock));
}

// What a kill during a save leaves, an empty lock just made, costs the next save no wait for
// QLockFile's 30 s; a lock a living writer holds is waited for, and its save is kept beside ours.
TEST(SettingsLock, ASaveAfterAKilledSaveGoesAheadAndALiveWriterIsWaitedFor)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(u"ferrow.json"_s);
    make(settings, R"({"kept": "yes"})");
    make(settings + u".lock"_s, {});

    EXPECT_TRUE(savesAtOnce(settings, u"afterKill"_s, 7))
        << "the save waited out the lock a killed save left";
    EXPECT_EQ(onDisk(settings).value(u"afterKill"_s).toInt(), 7);
    EXPECT_EQ(onDisk(settings).value(u"kept"_s).toString(), u"yes"_s);
    EXPECT_FALSE(QFileInfo::exists(settings + u".lock"_s));

    // A living writer holds the lock while it writes; ours goes once it lets go, over both values.
    auto live = std::make_unique<QLockFile>(settings + u".lock"_s);
    ASSERT_TRUE(live->tryLock(0));
    std::atomic<bool> done{false};
    std::thread second([&] {
        QSettingsStore store(settings);
        store.set(StoredValue(qint64(8)), u"ours"_s);
        store.flush();
        done.store(true);
    });
    // Its own save, made under its lock.
    QJsonObject theirs = onDisk(settings);
    theirs.insert(u"theirs"_s, 9);
    make(settings, QJsonDocument(theirs).toJson());
    EXPECT_FALSE(done.load()) << "the save did not wait for the lock's holder";
    live.reset();
    second.join();
    const QJsonObject both = onDisk(settings);
    EXPECT_EQ(both.value(u"theirs"_s).toInt(), 9);
    EXPECT_EQ(both.value(u"ours"_s).toInt(), 8);
    EXPECT_EQ(both.value(u"afterKill"_s).toInt(), 7);
}

// A lock that names a living program of Ferrow's name (another Ferrow, or its id used again) but that
// nothing holds is QLockFile's for 30 s; here it costs the save no wait and one journal line, while a
// living writer's lock is still waited for (above).
TEST(SettingsLock, ALockNamingALivingFerrowThatDoesNotHoldItCostsNoWait)
{
    FerrowTest::JournalCapture journal;
    RcloneKit::Journal::beginRun(u"abcd1234"_s);
    // What the tests before left behind without a journal came in with the run's start.
    journal.clear();
    QTemporaryDir dir;
    const QString settings = dir.filePath(u"ferrow.json"_s);
    make(settings, R"({"kept": "yes"})");
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    make(settings + u".lock"_s, QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                                    program.toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    QLockFile asQt(settings + u".lock"_s);
    qint64 pid = 0;
    QString host;
    QString application;
    ASSERT_TRUE(asQt.getLockInfo(&pid, &host, &application));
    ASSERT_EQ(pid, QCoreApplication::applicationPid()) << "Qt takes the lock for this living program's";

    EXPECT_TRUE(savesAtOnce(settings, u"afterKill"_s, 7)) << "the save waited out a lock that nobody held";
    EXPECT_EQ(onDisk(settings).value(u"afterKill"_s).toInt(), 7);
    EXPECT_EQ(onDisk(settings).value(u"kept"_s).toString(), u"yes"_s);
    EXPECT_FALSE(QFileInfo::exists(settings + u".lock"_s));
    const QList<RcloneKit::JournalEvent> cleared = journal.named(u"app.state_cleared"_s);
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(cleared.first(), u"file"_s).text(), u"ferrow.json.lock"_s);
    EXPECT_EQ(FerrowTest::fieldOf(cleared.first(), u"kind"_s).text(), u"unheld"_s);
    EXPECT_EQ(FerrowTest::fieldOf(cleared.first(), u"done"_s).text(), u"removed"_s);
}

// A living writer that holds the lock for 8 s by the store's clock: the save waits for it in steps of
// its own, as a launch saves (at the next turn of the event loop), goes within a quarter of a second of
// the release, and the journal tells the wait.
TEST(SettingsLock, ASaveBehindALiveWriterGoesWithinAQuarterSecondOfTheReleaseAndIsJournalled)
{
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    const QString settings = dir.filePath(u"ferrow.json"_s);
    make(settings, R"({"kept": "yes"})");

    // The other writer, on a thread of its own, holds the lock until it is told to let go, or for 5 s
    // at most, so that a save that does not wait in its own steps still ends.
    std::mutex mutex;
    std::condition_variable turned;
    bool holding = false;
    bool letGo = false;
    bool released = false;
    std::thread writer([&] {
        QLockFile lock(settings + u".lock"_s);
        const bool took = lock.tryLock(0);
        std::unique_lock guard(mutex);
        holding = took;
        turned.notify_all();
        turned.wait_for(guard, std::chrono::seconds(5), [&] { return letGo; });
        lock.unlock();
        released = true;
        turned.notify_all();
    });
    {
        std::unique_lock guard(mutex);
        turned.wait(guard, [&] { return holding || released; });
        ASSERT_TRUE(holding);
    }

    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime now = start;
    std::optional<QDateTime> releasedAt;
    const SettingsLock::Waits waits{[&] { return now; },
                                    [&](std::chrono::milliseconds step) {
                                        now = now.addMSecs(step.count());
                                        if (releasedAt || start.msecsTo(now) < 8000)
                                            return;
                                        std::unique_lock guard(mutex);
                                        letGo = true;
                                        turned.notify_all();
                                        turned.wait(guard, [&] { return released; });
                                        releasedAt = now;
                                    }};
    {
        QSettingsStore store(settings, waits);
        store.set(StoredValue(qint64(8)), u"ours"_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk(settings).value(u"ours"_s).toInt() == 8; }, 10000));
    }
    writer.join();
    ASSERT_TRUE(releasedAt) << "the save waited in QLockFile's own pauses";
    EXPECT_LE(releasedAt->msecsTo(now), 250) << "the save went late after the release";
    EXPECT_EQ(onDisk(settings).value(u"kept"_s).toString(), u"yes"_s);
    EXPECT_EQ(journal.named(u"setting.lock_held"_s).size(), 1);
    const QList<RcloneKit::JournalEvent> waited = journal.named(u"setting.lock_waited"_s);
    ASSERT_EQ(waited.size(), 1);
    const double seconds = FerrowTest::fieldOf(waited.first(), u"waited"_s).toDouble();
    EXPECT_GE(seconds, 8.0);
    EXPECT_LE(seconds, 8.25);
}
