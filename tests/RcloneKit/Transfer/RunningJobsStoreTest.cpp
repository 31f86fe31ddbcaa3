// The running-jobs file and the restore after a crash, over the fake rclone's jobs that run until
// stopped and the manual clock.
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace RcloneKit;
using FerrowTest::JournalCapture;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;
using Case = TransferJob::State::Case;

namespace {

// Each call draws a new random id, so jobs can be told apart by id even when all else is equal.
// Only an upload has the remote on its destination side; any other kind, deletion included, names
// it as the source. For example, plan(Kind::upload, u"other"_s) goes from /tmp/none/src to
// other:Backup.
JobPlan plan(Kind kind, const QString& remote = u"gd"_s)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = kind == Kind::upload ? u"/tmp/none/src"_s : remote + u":Photos"_s;
    p.destination = kind == Kind::upload ? remote + u":Backup"_s : u"/tmp/none/dst"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

// A file that can't be opened gives the marker text rather than empty bytes, so a comparison tells
// an absent file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper: the
// calling test goes on, with the failure recorded.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// decode() gives either the list or a text that says why it failed. A failure is recorded here and
// answered with an empty list, so callers can go on with value(0) or size() where a bare std::get
// would throw.
QList<SavedJob> decoded(const QByteArray& bytes)
{
    auto result = RunningJobsStore::decode(bytes);
    EXPECT_TRUE(std::holds_alternative<QList<SavedJob>>(result)) << bytes.toStdString();
    return std::holds_alternative<QList<SavedJob>>(result) ? std::get<QList<SavedJob>>(result)
                                                           : QList<SavedJob>();
}

// Each test works on one queue whose rclone is scripted and whose time stands still until
// advanced. A saved list is put on disk with save(), then restoreCutOff() is called on the queue
// as a launch would do it; makeQueue() gives a further queue over the same file for a second
// launch.
class Restore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Commands hang, so a job that was started is still running when a test looks at it. The
        // version is the one passed to settings() below.
        fake.scenario(u"version v1.60.1\ncommand *\nhang\n"_s);
        fake.exportEnvironment();
        settings = FerrowTest::FakeRclone::settings(config.configPath(), u"1.60.1"_s);
        // The Ferrow folder doesn't exist yet; whoever first writes the file has to make it.
        file = dir.filePath(u"Ferrow/running-jobs.json"_s);
        // Made last, since makeQueue() copies `settings` and `file` as they are at that moment.
        queue = makeQueue();
    }
    void TearDown() override
    {
        // The hung jobs end only when stopped, and their end arrives through the event loop, so
        // the queue is destroyed only after settle() has waited for them.
        if (queue) {
            queue->stopAll();
            settle();
        }
        queue.reset();
    }

    std::unique_ptr<TransferQueue> makeQueue()
    {
        auto made = std::make_unique<TransferQueue>(TransferJob::Clocks{&clock.wall(), &clock});
        // The provider captures a copy, so it doesn't depend on the fixture and each queue keeps
        // the settings it was made with.
        const RcloneSettings s = settings;
        made->serviceProvider = [s] { return std::optional<RcloneService>(RcloneService(s)); };
        made->runningJobs = RunningJobsStore(file);
        return made;
    }

    // Waits for the running jobs to end. Events are handled in turns of about 20 ms so that the
    // deadline is looked at in between; after ten seconds the assertion fails instead of the test
    // hanging.
    void settle()
    {
        QDeadlineTimer deadline(10000);
        while (queue->runningCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(queue->runningCount(), 0);
    }

    // Leaves the file as an earlier launch would have. It goes through a store of its own, and the
    // flush makes sure the list is on disk before the queue under test restores from it.
    void save(const QList<SavedJob>& jobs)
    {
        RunningJobsStore store(file);
        store.save(jobs);
        store.flush();
    }

    // The pattern leaves open the part of the name that differs between files set aside. A folder
    // that doesn't exist gives an empty list.
    QStringList asideFiles() const
    {
        return QDir(QFileInfo(file).path()).entryList({u"running-jobs.unreadable-*.json"_s}, QDir::Files);
    }

    // Declared before `queue`, which is given pointers to it: members are destroyed in reverse
    // order, so the clock outlives the queue.
    ManualClock clock;
    JournalCapture journal;
    QTemporaryDir dir;
    QString file;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    RcloneSettings settings;
    std::unique_ptr<TransferQueue> queue;
};

} // namespace

