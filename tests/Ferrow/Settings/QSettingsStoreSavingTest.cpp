#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Settings/SettingsLock.h"
#include "RcloneKit/Journal/Journal.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

QJsonObject onDisk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << "the file is whole";
    return document.object();
}

// Another program holding the settings file's lock as QLockFile does: it takes the flock, and removes
// the lock under it before letting go. It lets go once its input closes (or on its own after a
// while, so that a save that waits for it on the test's own thread fails the test instead of hanging).
class LockHolder {
public:
    explicit LockHolder(const QString& settingsPath) : m_lock(settingsPath + u".lock"_s)
    {
        m_process.start(u"flock"_s, {u"--"_s, m_lock, u"sh"_s, u"-c"_s,
                                     u"timeout 20 cat >/dev/null; rm -f -- \"$0\""_s, m_lock});
    }
    ~LockHolder()
    {
        letGo();
        m_process.waitForFinished(30'000);
    }
    bool holds() const
    {
        return m_process.state() == QProcess::Running &&
               SettingsLock::judge(m_lock, QDateTime::currentDateTimeUtc()) == SettingsLock::Found::held;
    }
    void letGo() { m_process.closeWriteChannel(); }

private:
    QString m_lock;
    QProcess m_process;
};

// The journal of the test's own thread only: a word journalled on any other thread goes to the
// process's journal instead, which the test holds apart.
class ThisThreadJournal {
public:
    ThisThreadJournal()
        : m_writer(std::make_shared<RcloneKit::JournalWriter>(
              m_dir.path(), RcloneKit::JournalWriter::Limits(), true, m_dir.path(), m_dir.path())),
          m_bound(m_writer)
    {
        m_writer->setForward([this](const RcloneKit::JournalForwarded& forwarded) {
            const std::lock_guard guard(m_mutex);
            m_seen.append(forwarded.event);
        });
    }
    ~ThisThreadJournal() { m_writer->flush(); }
    ThisThreadJournal(const ThisThreadJournal&) = delete;
    ThisThreadJournal& operator=(const ThisThreadJournal&) = delete;

    QList<RcloneKit::JournalEvent> named(const QString& full)
    {
        m_writer->flush();
        const std::lock_guard guard(m_mutex);
        QList<RcloneKit::JournalEvent> out;
        for (const RcloneKit::JournalEvent& event : m_seen)
            if (event.full() == full)
                out.append(event);
        return out;
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<RcloneKit::JournalWriter> m_writer;
    RcloneKit::Journal::Override m_bound;
    std::mutex m_mutex;
    QList<RcloneKit::JournalEvent> m_seen;
};

QStringList settingWords(FerrowTest::JournalCapture& journal)
{
    QStringList words;
    for (const auto& seen : journal.all())
        if (seen.event.full().startsWith(u"setting."_s))
            words.append(seen.event.full());
    return words;
}

} // namespace

// A long upload writes its speed records every couple of seconds: no save may make the window wait
// for another writer's lock or for the disk. While another program holds the lock, every set returns
// at once and reads back at once, in this store and in one made meanwhile; the journal tells the wait
// on the store's thread, and tells no change as made before a save has kept it. Once the lock is let
// go, the last of the changes lands, and each change is told, in order, on the store's thread.
TEST(QSettingsStoreSaving, NoSaveWaitsOnTheStoresThreadAndTheLastChangeWins)
{
    FerrowTest::JournalCapture elsewhere;
    ThisThreadJournal journal;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"ferrow.json"_s);
    {
        QFile seed(file);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(R"({"kept": "yes", "gone": 1})");
    }
    QSettingsStore store(file);
    LockHolder holder(file);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return holder.holds(); }));

    store.set(StoredValue(qint64(1)), u"speed"_s);
    QCoreApplication::processEvents();
    for (qint64 value = 2; value <= 20; ++value) {
        store.set(StoredValue(value), u"speed"_s);
        store.set(StoredValue(u"record %1"_s.arg(value)), u"record"_s);
        if (value % 5 == 0)
            QCoreApplication::processEvents();
    }
    store.set(StoredValue(), u"gone"_s);
    EXPECT_EQ(store.integer(u"speed"_s), 20);
    EXPECT_EQ(store.string(u"record"_s), u"record 20"_s);
    EXPECT_EQ(store.integer(u"gone"_s), std::nullopt);
    EXPECT_TRUE(FerrowTest::spinUntil([&] { return !journal.named(u"setting.lock_held"_s).isEmpty(); }));
    {
        // A store the launch makes meanwhile reads what was set, without waiting on the save either.
        const QSettingsStore later(file);
        EXPECT_EQ(later.integer(u"speed"_s), 20);
        EXPECT_EQ(later.string(u"kept"_s), u"yes"_s);
        EXPECT_EQ(later.integer(u"gone"_s), std::nullopt);
    }
    EXPECT_TRUE(holder.holds()) << "a save waited for the lock on the store's thread";
    EXPECT_FALSE(onDisk(file).contains(u"speed"_s));
    EXPECT_TRUE(journal.named(u"setting.changed"_s).isEmpty()) << "a change was told before it was kept";

    holder.letGo();
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] { return journal.named(u"setting.changed"_s).size() == 20 + 19 + 1; }, std::chrono::seconds(20)));
    const QJsonObject saved = onDisk(file);
    EXPECT_EQ(saved.value(u"speed"_s).toInteger(), 20);
    EXPECT_EQ(saved.value(u"record"_s).toString(), u"record 20"_s);
    EXPECT_EQ(saved.value(u"kept"_s).toString(), u"yes"_s);
    EXPECT_FALSE(saved.contains(u"gone"_s));
    const QList<RcloneKit::JournalEvent> changed = journal.named(u"setting.changed"_s);
    EXPECT_EQ(FerrowTest::fieldOf(changed.first(), u"value"_s).text(), u"1"_s);
    EXPECT_EQ(FerrowTest::fieldOf(changed.first(), u"was"_s).text(), u"none"_s);
    EXPECT_EQ(FerrowTest::fieldOf(changed.last(), u"key"_s).text(), u"gone"_s);
    EXPECT_EQ(FerrowTest::fieldOf(changed[changed.size() - 3], u"value"_s).text(), u"20"_s);
    EXPECT_EQ(journal.named(u"setting.lock_held"_s).size(), 1);
    EXPECT_EQ(journal.named(u"setting.lock_waited"_s).size(), 1);
    EXPECT_TRUE(settingWords(elsewhere).isEmpty()) << settingWords(elsewhere).join(u' ').toStdString();
}

