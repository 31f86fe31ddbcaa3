// The root model's upload tasks outlive it: a launch brings back what the task store kept, every
// change is written there again, and what the killed copies of a task cut off twice left goes.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using namespace Qt::StringLiterals;
using Case = UploadTask::State::Case;

// Three records go into a real store file before the model exists, so the launch reads them as it
// would after a restart. What the model writes back is then read through a second store on the
// same file, not taken from the model.
TEST(AppModelUploadEnd, ALaunchBringsBackTheStoredTasksAndEveryChangeIsStoredAgain)
{
    JournalCapture journal;
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    const QString file = QDir(dir.path()).filePath(u"Ferrow/uploads.json"_s);

    // Each record gets its own item and its own age: `stored(u"verifying"_s, 20)` names the folder
    // `Shootverifying` and sets its creation 20 seconds before the manual clock's now.
    const auto stored = [&](const QString& state, qint64 age) {
        StoredUpload s;
        s.id = QUuid::createUuid();
        s.spec = UploadSpec(u"Shoot"_s, {LocalItem(dir.filePath(u"Shoot"_s) + state, true)},
                            RemoteLocation(u"gd"_s, u"Backup"_s), UploadOptions());
        s.createdAt = clock->wall().now().addSecs(-age);
        s.state = state;
        return s;
    };
    StoredUpload later = stored(u"scheduled"_s, 10);
    // An hour ahead on a clock that this test never advances, so the task is still waiting when
    // the launch finds it.
    later.fireDate = clock->wall().now().addSecs(3600);
    const StoredUpload cut = stored(u"verifying"_s, 20);
    const StoredUpload done = stored(u"finished"_s, 30);
    // Saved oldest first (30, 20, then 10 seconds old), while the checks below expect the newest
    // first, so the order of the file is not the order of the list.
    UploadTaskStore(file, clock->wall()).save({done, cut, later});

    AppModel::Options options;
    options.clock = clock;
    // The pointer shares ownership of the whole ManualClock but points at its wall clock, so that
    // clock lives as long as the model holds either of them.
    options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
    options.candidates = QStringList{};
    options.home = dir.path();
    options.uploadTasksFile = file;
    // A clean quit came before this launch: a task that was running does not go on.
    options.lastRunEndedUnclean = false;
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
    runTask(model.start());

    const QList<UploadTask*>& tasks = model.uploads().tasks();
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.at(0)->id(), later.id);
    EXPECT_EQ(tasks.at(0)->state().is, Case::scheduled);
    // Being listed as scheduled is not enough: the task must also have its runner again.
    EXPECT_TRUE(model.uploads().hasRunner(later.id));
    EXPECT_EQ(tasks.at(1)->state().is, Case::interrupted);
    EXPECT_EQ(tasks.at(2)->state().is, Case::finished);
    // Only the scheduled task is pending; the interrupted and the finished one do not count.
    EXPECT_EQ(model.pendingUploads(), 1);
    EXPECT_EQ(journal.named(u"upload.restored"_s).size(), 1);

    UploadTaskStore reader(file, clock->wall());
    QList<StoredUpload> read = reader.read();
    ASSERT_EQ(read.size(), 3);
    // The record was saved as `verifying` and without an end time, so both values here come from
    // the launch writing the file again.
    EXPECT_EQ(read.at(1).state, u"interrupted"_s);
    EXPECT_TRUE(read.at(1).finishedAt);

    // Cancelling changes the record but does not drop it: the file still holds three, with the
    // cancelled one in its old first place.
    model.uploads().cancel(*tasks.at(0));
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model.pendingUploads() == 0; }));
    read = reader.read();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0).state, u"cancelled"_s);
}

namespace {

// A launch over a real rclone and a `local` remote, after a crash.
class CutTwice : public FerrowTest::BothRclones {};

} // namespace

TEST_P(CutTwice, ATaskCutOffTwiceHasThePartialFilesItsKilledCopiesLeftRemovedAtTheLaunch)
{
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir state;
    auto clock = std::make_shared<ManualClock>();
    const QString shoot = config.dataFolder() + u"/up/Shoot"_s;
    const QString backup = config.dataFolder() + u"/remote/Backup"_s;
    ASSERT_TRUE(QDir().mkpath(shoot));
    // What the second kill left in the folder the task was landing.
    const QUuid cut = QUuid::createUuid();
    // The two files lie in one folder and differ only in the suffix, made from `cut` here and from
    // an unrelated id below. A clean-up that went by the folder or by the start of the name would
    // take both.
    const QString left = backup + u"/Shoot STILL UPLOADING/a.mov.0123abcd"_s + PartialFiles::suffix(cut);
    const QString stranger =
        backup + u"/Shoot STILL UPLOADING/a.mov.0123abcd"_s + PartialFiles::suffix(QUuid::createUuid());
    for (const QString& path : {left, stranger}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half of the frames");
    }

    StoredUpload cutOff;
    cutOff.id = QUuid::createUuid();
    cutOff.spec =
        UploadSpec(u"Shoot"_s, {LocalItem(shoot, true)}, RemoteLocation(u"local"_s, backup), UploadOptions());
    cutOff.createdAt = clock->wall().now().addSecs(-600);
    cutOff.startedAt = clock->wall().now().addSecs(-590);
    cutOff.state = u"uploading"_s;
    // One resume after a crash is already behind this task, so the unclean end set below is its
    // second cut and leaves it interrupted.
    cutOff.crashResumes = 1;
    cutOff.landings =
        QList<Landing>{Landing{shoot, u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Landing::Way::title, true}};
    // This ties the task to its leftover: the id is the one the suffix of `left` was made from.
    // The id behind `stranger` stands in no record.
    cutOff.passPlans = {{cut}};
    const QString file = state.filePath(u"uploads.json"_s);
    UploadTaskStore(file, clock->wall()).save({cutOff});

    AppModel::Options options;
    options.clock = clock;
    options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
    options.candidates = QStringList{program()};
    options.home = state.path();
    options.uploadTasksFile = file;
    // Nothing has written this file, so the launch has no saved transfer job to bring back beside
    // the upload task.
    options.runningJobs = RunningJobsStore(state.filePath(u"running-jobs.json"_s));
    options.lastRunEndedUnclean = true;
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                       QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, false}})),
                   std::nullopt, options);
    runTask(model.start(), std::chrono::seconds(60));

    ASSERT_EQ(model.uploads().tasks().size(), 1);
    const UploadTask* task = model.uploads().tasks().first();
    EXPECT_EQ(task->state().is, Case::interrupted) << "cut off twice, it is not run again by itself";
    // The emptied list tells that the clean-up is over. The files are looked at only after it,
    // since a look right after the start could come too early.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return task->passPlans.isEmpty(); }, std::chrono::seconds(30)));
    const bool partials = RcloneFeatures::of(version()).partialSuffix;
    EXPECT_EQ(QFileInfo::exists(left), !partials) << "an older rclone writes no such file";
    EXPECT_TRUE(QFileInfo::exists(stranger)) << "another job's";
    // The stored record must lose its ids too, or the next launch would read them back and look
    // for the same leftovers again.
    const QList<StoredUpload> read = UploadTaskStore(file, clock->wall()).read();
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read.first().passPlans.isEmpty());
}

FERROW_ON_BOTH_RCLONES(CutTwice);
