// The root model's status links: made over its upload tasks and clocks, begun by the launch work,
// kept in the file it is given; without a service they say they are not available in this build.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/FakeCloud.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;

namespace {

AppModel::Options quiet(const std::shared_ptr<ManualClock>& clock)
{
    AppModel::Options options;
    options.home = QDir::tempPath();
    // No rclone at all: the launch work still restores the tasks and begins the links.
    options.candidates = QStringList{};
    options.clock = clock;
    options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
    return options;
}

UploadTask* waitingTask(AppModel& model, const WallClock& wall)
{
    UploadSpec spec;
    spec.name = u"Shoot"_s;
    spec.items = {LocalItem(u"/x/Shoot"_s, true)};
    spec.destination = RemoteLocation(u"gd"_s, u"Backup"_s);
    auto* task = new UploadTask(spec, UploadTask::State::waitingQuiet(), wall);
    model.uploads().addSamples({task});
    return task;
}

} // namespace

TEST(AppModelLinks, TheLaunchBeginsTheLinksWhichFollowTheModelsTasksIntoTheirFile)
{
    JournalCapture journal;
    FakeCloud::Options cloudOptions;
    cloudOptions.uidForm = u"RootUser%1abcdefghijklmnopqrs"_s;
    FakeCloud cloud(cloudOptions);
    cloud.setRule(FakeCloud::ownNodesUnder({u"share"_s}));
    auto identities = std::make_shared<MemoryIdentityStore>();
    auto clock = std::make_shared<ManualClock>();
    QTemporaryDir folder;
    AppModel::Options options = quiet(clock);
    options.statusLinkService = [&](const ContinuousClock& steady) {
        return std::make_shared<StatusLinkService>(cloud.config(), std::make_shared<NetworkWire>(),
                                                   identities, steady);
    };
    options.statusLinksFile = folder.filePath(u"status-links.json"_s);
    {
        AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
        EXPECT_FALSE(model.links().loopRuns()) << "nothing runs before the launch work";
        runTask(model.start());
        EXPECT_TRUE(model.links().loopRuns());
        UploadTask* task = waitingTask(model, clock->wall());
        ASSERT_TRUE(runTask(model.links().create(*task, u"client"_s)));
        const StoredStatusLink link = model.links().links().first();
        EXPECT_EQ(cloud.value(u"share/"_s + *link.uid + u'/' + link.id).toObject().value("s"_L1).toString(),
                  u"waiting"_s);
        // The loop ticks on the model's own clock.
        const int ticks = model.links().ticks();
        clock->advance(seconds(1));
        ASSERT_TRUE(spinUntil([&] { return model.links().ticks() > ticks; }));
    }
    EXPECT_EQ(StatusLinkStore(options.statusLinksFile).load().links.size(), 1);

    AppModel plain(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt,
                   quiet(clock));
    runTask(plain.start());
    EXPECT_FALSE(plain.links().loopRuns());
    EXPECT_EQ(plain.links().whyCreateIsOff(*waitingTask(plain, clock->wall())),
              u"Status links are not available in this build."_s);
}
