// The root model's transfer queue: its wiring, the restore at launch, the quit road and the refusals
// that read the queue's jobs.
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/DeadMount.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::JournalCapture;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;
using Case = TransferJob::State::Case;

namespace {

// The command is copy for every kind, a deletion too, because the fake rclone's script knows only
// that one. `lands` names the places an upload will write to, and it can differ from the
// destination, as the upload refusals below make use of.
JobPlan plan(Kind kind, const QString& remote = u"gd"_s, QList<RemoteLocation> lands = {})
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = kind == Kind::upload ? u"/tmp/none/src"_s : remote + u":Photos"_s;
    p.destination = kind == Kind::upload ? remote + u":Backup"_s : u"/tmp/none/dst"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    p.lands = std::move(lands);
    return p;
}

// A stats line of rclone's JSON log: a download that wrote 1 GB of 3 GB.
const char* kStats = R"({"level":"warning","msg":"stats","stats":{"bytes":1000000000,"checks":0,"deletes":0,)"
                     R"("elapsedTime":0.5,"errors":0,"speed":0,"totalBytes":3000000000,"totalChecks":0,)"
                     R"("totalTransfers":1,"transfers":0},"time":"2025-03-05T09:07:00.000000+00:00"})";

// A model over the fake rclone, whose copies run until stopped (and ignore the first interrupt when
// asked), with its running-jobs file in a temporary folder.
struct FakeLaunch {
    // The constructor does not start the model, so a test can first save jobs, fill the queue or
    // change the disk reading. `unclean` tells the model how the last run ended, and `values` are
    // extra stored settings.
    explicit FakeLaunch(bool stubborn = false, bool unclean = false, QVariantHash values = {})
    {
        QString scenario = u"version v1.60.1\n"_s;
        if (stubborn)
            scenario += u"ignore-sigint\n"_s;
        // The stats line is printed before the hang, so a running copy soon reports 3 GB in total
        // with 1 GB done and then stays at that.
        scenario += u"command copy\nstderr "_s + QString::fromLatin1(kStats) + u"\nhang\n"_s;
        fake.scenario(scenario);
        // The fake program finds its script through the environment it inherits, so the variable
        // must be set before the model runs anything.
        qputenv("FAKE_RCLONE_SCENARIO", QFile::encodeName(fake.scenarioPath()));
        // The Ferrow folder inside the temporary one is not made here, so saving has to create it.
        file = dir.filePath(u"Ferrow/running-jobs.json"_s);
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = QStringList{FerrowTest::FakeRclone::program()};
        options.lastRunEndedUnclean = unclean;
        options.runningJobs = RunningJobsStore(file);
        // Waits measured on this clock pass only when a test advances it, which keeps the tests of
        // long limits short and exact.
        options.clock = clock;
        // Inserted last, so it replaces any configuration path among the caller's values.
        values.insert(u"configPath"_s, config.configPath());
        model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(values)), std::nullopt, options);
        // Keeps the free space of the machine's own disk from deciding whether a job may run; the
        // room tests put in their own reading.
        model->queue().readDisk = &FerrowTest::roomyDisk;
    }
    // Stopping alone is not enough for a fake that ignores the interrupt, so the processes left
    // are killed. The wait lets the queue see them end before the model and the temporary folders
    // are destroyed.
    ~FakeLaunch()
    {
        model->queue().stopAll();
        for (const auto& job : model->queue().jobs())
            if (job->processId() > 0)
                ::kill(static_cast<pid_t>(job->processId()), SIGKILL);
        FerrowTest::spinUntil([&] { return model->queue().runningCount() == 0; });
    }
    TransferQueue& queue() { return model->queue(); }

    FerrowTest::FakeRclone fake;
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir dir;
    QString file;
    // Set by its initialiser before the constructor's body puts it in the options. The tests
    // advance this same clock object.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<AppModel> model;
};

// With 6 GB free and 2 GB kept back for the computer, downloads may take 4 GB of this disk. The
// sizes in the tests lie around that limit.
const DiskRoom::Disk disk{u"/media/disk"_s, u"Disk"_s, 6'000'000'000, 100'000'000'000};

} // namespace