TEST(RunningJobsFile, CodesEachJobWithItsResumesAndFirstStart)
{
    // The 250 ms are there to show that encoding keeps milliseconds; a start cut to whole seconds
    // would not compare equal after the round trip.
    const QDateTime started(QDate(2026, 12, 19), QTime(3, 15, 0, 250), QTimeZone::utc());
    const QList<SavedJob> jobs{{plan(Kind::download), 0, std::nullopt}, {plan(Kind::upload), 1, started}};
    const QByteArray bytes = RunningJobsStore::encode(jobs);
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_FALSE(array[0].toObject().contains(u"startedAt"_s)) << "no start before the first begin";
    EXPECT_EQ(array[1].toObject().value(u"startedAt"_s).toString(), u"2026-12-19T03:15:00.250Z"_s);
    EXPECT_EQ(array[1].toObject().value(u"crashResumes"_s).toInt(), 1);
    EXPECT_EQ(decoded(bytes), jobs);

    // The files a run began and had not landed come with it, and when their earliest run began.
    const QList<SavedJob> inFlight{{plan(Kind::download), 0, started, {u"a.bin"_s, u"b\nc"_s}, started}};
    // One of the names holds a line break. JSON escapes it, so the name has to come back
    // unchanged.
    const QByteArray flying = RunningJobsStore::encode(inFlight);
    EXPECT_EQ(decoded(flying), inFlight);
    EXPECT_FALSE(array[1].toObject().contains(u"inFlight"_s)) << "no list without files on their way";
    // The list and its time are read independently: without the time the names are still kept, and
    // only the time is none.
    QJsonObject noSince = QJsonDocument::fromJson(flying).array()[0].toObject();
    noSince.remove(u"inFlightSince"_s);
    EXPECT_EQ(decoded(QJsonDocument(QJsonArray{noSince}).toJson()).value(0).inFlight, inFlight[0].inFlight);
    EXPECT_FALSE(decoded(QJsonDocument(QJsonArray{noSince}).toJson()).value(0).inFlightSince);

    // Files of earlier releases have no start; a start that does not read is none, not a failure.
    QJsonObject old = array[1].toObject();
    old.insert(u"startedAt"_s, u"soon"_s);
    EXPECT_FALSE(decoded(QJsonDocument(QJsonArray{old}).toJson()).value(0).startedAt);
    old.remove(u"startedAt"_s);
    EXPECT_EQ(decoded(QJsonDocument(QJsonArray{old}).toJson()).size(), 1);

    struct Row {
        const char* why;
        QByteArray bytes;
    };
    // Each broken object is a copy of one that decoded above with a single key changed, so that
    // key alone accounts for the failure.
    QJsonObject noResumes = array[0].toObject();
    noResumes.remove(u"crashResumes"_s);
    QJsonObject noPlan = array[0].toObject();
    noPlan.remove(u"plan"_s);
    QJsonObject badPlan = array[0].toObject();
    badPlan.insert(u"plan"_s, QJsonObject{{u"id"_s, u"x"_s}});
    // The rows go from bytes that are no JSON, through JSON that is no array, to an array whose
    // element is no job. Each gives the text alternative: one bad element fails the whole list
    // rather than being dropped from it.
    for (const Row& row : {Row{"garbage", "{{{"}, Row{"an object", "{}"},
                           Row{"no crashResumes", QJsonDocument(QJsonArray{noResumes}).toJson()},
                           Row{"no plan", QJsonDocument(QJsonArray{noPlan}).toJson()},
                           Row{"a plan that does not decode", QJsonDocument(QJsonArray{badPlan}).toJson()},
                           Row{"a number", "[1]"}})
        EXPECT_TRUE(std::holds_alternative<QString>(RunningJobsStore::decode(row.bytes))) << row.why;
}

TEST(RunningJobsFile, SavesWholeAndDeletesAnEmptyList)
{
    JournalCapture journal;
    QTemporaryDir dir;
    // Two levels of folder are missing here, so the store has to make the whole path.
    const QString file = dir.filePath(u"missing/Ferrow/running-jobs.json"_s);
    RunningJobsStore store(file);
    store.save({});
    store.flush();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path())) << "an empty list writes nothing";
    store.save({{plan(Kind::download), 0, std::nullopt}});
    store.flush();
    // Qt keeps permissions as one hex digit per class: owner 0x7000, user 0x0700, group 0x0070,
    // others 0x0007. The mask therefore picks out group and others, who must have no access.
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & 0x0077, 0) << "the folder is made private";
    // Qt reports the rights of the file's owner a second time as those of the current user, so a
    // file with mode 0600 shows both pairs of flags.
    EXPECT_EQ(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(store.read().size(), 1);
    store.save({});
    store.flush();
    EXPECT_FALSE(QFileInfo::exists(file));
    // Neither the successful writes nor the deletion put a save event in the journal; the next
    // test shows one for each failure.
    EXPECT_TRUE(journal.named(u"transfer.running_save"_s).empty());

    // A store made without a path keeps its list in memory: read() gives back what was saved, with
    // no flush in between.
    RunningJobsStore memory;
    memory.save({{plan(Kind::upload), 0, std::nullopt}});
    EXPECT_EQ(memory.read().size(), 1);
    EXPECT_EQ(memory.saves(), 1);
}