// At quit the store's flush and its end each leave the file whole with every change, without a turn
// of the event loop in between; two stores of one file, as a launch has, write in the order of their
// sets and read each other's at once.
TEST(QSettingsStoreSaving, FlushAndTheEndLeaveTheFileWholeWithEveryChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Ferrow/ferrow.json"_s);
    {
        QSettingsStore store(file);
        QSettingsStore other(file);
        for (qint64 value = 0; value < 200; ++value)
            (value % 3 == 0 ? other : store).set(StoredValue(value), u"key%1"_s.arg(value % 20));
        store.set(StoredValue(u"last"_s), u"text"_s);
        EXPECT_EQ(other.integer(u"key19"_s), 199);
        EXPECT_EQ(other.string(u"text"_s), u"last"_s);
        store.flush();
        const QJsonObject flushed = onDisk(file);
        EXPECT_EQ(flushed.size(), 21);
        EXPECT_EQ(flushed.value(u"key0"_s).toInteger(), 180);
        EXPECT_EQ(flushed.value(u"key19"_s).toInteger(), 199);
        EXPECT_EQ(store.status(), QSettings::NoError);

        for (qint64 value = 0; value < 20; ++value)
            store.set(StoredValue(value * 1000), u"key%1"_s.arg(value));
        other.set(StoredValue(qint64(-1)), u"key7"_s);
        store.set(StoredValue(), u"text"_s);
    }
    const QJsonObject ended = onDisk(file);
    EXPECT_EQ(ended.size(), 20);
    EXPECT_EQ(ended.value(u"key6"_s).toInteger(), 6000);
    EXPECT_EQ(ended.value(u"key7"_s).toInteger(), -1);
    EXPECT_FALSE(ended.contains(u"text"_s));
    EXPECT_EQ(QSettingsStore(file).integer(u"key19"_s), 19000);
}

// A save that fails is told on the store's own thread, through its event loop, without a flush: the
// problem once, the failure and the change it could not keep in the journal; what it could not write
// goes with the next save that can.
TEST(QSettingsStoreSaving, AFailedSaveIsToldOnTheStoresThread)
{
    FerrowTest::JournalCapture elsewhere;
    ThisThreadJournal journal;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"ferrow.json"_s);
    QSettingsStore store(file);
    QThread* toldOn = nullptr;
    int told = 0;
    store.onProblem([&] {
        toldOn = QThread::currentThread();
        ++told;
    });
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    store.set(StoredValue(qint64(3)), u"simultaneousJobs"_s);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return toldOn != nullptr; }));
    EXPECT_EQ(toldOn, QThread::currentThread());
    EXPECT_EQ(store.problem(), SettingsProblem::saveFailed);
    EXPECT_EQ(store.integer(u"simultaneousJobs"_s), 3) << "the value lasts for this run";
    store.set(StoredValue(qint64(4)), u"simultaneousJobs"_s);
    store.flush();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(store.status(), QSettings::AccessError);
    EXPECT_EQ(journal.named(u"setting.save_failed"_s).size(), 1);
    const QList<RcloneKit::JournalEvent> notKept = journal.named(u"setting.not_kept"_s);
    ASSERT_EQ(notKept.size(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(notKept[1], u"value"_s).text(), u"4"_s);
    EXPECT_TRUE(journal.named(u"setting.changed"_s).isEmpty());

    // Once the file can be written again, the next save writes what the failed ones could not too.
    ASSERT_TRUE(QDir(file).removeRecursively());
    store.set(StoredValue(qint64(5)), u"transfers"_s);
    store.flush();
    EXPECT_EQ(store.status(), QSettings::NoError);
    EXPECT_EQ(onDisk(file).value(u"simultaneousJobs"_s).toInteger(), 4);
    EXPECT_EQ(onDisk(file).value(u"transfers"_s).toInteger(), 5);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(settingWords(elsewhere).isEmpty()) << settingWords(elsewhere).join(u' ').toStdString();
}