TEST(AppModelTransfers, TheLaunchRestoresSavedJobsOnlyAfterAnUncleanEnd)
{
    JournalCapture journal;
    // The same saved job is used for both ends: after an unclean one it comes back and runs, after
    // a clean one it is dropped and its file is deleted.
    for (const bool unclean : {true, false}) {
        SCOPED_TRACE(unclean ? "unclean" : "clean");
        FakeLaunch launch(false, unclean);
        const JobPlan saved = plan(Kind::download);
        // Saved after the model is built but before start(), which is the step that reads the
        // file.
        RunningJobsStore(launch.file).save({{saved, 0, std::nullopt}});
        FerrowTest::runTask(launch.model->start());
        ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
        if (unclean) {
            ASSERT_EQ(launch.queue().jobs().size(), 1);
            EXPECT_EQ(launch.queue().jobs()[0]->id(), saved.id);
            EXPECT_EQ(launch.queue().jobs()[0]->state().is, Case::running);
            // The resume is counted in the file itself, so the count survives if this run ends
            // badly too.
            EXPECT_EQ(RunningJobsStore(launch.file).read().value(0).crashResumes, 1);
        } else {
            EXPECT_TRUE(launch.queue().jobs().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(launch.file));
        }
        // Once per launch.
        FerrowTest::runTask(launch.model->start());
        EXPECT_EQ(launch.queue().jobs().size(), unclean ? 1 : 0);
    }
}

// Adding a job with no program in use is allowed: it waits in the queue, and the end of start()
// sets it going without another call.
TEST(AppModelTransfers, JobsQueuedBeforeRcloneIsChosenStartOnceItIs)
{
    FakeLaunch launch;
    launch.queue().add({plan(Kind::download)});
    EXPECT_EQ(launch.queue().runningCount(), 0) << "no program in use yet";
    FerrowTest::runTask(launch.model->start());
    EXPECT_EQ(launch.queue().runningCount(), 1);
}

TEST(AppModelTransfers, TheLimitComesFromTheSettingWithinOneToEight)
{
    struct Row {
        int stored;
        int limit;
    };
    // Values outside the range are moved to its nearer end, so 0 and -2 give 1 and 12 gives 8,
    // while 3 stays 3.
    for (const Row row : {Row{0, 1}, Row{-2, 1}, Row{1, 1}, Row{3, 3}, Row{8, 8}, Row{12, 8}}) {
        auto model = AppModel::sample(
            std::make_shared<MemoryStore>(QVariantHash{{u"simultaneousJobs"_s, row.stored}}));
        EXPECT_EQ(model->queue().maxSimultaneous(), row.limit) << row.stored;
    }
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    // With nothing stored the limit is 2. The change after it reaches the queue at once, without a
    // new model.
    EXPECT_EQ(model->queue().maxSimultaneous(), 2);
    model->settings().setSimultaneousJobs(5);
    EXPECT_EQ(model->queue().maxSimultaneous(), 5);
}

// Both copies ignore the interrupt, so the quit can only go on because its wait runs out. The time
// is measured on the model's clock, not in real seconds.
TEST(AppModelTransfers, QuitStopsTheJobsWaitsAtMostEightSecondsAndForgetsThem)
{
    FakeLaunch launch(true);
    FerrowTest::runTask(launch.model->start());
    // Both jobs are added while the queue is held and released together; the default limit of 2
    // lets both run.
    launch.queue().setHeld(true);
    launch.queue().add({plan(Kind::download, u"a"_s), plan(Kind::upload, u"b"_s)});
    launch.queue().setHeld(false);
    ASSERT_EQ(launch.queue().runningCount(), 2);
    // Once a copy has told its figures it is past its own start, where it learns to ignore interrupts.
    ASSERT_TRUE(FerrowTest::spinUntil([&] {
        // Both jobs have to be past that point, or an early interrupt could still end one of them
        // and the count of 2 at the end would fail.
        return launch.queue().jobs()[0]->stats().totalBytes > 0 &&
               launch.queue().jobs()[1]->stats().totalBytes > 0;
    }));
    // The running jobs are saved on a thread of their own.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return QFileInfo::exists(launch.file); }));
    EXPECT_EQ(launch.model->activeTransfers(), 2);

    // The prompt is answered with yes, so the quit is not called off by the user.
    AppDelegate delegate([](const QuitPrompt::Words&) { return true; });
    delegate.setWork(launch.model.get());
    QSignalSpy replied(&delegate, &AppDelegate::terminateReplied);
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::later);
    // The file is gone as soon as the quit is accepted, while the jobs are still running. Were it
    // left until they ended, a cut-off quit would bring them back at the next launch.
    EXPECT_FALSE(QFileInfo::exists(launch.file)) << "nothing comes back after a quit";
    // rclone shrugs off the interrupt: the wait ends at eight seconds all the same.
    const auto before = launch.clock->now();
    ASSERT_TRUE(FerrowTest::spinUntil([&] {
        // Each round of the wait moves the clock by 100 ms, so the eight seconds take about eighty
        // rounds. The upper bound of 8300 ms leaves three rounds for the reply to arrive.
        launch.clock->advance(std::chrono::milliseconds(100));
        return !replied.isEmpty();
    }));
    EXPECT_GE(launch.clock->now() - before, std::chrono::seconds(8));
    EXPECT_LE(launch.clock->now() - before, std::chrono::milliseconds(8300));
    EXPECT_EQ(launch.queue().runningCount(), 2) << "still running, and the quit goes on";
}