TEST(RunningJobsFile, AFailedSaveWarnsAndLeavesTheOldFileWhole)
{
    JournalCapture journal;
    QTemporaryDir dir;
    // A plain file where the folder should be refuses even root.
    writeAll(dir.filePath(u"blocked"_s), "plain");
    RunningJobsStore blocked(dir.filePath(u"blocked/running-jobs.json"_s));
    blocked.save({{plan(Kind::download), 0, std::nullopt}});
    blocked.flush();
    auto warnings = journal.named(u"transfer.running_save"_s);
    // Asserted, not expected, because the lines below index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_FALSE(JournalCapture::field(warnings[0], u"ok"_s)->toBool());
    EXPECT_FALSE(JournalCapture::field(warnings[0], u"err"_s)->text().isEmpty());

    // A write that stops short (here: the file size limit, which binds root too) keeps the old list.
    const QString file = dir.filePath(u"Ferrow/running-jobs.json"_s);
    RunningJobsStore store(file);
    store.save({{plan(Kind::download), 0, std::nullopt}});
    store.flush();
    const QByteArray before = readAll(file);
    QList<SavedJob> many;
    // The source, destination and argument texts of one job alone come to 48 characters, so 200
    // jobs need at least 9,600 bytes, well over the 4,096 allowed below.
    for (int i = 0; i < 200; ++i)
        many.append({plan(Kind::download), 0, std::nullopt});
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
    // crosses the limit fails with an error the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, which is what allows the old value to
    // be set again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No assertion may stand between lowering the limit and restoring it: an early return would
    // leave the whole test process, with its later tests, under the small limit.
    store.save(many);
    store.flush();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Writing straight over the file would have lost the old list at this point; its bytes must be
    // exactly those read before the limit was set.
    EXPECT_EQ(readAll(file), before);
    // One warning comes from the blocked folder and one from the short write. The successful save
    // between them adds none.
    EXPECT_EQ(journal.named(u"transfer.running_save"_s).size(), 2u);
    // Hidden files are counted too, since a temporary file could have a name that starts with a
    // dot.
    EXPECT_EQ(QDir(dir.filePath(u"Ferrow"_s)).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left";
}

TEST_F(Restore, WhatAFileHoldsDecidesWhatIsSaidAndKept)
{
    struct Row {
        const char* name;
        // None means that no file is written at all, which is a different case from a file with an
        // empty list.
        std::optional<QByteArray> bytes;
        bool unreadable;
    };
    QJsonObject noKey = SavedJob{plan(Kind::download), 0, std::nullopt}.toJson();
    noKey.remove(u"crashResumes"_s);
    const QList<Row> rows{
        {"no file", std::nullopt, false},
        {"an empty list", "[]", false},
        {"garbage", "\x01garbage", true},
        {"a missing key", QJsonDocument(QJsonArray{noKey}).toJson(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A file set aside for the previous row would spoil this row's count. The listing gives
        // bare names, so the folder is put in front again.
        for (const QString& old : asideFiles())
            QFile::remove(QFileInfo(file).dir().filePath(old));
        QFile::remove(file);
        if (row.bytes)
            writeAll(file, *row.bytes);
        // The journal collects over all rows, so each row is judged by how much the count grew.
        const auto warningsBefore = journal.named(u"transfer.running_unreadable"_s).size();
        EXPECT_TRUE(queue->restoreCutOff(true).isEmpty());
        // The restore's own save of the list is on disk before anyone looks, as at a later launch.
        queue->runningJobs.flush();
        EXPECT_TRUE(queue->jobs().isEmpty());
        EXPECT_EQ(journal.named(u"transfer.running_unreadable"_s).size() - warningsBefore,
                  row.unreadable ? 1u : 0u);
        EXPECT_TRUE(journal.named(u"transfer.restored"_s).empty()) << "nothing was saved";
        EXPECT_EQ(asideFiles().size(), row.unreadable ? 1 : 0);
        if (row.unreadable) {
            EXPECT_EQ(readAll(QFileInfo(file).dir().filePath(asideFiles().value(0))), *row.bytes)
                << "what could not be read is kept as it was";
        }
        // The file is gone in all four cases: it was never there, its list was empty, or it was
        // moved aside.
        EXPECT_FALSE(QFileInfo::exists(file));
    }
    // Garbage twice within a second: two files set aside, neither over the other.
    writeAll(file, "garbage one");
    queue->restoreCutOff(true);
    queue->runningJobs.flush();
    writeAll(file, "garbage two");
    // A new queue on the same file plays the next launch.
    makeQueue()->restoreCutOff(true);
    // The last row of the loop left one file aside, and the two pieces of garbage add one each,
    // which makes three.
    EXPECT_EQ(asideFiles().size(), 3);
}

// Five saved jobs meet the rules of a restore. `fresh` and `upload` have no resume behind them and
// start again; `twice` has used its one resume and comes back as failed; `deletion` is dropped;
// `present` is skipped because the queue already has a job with its plan. Two are returned, and
// the queue then holds four.
TEST_F(Restore, AfterACrashEachSavedJobComesBackOnce)
{
    const QDateTime firstStart(QDate(2026, 12, 18), QTime(22, 0), QTimeZone::utc());
    const SavedJob fresh{plan(Kind::download), 0, firstStart};
    const SavedJob twice{plan(Kind::upload), 1, std::nullopt};
    const SavedJob deletion{plan(Kind::delete_), 0, std::nullopt};
    const SavedJob upload{plan(Kind::upload, u"other"_s), 0, std::nullopt};
    const auto already = queue->add({plan(Kind::download, u"x"_s)});
    const SavedJob present{already[0]->plan(), 0, std::nullopt};
    // This has to come after the add() above: adding a download makes the queue write the same
    // file, which would replace a list saved earlier.
    save({fresh, twice, deletion, present, upload});

    const auto restored = queue->restoreCutOff(true);
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0]->id(), fresh.plan.id);
    EXPECT_EQ(restored[1]->id(), upload.plan.id);
    EXPECT_EQ(restored[0]->crashResumes(), 1);
    EXPECT_EQ(restored[0]->state().is, Case::running) << "the pump starts what came back";
    EXPECT_EQ(queue->firstStart(*restored[0]), firstStart) << "the cut-off run's start is kept";
    ASSERT_EQ(queue->jobs().size(), 4) << "the deletion and the job already queued are skipped";
    // The queue's order is the job added first, then `fresh`, `twice` and `upload`, in the order
    // of the saved list, so the failed one is at index 2.
    const auto& cut = queue->jobs()[2];
    EXPECT_EQ(cut->id(), twice.plan.id);
    EXPECT_EQ(cut->state(), TransferJob::State::failed(
                                u"Cut off twice when Ferrow closed unexpectedly. Start it again."_s));
    EXPECT_TRUE(journal.named(u"transfer.queued"_s).size() == 1u) << "restoring queues nothing anew";

    const auto events = journal.named(u"transfer.restored"_s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, JournalLevel::warning);
    QStringList keys;
    QList<qint64> values;
    // Keys are collected in order, so their sequence is checked as well as their presence. The one
    // boolean is turned into 0 or 1 to fit the list of numbers.
    for (const auto& f : events[0].fields) {
        keys << f.key;
        values << (f.key == u"after_crash"_s ? qint64(f.value.toBool()) : f.value.toInt());
    }
    EXPECT_EQ(keys, (QStringList{u"saved"_s, u"after_crash"_s, u"resumed"_s, u"cut_off_twice"_s, u"uploads"_s,
                                 u"downloads"_s}));
    // Five saved, after a crash, two resumed, one cut off twice. The last two figures count the
    // resumed jobs only: `twice` is an upload too, and `present` a download, yet each kind shows
    // 1.
    EXPECT_EQ(values, (QList<qint64>{5, 1, 2, 1, 1, 1}));

    // The file now holds exactly what may come back after a second crash.
    const QList<SavedJob> now = RunningJobsStore(file).read();
    // The job already queued, `fresh` and `upload`. The failed one isn't written back, so another
    // crash can't bring it up again.
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now[0].plan.id, already[0]->id());
    EXPECT_EQ(now[1].plan.id, fresh.plan.id);
    // The count went from 0 to 1 with this restore. Another crash would thus find the job where
    // `twice` stood in this test.
    EXPECT_EQ(now[1].crashResumes, 1);
    EXPECT_EQ(now[1].startedAt, firstStart);
    EXPECT_EQ(now[2].crashResumes, 1);
}

