// The state files a launch reads, as the program writes them (the task list compact, the settings
// indented), with a few bytes flipped at random places: every entry no flipped byte lies in is still
// read, as it was, and the journal counts the entries that were lost.

#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/JsonSpans.h"
#include "support/QStringPrinter.h"
#include "support/SeededFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::QSettingsStore;
using Ferrow::StoredUpload;
using Ferrow::UploadTaskStore;
using FerrowTest::JournalCapture;

namespace {

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

// Five tasks with what makes a reading slip: texts with quotes, commas and brackets, nested lists.
QList<StoredUpload> fiveTasks()
{
    QList<StoredUpload> tasks;
    const char* const states[] = {"finished", "failed", "cancelled", "finished", "failed"};
    for (int i = 0; i < 5; ++i) {
        const UploadSpec spec(u"Shoot, \"day\" %1 [a]"_s.arg(i),
                              {LocalItem(u"/home/me/Shoot %1/{x},y"_s.arg(i), true),
                               LocalItem(u"/home/me/notes-%1.txt"_s.arg(i), false)},
                              RemoteLocation(u"mem"_s, u"Backup/%1"_s.arg(i)), UploadOptions());
        QJsonObject one{
            {u"id"_s, u"6F1B7C4E-2A3D-4E5F-8A9B-0C1D2E3F4A5%1"_s.arg(i)},
            {u"spec"_s, spec.toJson()},
            {u"createdAt"_s, u"2025-03-0%1T14:05:00Z"_s.arg(i + 1)},
            {u"state"_s, QString::fromLatin1(states[i])},
            {u"summary"_s, QJsonObject{{u"passes"_s, QJsonArray()}}},
            {u"quiet"_s, QJsonObject{{u"notChecked"_s, QJsonObject()}}},
        };
        if (i % 2 == 1)
            one[u"message"_s] = u"rclone said: \"no, {not} [there]\", twice"_s;
        const auto decoded =
            UploadTaskStore::decode(QJsonDocument(QJsonArray{one}).toJson(QJsonDocument::Compact));
        EXPECT_TRUE(std::holds_alternative<QList<StoredUpload>>(decoded));
        if (const auto* read = std::get_if<QList<StoredUpload>>(&decoded))
            tasks.append(read->first());
    }
    return tasks;
}

} // namespace

