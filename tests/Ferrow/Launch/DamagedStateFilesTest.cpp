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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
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