// The files a cut-off run began and never landed are the job's own: a job that comes back carries
// them, saves them again, and a job cut off twice hands them to its plan started again by hand.
TEST_F(Restore, TheFilesACutOffRunBeganGoWithItsPlan)
{
    // Times are taken from the manual clock, which doesn't move during the test, so the end of the
    // window below can be compared exactly.
    const QDateTime start = clock.wall().now().addSecs(-3600);
    // Ten minutes before the cut-off run's start: the half-landed files may go back to an earlier
    // run, so the two times have to be kept apart.
    const QDateTime earlier = start.addSecs(-600);
    const SavedJob fresh{plan(Kind::download), 0, start, {u"x.bin"_s}, earlier};
    const SavedJob twice{plan(Kind::download), 1, start, {u"big.bin"_s, u"sub/c.bin"_s}, start};
    save({fresh, twice});
    const auto restored = queue->restoreCutOff(true);
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(restored[0]->ownHalfNames(), QStringList{u"x.bin"_s});
    EXPECT_EQ(restored[0]->halfSince(), earlier);
    // The window runs from the start of the run that was cut off, not from the earlier
    // `inFlightSince`, up to the restore: 3,600 seconds here.
    EXPECT_EQ(queue->cutOffWindow(*restored[0]), std::pair(start, clock.wall().now()));
    const QList<SavedJob> now = RunningJobsStore(file).read();
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].inFlight, QStringList{u"x.bin"_s});
    EXPECT_EQ(now[0].inFlightSince, earlier);

    JobPlan other = twice.plan.recording(false);
    // Only the destination operand of the command changes, while the `destination` field stays as
    // it was. That is enough for the half-landed names not to be handed over.
    other.arguments[2] += u"/elsewhere"_s;
    const auto again = queue->add({twice.plan.recording(false), other});
    EXPECT_EQ(again[0]->ownHalfNames(), twice.inFlight) << "the same plan started again";
    EXPECT_EQ(again[0]->halfSince(), start);
    EXPECT_TRUE(again[1]->ownHalfNames().isEmpty()) << "another plan";
    EXPECT_FALSE(queue->cutOffWindow(*again[0])) << "no crash cut it off";
}