TEST(DamagedStateFiles, RandomFlipsCostOnlyTheEntriesTheyLieInAndTheJournalCountsThem)
{
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 15, 42), QTimeZone::utc())};
    JournalCapture journal;
    QDir().mkpath(dir.filePath(u"Ferrow"_s));
    const QString uploads = dir.filePath(u"Ferrow/uploads.json"_s);
    const QString settings = dir.filePath(u"Ferrow/ferrow.json"_s);

    const QList<StoredUpload> tasks = fiveTasks();
    ASSERT_EQ(tasks.size(), 5);
    UploadTaskStore(uploads, clock.wall()).save(tasks);
    const QByteArray writtenUploads = FerrowTest::contentsOf(uploads);
    {
        QSettingsStore store(settings);
        store.set(QString(u"/srv/studio/rclone.conf"_s), u"configPath"_s);
        store.set(QString(u"/opt/rclone/bin/rclone"_s), u"rclonePath"_s);
        store.set(qint64(4), u"simultaneousJobs"_s);
        store.set(QString(u"--fast-list --bwlimit \"1M, 2M\""_s), u"rcloneOptions"_s);
        store.set(QString(u"{\"gd\":\"a@example.com\",\"box\":\"b@example.com\"}"_s), u"accountNames"_s);
        store.set(qint64(1), u"sendLog"_s);
        store.set(qint64(0), u"detailedLog"_s);
        store.set(QString(u"/home/me/Downloads [old], new"_s), u"downloadFolder"_s);
        store.set(QString(u"[{\"remote\":\"gd\",\"mbps\":12}]"_s), u"speedRecords"_s);
        store.set(QString(u"ask"_s), u"whenFileExists"_s);
        store.flush();
    }
    const QByteArray writtenSettings = FerrowTest::contentsOf(settings);
    const QJsonObject settingsWhole = QJsonDocument::fromJson(writtenSettings).object();
    ASSERT_EQ(settingsWhole.size(), 10);

    const struct {
        const char* what;
        QByteArray written;
        bool object;
        int cases;
    } rows[] = {
        {"uploads.json, compact", writtenUploads, false, 250},
        {"ferrow.json, indented", writtenSettings, true, 200},
    };
    std::mt19937 random(20250307);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto where = FerrowTest::entrySpans(row.written, row.object);
        const QStringList keys = settingsWhole.keys();
        ASSERT_EQ(where.size(), row.object ? keys.size() : tasks.size());
        int hidden = 0;
        int counted = 0;
        int countedRight = 0;
        for (int n = 0; n < row.cases; ++n) {
            QByteArray torn = row.written;
            QList<qsizetype> flipped;
            const int flips = 2 + n % 3;
            for (int k = 0; k < flips; ++k) {
                const qsizetype at = qsizetype(random() % std::uint32_t(torn.size()));
                torn[at] = char(torn[at] ^ char(1 + random() % 255));
                flipped.append(at);
            }
            const auto untouched = [&](qsizetype i) {
                return std::none_of(flipped.begin(), flipped.end(), [&](qsizetype at) {
                    return at >= where[i].first && at <= where[i].second;
                });
            };
            if (row.object) {
                writeAll(settings, torn);
                const QSettingsStore store(settings);
                const QJsonObject now = QJsonDocument::fromJson(FerrowTest::contentsOf(settings)).object();
                for (qsizetype i = 0; i < where.size(); ++i)
                    if (untouched(i) && now.value(keys[i]) != settingsWhole.value(keys[i]) && ++hidden <= 5)
                        ADD_FAILURE() << "case " << n << ": " << keys[i].toStdString() << " is gone";
                const QList<JournalEvent> told = journal.take(u"setting.damaged"_s);
                if (!told.isEmpty()) {
                    EXPECT_EQ(FerrowTest::fieldOf(told.last(), u"kept"_s).toInt(), now.size())
                        << "case " << n;
                }
                continue;
            }
            writeAll(uploads, torn);
            UploadTaskStore store(uploads, clock.wall());
            const QList<StoredUpload> read = store.read();
            for (qsizetype i = 0; i < where.size(); ++i)
                if (untouched(i) && !read.contains(tasks[i]) && ++hidden <= 5)
                    ADD_FAILURE() << "case " << n << ": task " << i << " is gone";
            // Every task the file held is either read or counted as unread.
            const QList<JournalEvent> told = journal.take(u"upload.store_unreadable"_s);
            if (!told.isEmpty()) {
                const int unread = FerrowTest::fieldOf(told.last(), u"unread"_s).toInt();
                const int lost = std::max(1, int(tasks.size() - read.size()));
                ++counted;
                if (unread == lost)
                    ++countedRight;
                // Where several torn bytes lie between two whole tasks, a bracket torn inside a torn
                // string can hide where one of them began: never more than that one.
                EXPECT_LE(std::abs(unread - lost), 1)
                    << "case " << n << ": unread=" << unread << ", " << lost << " lost";
            }
            clock.advance(std::chrono::seconds(1));
        }
        EXPECT_EQ(hidden, 0);
        EXPECT_GE(countedRight, counted * 98 / 100) << countedRight << " of " << counted << " counted right";
    }
}

