#include "Ferrow/Uploads/UploadTaskStore.h"
#include "Ferrow/Uploads/UploadRestore.h"

#include "RcloneKit/Async/ManualClock.h"
#include "support/FifoRescue.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::NameKept;
using Ferrow::StoredUpload;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using Ferrow::UploadTaskStore;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using State = UploadTask::State;
using Case = UploadTask::State::Case;

namespace {

UploadSpec spec()
{
    return UploadSpec(u"Shoot"_s, {LocalItem(u"/home/me/Shoot"_s, true)},
                      RemoteLocation(u"mem"_s, u"Backup"_s), UploadOptions());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The smallest entry the file can hold, with `change` applied to its JSON.
QByteArray entry(const std::function<void(QJsonObject&)>& change = {})
{
    QJsonObject object{
        {u"id"_s, u"6F1B7C4E-2A3D-4E5F-8A9B-0C1D2E3F4A5B"_s},
        {u"spec"_s, spec().toJson()},
        {u"createdAt"_s, u"2025-03-01T14:05:00Z"_s},
        {u"state"_s, u"finished"_s},
        {u"summary"_s, QJsonObject{{u"passes"_s, QJsonArray()}}},
        {u"quiet"_s, QJsonObject{{u"notChecked"_s, QJsonObject()}}},
    };
    if (change)
        change(object);
    return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(StoredUploadForm, ATaskIsWrittenWithItsDatesInWholeUtcSecondsAndWithoutItsCopiedNames)
{
    ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 7, 450), QTimeZone::utc()));
    UploadTask task(spec(), State::failed(u"Not every file arrived. Stopped."_s), clock.wall(),
                    QUuid(u"6f1b7c4e-2a3d-4e5f-8a9b-0c1d2e3f4a5b"_s), clock.wall().now());
    task.setStartedAt(clock.wall().now().addSecs(60));
    PassResult pass;
    pass.transferred = 2;
    pass.copied = {u"Shoot/a.mov"_s, u"Shoot/b.mov"_s};
    pass.problems = {u"Stopped."_s};
    pass.failed = true;
    task.setSummary(UploadSummary{{pass}});
    task.setQuiet(QuietOutcome::quiet(31));
    task.setCrashResumes(1);
    task.setAgainPass(2);
    task.setNameKept(NameKept{u"Shoot"_s, NameKept::Why::check});

    const StoredUpload stored = StoredUpload::of(task);
    const QJsonObject json = stored.toJson();
    EXPECT_EQ(json.value(u"id"_s).toString(), u"6F1B7C4E-2A3D-4E5F-8A9B-0C1D2E3F4A5B"_s);
    EXPECT_EQ(json.value(u"createdAt"_s).toString(), u"2025-03-01T14:05:07Z"_s);
    EXPECT_EQ(json.value(u"startedAt"_s).toString(), u"2025-03-01T14:06:07Z"_s);
    EXPECT_EQ(json.value(u"state"_s).toString(), u"failed"_s);
    EXPECT_EQ(json.value(u"message"_s).toString(), u"Not every file arrived. Stopped."_s);
    EXPECT_EQ(json.value(u"crashResumes"_s).toInt(), 1);
    EXPECT_EQ(json.value(u"nameKept"_s).toObject().value(u"why"_s).toString(), u"check"_s);
    const QJsonObject storedPass = json.value(u"summary"_s)[u"passes"_s].toArray().at(0).toObject();
    EXPECT_EQ(storedPass.value(u"copied"_s).toArray().size(), 0);
    EXPECT_EQ(storedPass.value(u"transferred"_s).toInt(), 2);
    // Absent values are left out, never written as null.
    for (const char* key : {"scheduledFor", "fireDate", "finishedAt", "reportPath", "reportNote", "checksum"})
        EXPECT_FALSE(json.contains(QLatin1StringView(key))) << key;

    const std::optional<StoredUpload> back = StoredUpload::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->createdAt, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 7), QTimeZone::utc()));
    EXPECT_EQ(back->summary.passes.at(0).problems, pass.problems);
    EXPECT_EQ(back->nameKept, task.nameKept());
    EXPECT_EQ(back->againPass, 2);
    EXPECT_EQ(back->message, stored.message);
    EXPECT_EQ(StoredUpload::of(task).state, u"failed"_s);
}