// The key starts with the remote's type. A remote with an account name goes on with that name, so
// remotes of one account share a key; without one it goes on with the remote's own name and stands
// alone.
TEST(AppModelTransfers, AJobsAccountIsItsRemotesTypeAndAccountKey)
{
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"gd"_s, u"drive"_s);
    config.addRemote(u"box"_s, u"drive"_s);
    AppModel::Options options;
    options.home = QDir::tempPath();
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                   std::nullopt, options);
    // The spaces around the name and its capitals are there on purpose: the key must come out
    // trimmed and in small letters, or two spellings would count as two accounts.
    model.settings().setAccountName(u" Studio@Example.com "_s, u"gd"_s);
    FerrowTest::runTask(model.start());
    ASSERT_FALSE(model.remotes().isEmpty());
    TransferJob upload(plan(Kind::upload, u"gd"_s));
    TransferJob download(plan(Kind::download, u"box"_s));
    TransferJob local(plan(Kind::download, u"local"_s));
    // A remote that is not in the list has no known type, so there is no key at all instead of a
    // made-up one.
    TransferJob unknown(plan(Kind::delete_, u"gone"_s));
    EXPECT_EQ(model.accountOf(upload), u"drive:account:studio@example.com"_s);
    EXPECT_EQ(model.accountOf(download), u"drive:remote:box"_s);
    EXPECT_EQ(model.accountOf(local), u"local:remote:local"_s);
    EXPECT_EQ(model.accountOf(unknown), std::nullopt);
}