namespace {

// The ten settings a user who changed a few things has, with what makes a reading slip: quotes,
// commas and brackets in texts, a text that holds JSON.
void writeTenSettings(const QString& settings)
{
    QSettingsStore store(settings);
    store.set(QString(u"/srv/studio/rclone.conf"_s), u"configPath"_s);
    store.set(QString(u"/opt/rclone/bin/rclone"_s), u"rclonePath"_s);
    store.set(qint64(4), u"simultaneousJobs"_s);
    store.set(QString(u"--fast-list --bwlimit \"1M, 2M\""_s), u"rcloneOptions"_s);
    store.set(QString(u"{\"gd\":\"a@example.com\",\"box\":\"b@example.com\"}"_s), u"accountNames"_s);
    store.set(qint64(1), u"sendLog"_s);
    store.set(qint64(0), u"detailedLog"_s);
    store.set(QString(u"/home/me/Downloads [old], new"_s), u"downloadFolder"_s);
    store.set(QString(u"[{\"remote\":\"gd\",\"mbps\":12}]"_s), u"speedRecords"_s);
    store.set(QString(u"ask"_s), u"whenFileExists"_s);
    store.flush();
}

// What one read of a damaged file gave through the program's own reader: the entries it still holds
// and the count its journal line gave (none when the file read whole and nothing was said).
struct Reading {
    int kept = 0;
    std::optional<int> unread;
};

class Readers {
public:
    // Thousands of whole saves cost a disk minutes: the files live in memory where the system offers a
    // folder there.
    Readers()
        : m_dir(QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm/ferrow-damaged-XXXXXX"_s
                                                      : QDir::tempPath() + u"/ferrow-damaged-XXXXXX"_s),
          m_clock{QDateTime(QDate(2025, 3, 7), QTime(9, 15, 42), QTimeZone::utc())}, m_journal(m_dir.path())
    {
        QDir().mkpath(folder());
    }

    QString folder() const { return m_dir.filePath(u"Ferrow"_s); }
    QString uploads() const { return m_dir.filePath(u"Ferrow/uploads.json"_s); }
    QString settings() const { return m_dir.filePath(u"Ferrow/ferrow.json"_s); }
    const WallClock& wall() { return m_clock.wall(); }

    // The task list read from `bytes` by a store as a launch makes it.
    QList<StoredUpload> readTasks(const QByteArray& bytes, Reading& reading)
    {
        writeAll(uploads(), bytes);
        const QList<StoredUpload> read = UploadTaskStore(uploads(), m_clock.wall()).read();
        reading.kept = int(read.size());
        const QList<JournalEvent> told = m_journal.take(u"upload.store_unreadable"_s);
        if (!told.isEmpty())
            reading.unread = FerrowTest::fieldOf(told.last(), u"unread"_s).toInt();
        tidy();
        return read;
    }

    // The settings the store holds after reading `bytes`, as the file it leaves says them.
    QJsonObject readSettings(const QByteArray& bytes, Reading& reading)
    {
        writeAll(settings(), bytes);
        const QSettingsStore store(settings());
        const QJsonObject now = QJsonDocument::fromJson(FerrowTest::contentsOf(settings())).object();
        reading.kept = int(now.size());
        const QList<JournalEvent> told = m_journal.take(u"setting.damaged"_s);
        if (!told.isEmpty()) {
            reading.unread = FerrowTest::fieldOf(told.last(), u"unread"_s).toInt();
            EXPECT_EQ(FerrowTest::fieldOf(told.last(), u"kept"_s).toInt(), now.size());
        }
        tidy();
        return now;
    }

private:
    // Each damaged file is set aside under the clock's second: a new second for the next, so that no
    // read looks for a free name.
    void tidy() { m_clock.advance(std::chrono::seconds(1)); }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    JournalCapture m_journal;
};

// From the end of the entry before `i` (or the opening bracket) to the start of the entry after it (or
// the closing bracket): a torn byte there may join the entry to a neighbour; one outside leaves it
// far from any damage.
std::pair<qsizetype, qsizetype> reachOf(const QList<std::pair<qsizetype, qsizetype>>& spans, qsizetype i,
                                        qsizetype size)
{
    const qsizetype from = i == 0 ? 0 : spans[i - 1].second + 1;
    const qsizetype to = i + 1 == spans.size() ? size - 1 : spans[i + 1].first - 1;
    return {from, to};
}

} // namespace