TEST(StoredUploadForm, AFileReadsWholeOrNotAtAll)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        bool reads;
    };
    const Row rows[] = {
        {"the smallest entry", entry(), true},
        {"an empty list", "[]", true},
        {"a date with an offset",
         entry([](QJsonObject& o) { o[u"createdAt"_s] = u"2025-03-01T15:05:00+01:00"_s; }), true},
        {"a lower-case id",
         entry([](QJsonObject& o) { o[u"id"_s] = u"6f1b7c4e-2a3d-4e5f-8a9b-0c1d2e3f4a5b"_s; }), true},
        {"no id", entry([](QJsonObject& o) { o.remove(u"id"_s); }), false},
        {"an id that is no UUID", entry([](QJsonObject& o) { o[u"id"_s] = u"task-1"_s; }), false},
        {"no quiet outcome", entry([](QJsonObject& o) { o.remove(u"quiet"_s); }), false},
        {"a date without its zone",
         entry([](QJsonObject& o) { o[u"createdAt"_s] = u"2025-03-01T14:05:00"_s; }), false},
        {"a date that is a number", entry([](QJsonObject& o) { o[u"startedAt"_s] = 762530700; }), false},
        {"resumes as text", entry([](QJsonObject& o) { o[u"crashResumes"_s] = u"1"_s; }), false},
        {"a half resume", entry([](QJsonObject& o) { o[u"crashResumes"_s] = 0.5; }), false},
        {"a kept name with an unknown why", entry([](QJsonObject& o) {
             o[u"nameKept"_s] = QJsonObject{{u"name"_s, u"S"_s}, {u"why"_s, u"gone"_s}};
         }),
         false},
        {"a message that is no text", entry([](QJsonObject& o) { o[u"message"_s] = true; }), false},
        {"pass plans", entry([](QJsonObject& o) {
             o[u"passPlans"_s] = QJsonArray{QJsonArray{u"6F1B7C4E-2A3D-4E5F-8A9B-0C1D2E3F4A5B"_s}};
         }),
         true},
        {"a pass plan that is no UUID",
         entry([](QJsonObject& o) { o[u"passPlans"_s] = QJsonArray{QJsonArray{u"plan-1"_s}}; }), false},
        {"pass plans that are no list of lists", entry([](QJsonObject& o) {
             o[u"passPlans"_s] = QJsonArray{u"6F1B7C4E-2A3D-4E5F-8A9B-0C1D2E3F4A5B"_s};
         }),
         false},
        {"one good and one bad entry", "[" + entry().mid(1, entry().size() - 2) + ",{\"id\":1}]", false},
        {"an object instead of a list", "{}", false},
        {"torn JSON", entry().left(40), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = UploadTaskStore::decode(row.bytes);
        EXPECT_EQ(std::holds_alternative<QList<StoredUpload>>(decoded), row.reads);
    }
    const auto smallest = std::get<QList<StoredUpload>>(UploadTaskStore::decode(entry()));
    ASSERT_EQ(smallest.size(), 1);
    EXPECT_EQ(smallest.first().crashResumes, 0);
    EXPECT_FALSE(smallest.first().checksum);
    EXPECT_FALSE(smallest.first().landings) << "a file of the older version kept no landings";
    EXPECT_FALSE(smallest.first().passSoFar);
    EXPECT_TRUE(smallest.first().passPlans.isEmpty());
}