// First checks downloads with an idle queue, then with a running download that has claimed part of
// the room, and last on a disk that is already below its reserve.
TEST(AppModelTransfers, ADownloadThatWouldFillTheDiskIsRefused)
{
    JournalCapture journal;
    FakeLaunch launch;
    launch.queue().readDisk = [](const QString&) { return std::optional<DiskRoom::Disk>(disk); };
    QTemporaryDir target;
    // Files already there at the same size are not fetched again; sparse, so no real bytes are spent.
    const auto sparse = [&](const QString& name, qint64 size) {
        QFile file(target.path() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };
    sparse(u"same.mov"_s, 5'000'000'000);
    // One byte short of the remote's size, so it counts as not there and the full 5 GB are needed,
    // not just the last byte.
    sparse(u"short.mov"_s, 4'999'999'999);
    // Qt would take this name for one of its resources.
    sparse(u":same.mov"_s, 5'000'000'000);
    const auto entry = [](const QString& name, std::optional<qint64> size, bool isDir = false) {
        return RemoteEntry(std::nullopt, RemoteLocation(u"gd"_s, u"Film/"_s + name), isDir, size);
    };
    const QString refusedShort =
        u"Not enough space on Disk: this download needs 5.0 GB, and it has 6.0 GB free "
        u"(Ferrow keeps 2.0 GB free for this computer). Free up space, or download to "
        u"another disk."_s;
    struct Row {
        const char* name;
        QList<RemoteEntry> chosen;
        std::optional<QString> refusal;
    };
    // 4 GB fit exactly, since 6 minus 4 leaves the 2 GB reserve, and 5 GB do not. Folders and
    // files of unknown size add nothing to the need, so they pass while the disk is above its
    // reserve.
    const QList<Row> rows{
        {"already there whole", {entry(u"same.mov"_s, 5'000'000'000)}, std::nullopt},
        {"already there, a name beginning with a colon",
         {entry(u":same.mov"_s, 5'000'000'000)},
         std::nullopt},
        {"there one byte short", {entry(u"short.mov"_s, 5'000'000'000)}, refusedShort},
        {"a new file", {entry(u"new.mov"_s, 5'000'000'000)}, refusedShort},
        {"folders, unknown and empty sizes",
         {entry(u"Folder"_s, std::nullopt, true), entry(u"a"_s, std::nullopt), entry(u"b"_s, 0)},
         std::nullopt},
        {"fits", {entry(u"small.mov"_s, 4'000'000'000)}, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FerrowTest::runTask(launch.model->whyNotDownload(row.chosen, target.path())), row.refusal)
            << row.name;
    const auto warnings = journal.named(u"transfer.no_room"_s);
    // Only the two refused rows leave a warning; the ones let through write none.
    ASSERT_EQ(warnings.size(), 2u);
    QStringList fields;
    // Two of the fields are booleans and are shown as 0 or 1, the rest are byte counts. That lets
    // one string check all of them.
    for (const auto& f : warnings[0].fields)
        fields << f.key + u'=' +
                      QString::number(f.key == u"running"_s || f.key == u"picked"_s ? qint64(f.value.toBool())
                                                                                    : f.value.toInt());
    EXPECT_EQ(fields.join(u' '), u"running=0 picked=1 need=5000000000 ahead=0 free=6000000000 "
                                 u"keep=2000000000"_s);

    // A running download on that disk still writes 2 GB of it.
    FerrowTest::runTask(launch.model->start());
    const auto going = launch.queue().add({plan(Kind::download, u"gd"_s)});
    // The queue learns the disk and the figures of a running job separately, and the room it takes
    // can be worked out only when both are known.
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return going[0]->diskVolume() && going[0]->stats().totalBytes > 0; }));
    // 3 GB in total minus the 1 GB already written, because the written part is no longer in the
    // disk's free space.
    EXPECT_EQ(launch.queue().roomTaken(disk), 2'000'000'000);
    // 3 GB would fit alone, but with the 2 GB still to come it makes 5, over the 4 GB available.
    // The message names the sum and says why it is larger than the choice. The 1 GB file below
    // makes 3 and passes.
    EXPECT_EQ(
        FerrowTest::runTask(
            launch.model->whyNotDownload({entry(u"small.mov"_s, 3'000'000'000)}, target.path())),
        u"Not enough space on Disk: this download needs 5.0 GB with the downloads already going, and it "
        u"has 6.0 GB free (Ferrow keeps 2.0 GB free for this computer). Free up space, or download to "
        u"another disk."_s);
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({entry(u"tiny"_s, 1'000'000'000)}, target.path())),
        std::nullopt);

    // A disk already below its reserve refuses even a download of nothing.
    launch.queue().readDisk = [](const QString&) {
        return std::optional<DiskRoom::Disk>(
            DiskRoom::Disk{u"/"_s, u"Home"_s, 1'000'000'000, 100'000'000'000});
    };
    // 1 GB free is under the 2 GB reserve, so the refusal has its own words and does not depend on
    // the size of what was chosen.
    EXPECT_EQ(
        FerrowTest::runTask(
            launch.model->whyNotDownload({entry(u"Folder"_s, std::nullopt, true)}, target.path())),
        u"Home is almost full: 1.0 GB free, and Ferrow keeps 2.0 GB free for this computer. Free up space, "
        u"or download to another disk."_s);
}

// A folder counts with the bytes its listing found below it (unless it is there already: its files
// there are kept, and its run checks the room as it writes), and downloads waiting in the queue for
// the same disk count with what their listings counted; one for another disk does not.
TEST(AppModelTransfers, FoldersOfKnownSizeAndWaitingDownloadsTakeRoom)
{
    FakeLaunch launch;
    QTemporaryDir target;
    QTemporaryDir elsewhere;
    // The same size and free space as the first disk, so only the volume tells the two apart.
    const DiskRoom::Disk other{u"/media/other"_s, u"Other"_s, 6'000'000'000, 100'000'000'000};
    // The target folder decides which disk is reported; anything outside `elsewhere` is on the
    // first one.
    launch.queue().readDisk = [&](const QString& path) {
        return std::optional<DiskRoom::Disk>(path.startsWith(elsewhere.path()) ? other : disk);
    };
    ASSERT_TRUE(QDir(target.path()).mkdir(u"There"_s));
    const auto folder = [](const QString& name, qint64 bytes) {
        return RemoteEntry(std::nullopt, RemoteLocation(u"gd"_s, u"Film/"_s + name), true, bytes);
    };
    const auto tail = u", and it has 6.0 GB free (Ferrow keeps 2.0 GB free for this computer). Free up "
                      u"space, or download to another disk."_s;
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({folder(u"New"_s, 5'000'000'000)}, target.path())),
        u"Not enough space on Disk: this download needs 5.0 GB"_s + tail);
    // The same 5 GB that were just refused for a new folder pass here, because a folder of that
    // name is already in the target.
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({folder(u"There"_s, 5'000'000'000)}, target.path())),
        std::nullopt);
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({folder(u"New"_s, 3'000'000'000)}, target.path())),
        std::nullopt);

    FerrowTest::runTask(launch.model->start());
    // Held, so the downloads added below stay waiting and have no figures of their own; only the
    // sizes in their plans can count.
    launch.queue().setHeld(true);
    const auto into = [](const QString& destination, std::optional<qint64> bytes) {
        JobPlan p = plan(Kind::download);
        p.destination = destination;
        p.arguments = {u"copy"_s, p.source, destination};
        p.bytes = bytes;
        return p;
    };
    // Of these three only the first takes room on the target's disk: 3 GB. The second has no known
    // size and counts as nothing, and the third goes to the other disk.
    launch.queue().add({into(target.filePath(u"Waiting"_s), 3'000'000'000), into(target.path(), std::nullopt),
                        into(elsewhere.path(), 3'000'000'000)});
    // 2 GB and the waiting 3 GB make 5, one over what the disk can give. With 1 GB the sum is
    // exactly 4 and passes, so the limit itself is allowed.
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({folder(u"New"_s, 2'000'000'000)}, target.path())),
        u"Not enough space on Disk: this download needs 5.0 GB with the downloads already going"_s + tail);
    EXPECT_EQ(
        FerrowTest::runTask(launch.model->whyNotDownload({folder(u"New"_s, 1'000'000'000)}, target.path())),
        std::nullopt);
    // 1 GB and the waiting 3 GB leave exactly the other disk's reserve.
    EXPECT_EQ(FerrowTest::runTask(
                  launch.model->whyNotDownload({folder(u"New"_s, 1'000'000'000)}, elsewhere.path())),
              std::nullopt);
}

// The room check reads the folder and its disk on the disk threads: a folder on a stopped share holds
// the main thread up not at all and the check for no longer than the bound.
TEST(AppModelTransfers, TheRoomCheckOfAFolderOnAStoppedShareEndsWithinTheBound)
{
    FakeLaunch launch;
    QTemporaryDir scratch;
    const QString source = launch.config.dataFolder() + u"/share"_s;
    const QString share = scratch.path() + u"/share"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(QDir().mkpath(share));
    FerrowTest::DeadMount mount(FerrowTest::realRclone(), launch.config.configPath(), source, share);
    // Where the mount cannot be made the test is skipped with the reason, not failed.
    if (!mount.skipReason().isEmpty())
        GTEST_SKIP() << mount.skipReason().toStdString();
    // From here on the share is still mounted but does not answer, so a plain look at the folder
    // would block the thread that makes it.
    mount.stop();
    // The outer optional says whether the check has ended, the inner one holds its refusal. With a
    // single optional, a check still waiting would look the same as a download that is allowed.
    std::optional<std::optional<QString>> why;
    const QList<RemoteEntry> chosen{
        RemoteEntry(std::nullopt, RemoteLocation(u"gd"_s, u"Film/cut.mov"_s), false, 10)};
    // The coroutine reads its captures from the lambda object each time it goes on, so the lambda
    // is kept in a variable that lives until the check is done and is not called as a temporary.
    auto check = [&]() -> QCoro::Task<void> {
        // Named: g++ 12 mistakes a braced list inside a co_await expression.
        QCoro::Task<std::optional<QString>> asking = launch.model->whyNotDownload(chosen, share);
        why = co_await std::move(asking);
    };
    // The call runs until its first real wait and comes back here. Reaching the next line at all
    // shows that the main thread is not held by the share.
    auto driver = check();
    QCoreApplication::processEvents();
    EXPECT_FALSE(why.has_value());
    // Advanced only after the check has begun, because its 20 seconds count from that moment on
    // the model's clock.
    launch.clock->advance(std::chrono::seconds(20));
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return why.has_value(); }));
    EXPECT_EQ(*why, u"The download folder did not answer within 20 seconds. Its disk or network share may be "
                    u"busy or gone, so try again later."_s);
    EXPECT_FALSE(mount.rescued());
}

// Sets up uploads that are running, queued and stopped, along with a download and a deletion, all
// with places in one folder, and then asks which new uploads into that folder are refused.
TEST(AppModelTransfers, UploadsAreRefusedWhereAnotherUploadLands)
{
    FakeLaunch launch;
    FerrowTest::runTask(launch.model->start());
    const RemoteLocation into(u"gd"_s, u"Backup"_s);
    const RemoteLocation photos = into.child(u"Photos"_s);
    const RemoteLocation film = into.child(u"Film"_s);
    // With one job at a time the first upload runs and the second stays queued once the queue is
    // released, so both states are there together.
    launch.queue().setMaxSimultaneous(1);
    launch.queue().setHeld(true);
    // The job's own remote is another one, but its place is in gd:Backup. The refusal must follow
    // the places in `lands`, not the destination.
    const auto running = launch.queue().add({plan(Kind::upload, u"other"_s, {film})});
    const auto queued = launch.queue().add({plan(Kind::upload, u"gd"_s, {photos})});
    const auto stopped = launch.queue().add({plan(Kind::upload, u"gd"_s, {into.child(u"Done"_s)})});
    // Stopped while the queue is still held, so it ends without having run and gives its place up.
    stopped[0]->stop();
    launch.queue().add({plan(Kind::download, u"gd"_s, {into.child(u"Down"_s)}),
                        plan(Kind::delete_, u"gd"_s, {into.child(u"Gone"_s)})});
    launch.queue().setHeld(false);
    // The rows below mean what their names say only if the jobs really are in these two states.
    ASSERT_EQ(running[0]->state().is, Case::running);
    ASSERT_EQ(queued[0]->state().is, Case::queued);

    EXPECT_EQ(launch.model->landingNow(), (QList<RemoteLocation>{film, photos}))
        << "queued and running uploads only";

    const auto local = [](const QString& path, bool folder = true) { return LocalItem(path, folder); };
    struct Row {
        const char* name;
        QList<LocalItem> items;
        RemoteLocation into;
        std::optional<QString> refusal;
    };
    // Names are compared without regard to letter case, since photos meets the queued Photos. The
    // messages use the name of the item being sent, and for a pair that clashes the later one,
    // here report.PDF.
    const QList<Row> rows{
        {"one name twice, before any other test",
         {local(u"/a/Report.pdf"_s, false), local(u"/b/report.PDF"_s, false)},
         into,
         u"Two of the chosen items are called report.PDF, so send them to separate folders."_s},
        {"onto a queued upload, in another letter case",
         {local(u"/x/photos"_s)},
         into,
         u"photos is already set to go to that folder, so wait for that upload or stop it first."_s},
        {"onto a running upload",
         {local(u"/x/Film"_s)},
         into,
         u"Film is already set to go to that folder, so wait for that upload or stop it first."_s},
        {"onto a stopped upload", {local(u"/x/Done"_s)}, into, std::nullopt},
        {"onto a download's or a deletion's places",
         {local(u"/x/Down"_s), local(u"/x/Gone"_s)},
         into,
         std::nullopt},
        {"into another folder", {local(u"/x/Photos"_s)}, RemoteLocation(u"gd"_s, u"Other"_s), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(launch.model->whyNotUpload(row.items, row.into), row.refusal) << row.name;

    running[0]->stop();
    // The place is freed when the job has finished, not when it is asked to stop, so the test
    // waits for that before trying Film again.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return running[0]->state().isFinished(); }));
    EXPECT_EQ(launch.model->whyNotUpload({local(u"/x/Film"_s)}, into), std::nullopt);
}