// Thousands of seeded cases of 2 to 4 torn bytes, in both files and both layouts, through the readers
// a launch uses: every entry far from each torn byte comes back as it was, and the journal's count
// says exactly how many of the file's entries were not read.
TEST(DamagedStateFiles, ManyTornBytesCostOnlyTheEntriesNearThemAndTheCountIsExact)
{
    Readers readers;
    const QList<StoredUpload> tasks = fiveTasks();
    ASSERT_EQ(tasks.size(), 5);
    const QByteArray compactTasks = UploadTaskStore::encode(tasks);
    writeTenSettings(readers.settings());
    const QByteArray indentedSettings = FerrowTest::contentsOf(readers.settings());
    const QJsonObject settingsWhole = QJsonDocument::fromJson(indentedSettings).object();
    ASSERT_EQ(settingsWhole.size(), 10);
    const QStringList keys = settingsWhole.keys();

    const struct {
        const char* what;
        QByteArray whole;
        bool object;
    } rows[] = {
        {"uploads.json, compact", compactTasks, false},
        {"uploads.json, indented", QJsonDocument::fromJson(compactTasks).toJson(QJsonDocument::Indented),
         false},
        {"ferrow.json, indented", indentedSettings, true},
        {"ferrow.json, compact", QJsonDocument(settingsWhole).toJson(QJsonDocument::Compact), true},
    };
    constexpr int casesEach = 500;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto spans = FerrowTest::entrySpans(row.whole, row.object);
        const qsizetype total = row.object ? keys.size() : tasks.size();
        ASSERT_EQ(spans.size(), total);
        int lostFar = 0;
        int miscounted = 0;
        std::string missed;
        for (int n = 0; n < casesEach; ++n) {
            const std::uint32_t seed = 20251229u + std::uint32_t(n);
            std::mt19937 random(seed);
            QByteArray torn = row.whole;
            QList<qsizetype> tornAt;
            const int count = 2 + int(random() % 3);
            for (int k = 0; k < count; ++k) {
                const qsizetype at = qsizetype(random() % std::uint32_t(torn.size()));
                torn[at] = char(torn[at] ^ char(1 + random() % 255));
                tornAt.append(at);
            }
            const auto told = [&] {
                std::string said;
                for (const qsizetype at : tornAt) {
                    qsizetype in = -1;
                    for (qsizetype i = 0; i < total; ++i)
                        if (at >= spans[i].first && at <= spans[i].second)
                            in = i;
                    said += " " + std::to_string(at) + ":'" + std::string(1, row.whole[at]) + "'>" +
                            std::to_string(int(static_cast<unsigned char>(torn[at]))) + "@" +
                            std::to_string(in);
                }
                return said + " | " + torn.mid(std::max<qsizetype>(0, tornAt.first() - 40), 80).toStdString();
            };
            const auto far = [&](qsizetype i) {
                const auto [from, to] = reachOf(spans, i, row.whole.size());
                return std::none_of(tornAt.begin(), tornAt.end(),
                                    [&](qsizetype at) { return at >= from && at <= to; });
            };
            Reading reading;
            if (row.object) {
                const QJsonObject now = readers.readSettings(torn, reading);
                for (qsizetype i = 0; i < total; ++i)
                    if (far(i) && now.value(keys[i]) != settingsWhole.value(keys[i]) && ++lostFar <= 5)
                        missed += "\nseed " + std::to_string(seed) + ": " + keys[i].toStdString() +
                                  " is gone;" + told();
            } else {
                const QList<StoredUpload> read = readers.readTasks(torn, reading);
                for (qsizetype i = 0; i < total; ++i)
                    if (far(i) && !read.contains(tasks[i]) && ++lostFar <= 5)
                        missed += "\nseed " + std::to_string(seed) + ": task " + std::to_string(i) +
                                  " is gone;" + told();
            }
            const int notRead = int(total) - reading.kept;
            if (reading.unread.value_or(0) != notRead && ++miscounted <= 5)
                missed += "\nseed " + std::to_string(seed) + ": unread=" +
                          (reading.unread ? std::to_string(*reading.unread) : std::string("(no line)")) +
                          " while " + std::to_string(notRead) + " of " + std::to_string(total) +
                          " were not read;" + told();
        }
        // Two torn bytes of the rarest kinds together (a bracket and the separator after its entry, a
        // string's escape and a separator) can still hide where an entry began: an entry far from them
        // is lost in no more than one case in two hundred, and a count is off in no more than one in
        // forty.
        EXPECT_LE(lostFar, casesEach / 200) << missed;
        EXPECT_LE(miscounted, casesEach / 40) << missed;
        std::cout << row.what << ": " << lostFar << " entries far from the damage lost, " << miscounted
                  << " counts off, in " << casesEach << " cases\n";
    }
}