TEST(StoredUploadForm, ATaskKeepsItsLandingsAndWhatItsRunningPassSent)
{
    ManualClock clock;
    UploadTask task(spec(), State::uploading(1), clock.wall());
    const Landing title{u"/home/me/Shoot"_s, u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Landing::Way::title,
                        true};
    const Landing note{u"/home/me/Old"_s, u"Old"_s, u"Old"_s, Landing::Way::note, false};
    PassResult sent;
    sent.transferred = 3;
    sent.bytes = 3000;
    sent.copied = {u"Shoot/a.mov"_s};
    task.passSoFar = sent;
    const QList<QList<QUuid>> passPlans{{QUuid::createUuid(), QUuid::createUuid()}, {QUuid::createUuid()}};
    task.passPlans = passPlans;

    // A task that has not landed yet keeps an empty list, which is not the older file's none.
    EXPECT_EQ(StoredUpload::of(task).landings, QList<Landing>{});
    task.setLandings(QList<Landing>{title, note});
    const QJsonObject json = StoredUpload::of(task).toJson();
    const std::optional<StoredUpload> back = StoredUpload::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->landings, (QList<Landing>{title, note}));
    ASSERT_TRUE(back->passSoFar);
    EXPECT_EQ(back->passSoFar->transferred, 3);
    EXPECT_EQ(back->passSoFar->bytes, 3000);
    EXPECT_TRUE(back->passSoFar->copied.isEmpty()) << "no names, however many files went";
    EXPECT_EQ(back->passPlans, passPlans);
    // A launch after a crash brings them back with the task it resumes, which knows when it was cut off.
    const Ferrow::UploadRestore::Rebuilt rebuilt = Ferrow::UploadRestore::rebuild(*back, true, clock.wall());
    ASSERT_TRUE(rebuilt.resumes);
    EXPECT_EQ(rebuilt.task->passPlans, passPlans);
    EXPECT_EQ(rebuilt.task->cutOffUntil, clock.wall().now());
    EXPECT_EQ(rebuilt.task->landings(), back->landings);
    ASSERT_TRUE(rebuilt.task->passSoFar);
    EXPECT_EQ(rebuilt.task->passSoFar->transferred, 3);
    delete rebuilt.task;

    struct Row {
        const char* name;
        QJsonValue landings;
        bool reads;
    };
    QJsonObject outside = title.toJson();
    outside[u"folder"_s] = u"../Elsewhere"_s;
    QJsonObject noWay = title.toJson();
    noWay.remove(u"way"_s);
    const Row rows[] = {
        {"no landings", QJsonValue(QJsonValue::Undefined), true},
        {"an empty list", QJsonArray(), true},
        {"a landing", QJsonArray{title.toJson()}, true},
        {"a folder outside the destination", QJsonArray{outside}, false},
        {"a landing without its way", QJsonArray{noWay}, false},
        {"landings that are no list", QJsonObject(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = UploadTaskStore::decode(entry([&](QJsonObject& o) {
            if (!row.landings.isUndefined())
                o[u"landings"_s] = row.landings;
        }));
        EXPECT_EQ(std::holds_alternative<QList<StoredUpload>>(decoded), row.reads);
    }
}

class StoreFile : public ::testing::Test {
protected:
    QString path() const { return QDir(dir.path()).filePath(u"Ferrow/uploads.json"_s); }
    QStringList asideFiles() const
    {
        return QDir(dir.path() + u"/Ferrow"_s)
            .entryList({u"uploads.unreadable-*"_s}, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2025, 3, 7), QTime(9, 15, 42), QTimeZone::utc())};
    JournalCapture journal;
};

