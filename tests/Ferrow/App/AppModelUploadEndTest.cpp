// The root model's upload tasks outlive it: a launch brings back what the task store kept, and every
// change is written there again.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"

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

TEST(AppModelUploadEnd, ALaunchBringsBackTheStoredTasksAndEveryChangeIsStoredAgain)
{
    JournalCapture journal;
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>();
    const QString file = QDir(dir.path()).filePath(u"Ferrow/uploads.json"_s);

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
    later.fireDate = clock->wall().now().addSecs(3600);
    const StoredUpload cut = stored(u"verifying"_s, 20);
    const StoredUpload done = stored(u"finished"_s, 30);
    UploadTaskStore(file, clock->wall()).save({done, cut, later});

    AppModel::Options options;
    options.clock = clock;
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
    EXPECT_TRUE(model.uploads().hasRunner(later.id));
    EXPECT_EQ(tasks.at(1)->state().is, Case::interrupted);
    EXPECT_EQ(tasks.at(2)->state().is, Case::finished);
    EXPECT_EQ(model.pendingUploads(), 1);
    EXPECT_EQ(journal.named(u"upload.restored"_s).size(), 1);

    UploadTaskStore reader(file, clock->wall());
    QList<StoredUpload> read = reader.read();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(1).state, u"interrupted"_s);
    EXPECT_TRUE(read.at(1).finishedAt);

    model.uploads().cancel(*tasks.at(0));
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model.pendingUploads() == 0; }));
    read = reader.read();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0).state, u"cancelled"_s);
}