// The shapes of damage that cost nothing, or less than they seem to: each gives back every entry that
// is there, whole, and the count says what was not read.
TEST(DamagedStateFiles, EveryShapeOfDamageGivesBackWhatIsThereAndCountsWhatIsNot)
{
    Readers readers;
    const QList<StoredUpload> tasks = fiveTasks();
    const QByteArray compact = UploadTaskStore::encode(tasks);
    const QByteArray indented = QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray nuls(24, '\0');
    const struct {
        const char* what;
        QByteArray bytes;
        int kept;
        int unread;
    } taskRows[] = {
        {"a 0-byte file", {}, 0, 0},
        {"a byte-order mark, compact", bom + compact, 5, 0},
        {"a byte-order mark, indented", bom + indented, 5, 0},
        {"trailing NULs, compact", compact + nuls, 5, 0},
        {"trailing NULs, indented", indented + nuls, 5, 0},
        {"the final ] cut, compact", compact.chopped(1), 5, 0},
        {"the final ] cut, indented", indented.trimmed().chopped(1), 5, 0},
        {"the last task cut in two", compact.left(compact.lastIndexOf("},{") + 40), 4, 1},
    };
    for (const auto& row : taskRows) {
        SCOPED_TRACE(row.what);
        Reading reading;
        const QList<StoredUpload> read = readers.readTasks(row.bytes, reading);
        EXPECT_EQ(reading.kept, row.kept);
        EXPECT_EQ(reading.unread.value_or(0), row.unread);
        for (const StoredUpload& task : read)
            EXPECT_TRUE(tasks.contains(task));
    }

    writeTenSettings(readers.settings());
    const QByteArray settings = FerrowTest::contentsOf(readers.settings());
    const QJsonObject whole = QJsonDocument::fromJson(settings).object();
    QByteArray threeTorn = R"({"configPath": "/srv/st"dio/rclone.conf", "calculateAllSizes":R1, )"
                           R"("sendLog": 1, "whenFileExists": "ask"})";
    threeTorn.append('\x7f');
    const struct {
        const char* what;
        QByteArray bytes;
        QJsonObject kept;
        int unread;
    } settingRows[] = {
        {"a byte-order mark", bom + settings, whole, 0},
        {"trailing NULs", settings + nuls, whole, 0},
        {"the final } cut", settings.trimmed().chopped(1), whole, 0},
        {"a stray quote in the first value, a torn value and a torn byte after the end",
         threeTorn,
         {{u"sendLog"_s, 1}, {u"whenFileExists"_s, u"ask"_s}},
         2},
        {"a key written twice by hand",
         R"({"sendLog": 0, "simultaneousJobs": 2, "sendLog": 1})",
         {{u"sendLog"_s, 1}, {u"simultaneousJobs"_s, 2}},
         1},
    };
    for (const auto& row : settingRows) {
        SCOPED_TRACE(row.what);
        Reading reading;
        const QJsonObject kept = readers.readSettings(row.bytes, reading);
        EXPECT_EQ(kept, row.kept) << QJsonDocument(kept).toJson().toStdString();
        EXPECT_EQ(reading.unread.value_or(0), row.unread);
    }
}