// A restore without a crash still reads and counts the saved list, but starts nothing. It reports
// two saved and none resumed at info level, where a crash gives a warning.
TEST_F(Restore, WithoutACrashTheSavedListIsDropped)
{
    save({{plan(Kind::download), 0, std::nullopt}, {plan(Kind::upload), 0, std::nullopt}});
    EXPECT_TRUE(queue->restoreCutOff(false).isEmpty());
    EXPECT_TRUE(queue->jobs().isEmpty());
    const auto events = journal.named(u"transfer.restored"_s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, JournalLevel::info);
    EXPECT_EQ(JournalCapture::field(events[0], u"saved"_s)->toInt(), 2);
    EXPECT_EQ(JournalCapture::field(events[0], u"resumed"_s)->toInt(), 0);
    queue->runningJobs.flush();
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(Restore, TheFileFollowsTheJobsThatMayComeBack)
{
    // Room for all three jobs of this test, so that the upload and the deletion ahead of the
    // download don't keep it waiting.
    queue->setMaxSimultaneous(3);
    // While the queue is held nothing starts, which lets the test see the saved job before its
    // first begin.
    queue->setHeld(true);
    queue->add({plan(Kind::upload)}, true);
    queue->add({plan(Kind::delete_)});
    EXPECT_FALSE(QFileInfo::exists(file)) << "jobs of upload tasks and deletions are never saved";

    const auto jobs = queue->add({plan(Kind::download)});
    ASSERT_EQ(RunningJobsStore(file).read().size(), 1);
    EXPECT_FALSE(RunningJobsStore(file).read()[0].startedAt);
    // Moving the clock between add and start tells the two moments apart: the saved start must be
    // the later one.
    clock.advance(std::chrono::minutes(3));
    queue->setHeld(false);
    ASSERT_EQ(jobs[0]->state().is, Case::running);
    EXPECT_EQ(RunningJobsStore(file).read()[0].startedAt, clock.wall().now())
        << "saved as soon as the job first begins";

    jobs[0]->stop();
    QDeadlineTimer deadline(10000);
    // Waits for the file to go instead of calling settle(), since the upload and the deletion
    // still hang and the running count would not reach 0.
    while (QFileInfo::exists(file) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(QFileInfo::exists(file)) << "saved again at the run's end";

    // The file is gone by now, so one is put in place by hand to show that stopAll() removes it.
    writeAll(file, "[]");
    queue->stopAll();
    queue->runningJobs.flush();
    EXPECT_FALSE(QFileInfo::exists(file)) << "stopping everything deletes the file";
}