TEST_F(StoreFile, SavesWholePrivateFilesAndMakesNoneForAnEmptyList)
{
    UploadTaskStore store(path(), clock.wall());
    store.save({});
    EXPECT_FALSE(QFileInfo::exists(path()));

    const auto one = std::get<QList<StoredUpload>>(UploadTaskStore::decode(entry()));
    store.save(one);
    EXPECT_EQ(QFileInfo(path()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(store.read(), one);

    store.save({});
    EXPECT_EQ(readAll(path()), "[]");
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(StoreFile, AFileInTheFolderPlaceFailsTheSaveAndTheNextSaveTriesAgain)
{
    writeAll(dir.path() + u"/Ferrow"_s, "not a folder");
    UploadTaskStore store(path(), clock.wall());
    const auto one = std::get<QList<StoredUpload>>(UploadTaskStore::decode(entry()));
    store.save(one);
    const QList<JournalEvent> failed = journal.take(u"upload.store_save_failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(JournalCapture::keys(failed.first()), (QStringList{u"uploads"_s, u"err"_s}));
    EXPECT_EQ(fieldOf(failed.first(), u"uploads"_s).toInt(), 1);

    QFile::remove(dir.path() + u"/Ferrow"_s);
    store.save(one);
    EXPECT_TRUE(journal.take(u"upload.store_save_failed"_s).isEmpty());
    EXPECT_EQ(store.read(), one);
}

TEST_F(StoreFile, GarbageIsSetAsideUnderItsSecondAndNeverOverAnEarlierOne)
{
    UploadTaskStore store(path(), clock.wall());
    QDir().mkpath(dir.path() + u"/Ferrow"_s);
    writeAll(path(), "first garbage");
    EXPECT_TRUE(store.read().isEmpty());
    writeAll(path(), entry().left(30));
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));

    const QStringList aside = asideFiles();
    EXPECT_EQ(QSet<QString>(aside.begin(), aside.end()),
              (QSet<QString>{u"uploads.unreadable-20250307-091542-2.json"_s,
                             u"uploads.unreadable-20250307-091542.json"_s}));
    EXPECT_EQ(readAll(dir.path() + u"/Ferrow/uploads.unreadable-20250307-091542.json"_s), "first garbage");
    EXPECT_EQ(readAll(dir.path() + u"/Ferrow/uploads.unreadable-20250307-091542-2.json"_s), entry().left(30));
    const QList<JournalEvent> events = journal.take(u"upload.store_unreadable"_s);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.first().level, JournalLevel::error);
    EXPECT_EQ(JournalCapture::keys(events.first()), (QStringList{u"unread"_s, u"tasks"_s, u"kept_as"_s}));

    // A missing file is nothing to set aside.
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_EQ(asideFiles().size(), 2);
}

TEST_F(StoreFile, ADamagedEntryOrACutOffEndCostsOnlyWhatItSpoils)
{
    QDir().mkpath(dir.path() + u"/Ferrow"_s);
    // Thirty tasks, as the window would list them.
    QJsonArray thirty;
    for (int i = 0; i < 30; ++i) {
        QJsonObject one = QJsonDocument::fromJson(entry()).array().first().toObject();
        one[u"id"_s] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        thirty.append(one);
    }
    QJsonArray mistyped = thirty;
    QJsonObject wrong = mistyped.at(7).toObject();
    wrong[u"createdAt"_s] = 20250301;
    mistyped[7] = wrong;
    const QByteArray whole = QJsonDocument(thirty).toJson(QJsonDocument::Compact);
    // Inside an entry: a cut right after one leaves a text whose every entry reads.
    const QByteArray cut = whole.left(whole.size() * 2 / 3 - 7);
    const struct {
        const char* what;
        QByteArray bytes;
        int kept;
    } rows[] = {
        {"one mistyped entry", QJsonDocument(mistyped).toJson(QJsonDocument::Compact), 29},
        // Every entry is as long as the others: those whose end lies before the cut are whole.
        {"the end cut off", cut, int(cut.size() / ((whole.size() - 2 - 29) / 30 + 1))},
        {"the same cut in the indented form", QJsonDocument(thirty).toJson().left(whole.size()), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeAll(path(), row.bytes);
        const qsizetype asideBefore = asideFiles().size();
        UploadTaskStore store(path(), clock.wall());
        const QList<StoredUpload> read = store.read();
        if (row.kept >= 0) {
            EXPECT_EQ(read.size(), row.kept);
        } else {
            EXPECT_GE(read.size(), 1);
        }
        EXPECT_LT(read.size(), 30);
        const std::optional<UploadTaskStore::Unread> unread = store.unread();
        ASSERT_TRUE(unread);
        EXPECT_GE(unread->entries, 1);
        EXPECT_EQ(unread->kept, read.size());
        ASSERT_EQ(asideFiles().size(), asideBefore + 1);
        EXPECT_EQ(unread->aside, QDir(dir.path() + u"/Ferrow"_s).filePath(asideFiles().last()));
        EXPECT_EQ(readAll(*unread->aside), row.bytes);
        // The tasks kept are on the disk at once, whole, for the next launch.
        EXPECT_EQ(UploadTaskStore(path(), clock.wall()).read(), read);
        journal.take(u"upload.store_unreadable"_s);
        clock.advance(std::chrono::seconds(1));
    }
}

// Three tasks as the program writes them, then every byte of the file flipped in turn: each task the
// byte does not lie in is kept, whole, whatever the flip did to the rest.
TEST_F(StoreFile, EveryByteFlippedInTurnCostsAtMostTheTaskItLiesIn)
{
    QList<StoredUpload> three;
    for (const char* state : {"finished", "failed", "cancelled"}) {
        auto decoded = std::get<QList<StoredUpload>>(UploadTaskStore::decode(entry([&](QJsonObject& one) {
            one[u"id"_s] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            one[u"state"_s] = QString::fromLatin1(state);
        })));
        three.append(decoded.first());
    }
    UploadTaskStore(path(), clock.wall()).save(three);
    const QByteArray written = readAll(path());
    // Where each task lies in the file: the compact form joins them with commas.
    const QJsonArray entries = QJsonDocument::fromJson(written).array();
    ASSERT_EQ(entries.size(), 3);
    QList<std::pair<qsizetype, qsizetype>> spans;
    qsizetype from = 1;
    for (const QJsonValue& one : entries) {
        const QByteArray text = QJsonDocument(one.toObject()).toJson(QJsonDocument::Compact);
        ASSERT_EQ(written.mid(from, text.size()), text);
        spans.append({from, from + text.size() - 1});
        from += text.size() + 1;
    }
    ASSERT_EQ(from, written.size());

    int hidden = 0;
    for (qsizetype at = 0; at < written.size(); ++at) {
        QByteArray torn = written;
        torn[at] = char(torn[at] ^ 0x01);
        writeAll(path(), torn);
        const QList<StoredUpload> read = UploadTaskStore(path(), clock.wall()).read();
        for (qsizetype i = 0; i < 3; ++i) {
            if (at >= spans[i].first && at <= spans[i].second)
                continue;
            if (!read.contains(three[i]) && ++hidden <= 5)
                ADD_FAILURE() << "byte " << at << " ('" << written[at] << "') flipped: task " << i
                              << " is gone";
        }
        journal.take(u"upload.store_unreadable"_s);
        clock.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(hidden, 0);
}

// A FIFO where the task file should be is not waited on: it is set aside as a file that does not
// read, with the journal's one line for anything odd in a state file's place, and the window's notice
// says so.
TEST_F(StoreFile, AFifoInPlaceOfTheFileIsSetAsideWithoutWaiting)
{
    Journal::beginRun(u"abcd1234"_s);
    journal.clear();
    QDir().mkpath(dir.path() + u"/Ferrow"_s);
    const FerrowTest::FifoRescue fifo({path()});
    ASSERT_TRUE(fifo.made());
    UploadTaskStore store(path(), clock.wall());
    EXPECT_TRUE(store.read().isEmpty());
    EXPECT_FALSE(fifo.rescued()) << "the read waited on the FIFO";
    const std::optional<UploadTaskStore::Unread> unread = store.unread();
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->kept, 0);
    ASSERT_TRUE(unread->aside);
    EXPECT_FALSE(QFileInfo::exists(path()));
    const QList<JournalEvent> told = journal.take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first().full(), u"app.state_cleared"_s);
    EXPECT_EQ(FerrowTest::fieldOf(told.first(), u"file"_s).text(), u"uploads.json"_s);
    EXPECT_EQ(FerrowTest::fieldOf(told.first(), u"kind"_s).text(), u"fifo"_s);
}

namespace {

class Restore : public ::testing::Test {
protected:
    Restore()
    {
        center.runner = [this](UploadTask& task, bool resuming, CancelToken) -> QCoro::Task<void> {
            launched.append({task.id(), resuming});
            co_return;
        };
        center.save = Ferrow::UploadRestore::saver(memory);
    }
    StoredUpload stored(const QString& state, qint64 createdSecondsAgo = 600)
    {
        StoredUpload s;
        s.id = QUuid::createUuid();
        s.spec = spec();
        s.createdAt = clock.wall().now().addSecs(-createdSecondsAgo);
        s.state = state;
        return s;
    }

    ManualClock clock;
    JournalCapture journal;
    std::shared_ptr<UploadTaskStore> memory = std::make_shared<UploadTaskStore>();
    UploadTaskCenter center{clock.wall()};
    QList<QPair<QUuid, bool>> launched;
};

} // namespace

TEST_F(Restore, EachStoredStateComesBackAsTheRulesSay)
{
    struct Row {
        const char* name;
        QString state;
        bool afterCrash;
        int resumesBefore;
        std::optional<qint64> fireIn; // seconds from now
        std::optional<QString> message;
        Case becomes;
        std::optional<bool> launchedResuming; // none: not launched
        int resumesAfter;
        bool finishedNow;
    };
    const Row rows[] = {
        {"scheduled later", u"scheduled"_s, false, 0, 60, {}, Case::scheduled, false, 0, false},
        {"scheduled, its time passed", u"scheduled"_s, true, 0, -60, {}, Case::overdue, {}, 0, false},
        {"scheduled without a time", u"scheduled"_s, false, 0, {}, {}, Case::overdue, {}, 0, false},
        {"overdue", u"overdue"_s, true, 0, {}, {}, Case::overdue, {}, 0, false},
        {"finished", u"finished"_s, true, 0, {}, {}, Case::finished, {}, 0, false},
        {"cancelled", u"cancelled"_s, true, 0, {}, {}, Case::cancelled, {}, 0, false},
        {"failed without a message", u"failed"_s, true, 0, {}, {}, Case::failed, {}, 0, false},
        {"failed with its message",
         u"failed"_s,
         true,
         0,
         {},
         u"rclone was not found."_s,
         Case::failed,
         {},
         0,
         false},
        {"uploading after a crash", u"uploading"_s, true, 0, {}, {}, Case::waitingQuiet, true, 1, false},
        {"waiting for rclone.conf after a crash",
         u"waitingConfig"_s,
         true,
         0,
         {},
         {},
         Case::waitingQuiet,
         true,
         1,
         false},
        {"uploading after a second crash", u"uploading"_s, true, 1, {}, {}, Case::interrupted, {}, 1, true},
        {"verifying after a clean quit", u"verifying"_s, false, 0, {}, {}, Case::interrupted, {}, 0, true},
        {"an unknown state after a crash", u"sending"_s, true, 0, {}, {}, Case::interrupted, {}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadTaskCenter fresh(clock.wall());
        QList<QPair<QUuid, bool>> runs;
        fresh.runner = [&runs](UploadTask& task, bool resuming, CancelToken) -> QCoro::Task<void> {
            runs.append({task.id(), resuming});
            co_return;
        };
        StoredUpload s = stored(row.state);
        s.crashResumes = row.resumesBefore;
        s.message = row.message;
        if (row.fireIn)
            s.fireDate = clock.wall().now().addSecs(*row.fireIn);
        Ferrow::UploadRestore::restore(fresh, {s}, row.afterCrash, clock.wall());

        ASSERT_EQ(fresh.tasks().size(), 1);
        const UploadTask& task = *fresh.tasks().first();
        EXPECT_EQ(task.state().is, row.becomes);
        if (row.becomes == Case::failed) {
            EXPECT_EQ(task.state().text, row.message.value_or(u"It did not finish."_s));
        }
        EXPECT_EQ(task.crashResumes(), row.resumesAfter);
        EXPECT_EQ(task.finishedAt().has_value(), row.finishedNow);
        if (row.finishedNow) {
            EXPECT_EQ(task.finishedAt(), clock.wall().now());
        }
        if (row.launchedResuming) {
            ASSERT_EQ(runs.size(), 1);
            EXPECT_EQ(runs.first().second, *row.launchedResuming);
        } else {
            EXPECT_TRUE(runs.isEmpty());
        }
        const QList<JournalEvent> resumed = journal.take(u"upload.crash_resume"_s);
        EXPECT_EQ(resumed.size(), row.launchedResuming == true ? 1 : 0);
        if (!resumed.isEmpty()) {
            EXPECT_EQ(fieldOf(resumed.first(), u"from"_s).text(), row.state);
        }
    }
}

TEST_F(Restore, TasksComeBackNewestFirstOnceAndAreSavedAtOnce)
{
    PassResult pass;
    pass.transferred = 40;
    StoredUpload old = stored(u"finished"_s, 3000);
    StoredUpload cut = stored(u"uploading"_s, 60);
    cut.summary.passes = {pass, pass};
    StoredUpload middle = stored(u"scheduled"_s, 1200);
    middle.fireDate = clock.wall().now().addSecs(-1);

    const QList<UploadTask*> owed =
        Ferrow::UploadRestore::restore(center, {old, cut, middle}, true, clock.wall());
    EXPECT_TRUE(owed.isEmpty());
    ASSERT_EQ(center.tasks().size(), 3);
    EXPECT_EQ(center.tasks().at(0)->id(), cut.id);
    EXPECT_EQ(center.tasks().at(1)->id(), middle.id);
    EXPECT_EQ(center.tasks().at(2)->id(), old.id);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched.first(), qMakePair(cut.id, true));

    // The resumed task is stored with its one resume, so a second crash cannot bring it back again.
    ASSERT_EQ(memory->memory().size(), 3);
    EXPECT_EQ(memory->memory().at(0).crashResumes, 1);
    EXPECT_EQ(memory->memory().at(0).summary.passes.size(), 2);

    const QList<JournalEvent> restored = journal.take(u"upload.restored"_s);
    ASSERT_EQ(restored.size(), 1);
    const JournalEvent& e = restored.first();
    EXPECT_EQ(e.level, JournalLevel::warning);
    EXPECT_EQ(JournalCapture::keys(e),
              (QStringList{u"count"_s, u"scheduled"_s, u"overdue"_s, u"interrupted"_s, u"finished"_s,
                           u"failed"_s, u"new"_s, u"resumed"_s, u"after_crash"_s}));
    EXPECT_EQ(fieldOf(e, u"count"_s).toInt(), 3);
    EXPECT_EQ(fieldOf(e, u"overdue"_s).toInt(), 1);
    EXPECT_EQ(fieldOf(e, u"new"_s).toInt(), 1);
    EXPECT_EQ(fieldOf(e, u"resumed"_s).toInt(), 1);
    EXPECT_TRUE(fieldOf(e, u"after_crash"_s).toBool());

    // Once per process: a center that holds tasks is left as it is.
    Ferrow::UploadRestore::restore(center, {stored(u"scheduled"_s)}, true, clock.wall());
    EXPECT_EQ(center.tasks().size(), 3);
    EXPECT_EQ(launched.size(), 1);

    // Restored once more, as the next launch after a clean quit would: the resumed task is interrupted.
    UploadTaskCenter next(clock.wall());
    Ferrow::UploadRestore::restore(next, memory->memory(), false, clock.wall());
    EXPECT_EQ(next.task(cut.id)->state().is, Case::interrupted);
}

TEST_F(Restore, NothingStoredIsAQuietStartAndOwedReportsAreTheFinishedOnesWithTheirFile)
{
    Ferrow::UploadRestore::restore(center, {}, false, clock.wall());
    const QList<JournalEvent> restored = journal.take(u"upload.restored"_s);
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored.first().level, JournalLevel::info);
    EXPECT_EQ(fieldOf(restored.first(), u"count"_s).toInt(), 0);

    QTemporaryDir dir;
    const QString report = dir.filePath(u"!UPLOAD FINISHED REPORT 2025-03-05 0907.txt"_s);
    writeAll(report, "report");
    const QString sentence =
        QLatin1StringView(Ferrow::UploadRestore::unsentReportStart) + u" Shoot: rateLimitExceeded"_s;
    StoredUpload owed = stored(u"finished"_s);
    owed.reportPath = report;
    owed.reportNote = sentence;
    StoredUpload gone = stored(u"finished"_s);
    gone.reportPath = dir.filePath(u"missing.txt"_s);
    gone.reportNote = sentence;
    StoredUpload failed = stored(u"failed"_s);
    failed.reportPath = report;
    failed.reportNote = sentence;
    StoredUpload written = stored(u"finished"_s);
    written.reportPath = report;
    written.reportNote = u"The report could not be written: disk full"_s;

    UploadTaskCenter fresh(clock.wall());
    const QList<UploadTask*> retry =
        Ferrow::UploadRestore::restore(fresh, {owed, gone, failed, written}, false, clock.wall());
    ASSERT_EQ(retry.size(), 1);
    EXPECT_EQ(retry.first()->id(), owed.id);
}
