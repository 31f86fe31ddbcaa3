// Folder sizes with real rclone on a local remote and on real folders of this computer: two sizers at
// a time in listing order, late sizes kept out of another listing, a stop on going elsewhere, and the
// run stopped by a folder rclone cannot size.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Listing/ListingCommands.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// Five folders "f1" … "f5", folder i holding one file of i × 100 bytes, and a loose file.
void makeFolders(const QString& root)
{
    for (int i = 1; i <= 5; ++i) {
        const QString folder = root + QStringLiteral("/f%1").arg(i);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(i * 100, 'x'));
    }
    QFile loose(root + QStringLiteral("/loose.txt"));
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.write("12345");
}

QHash<QString, qint64> expectedSizes(const QString& root)
{
    QHash<QString, qint64> out;
    for (int i = 1; i <= 5; ++i)
        out.insert(root + QStringLiteral("/f%1").arg(i), i * 100);
    return out;
}

// Real rclone's "size", watched: the order folders start in, how many run at once, and a gate the
// test may close to hold the answers back.
struct Sizer {
    QStringList started;
    int running = 0;
    int most = 0;
    // How many folders had started when the first size failed; -1 while none has.
    qsizetype startedAtFailure = -1;
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
    std::function<void(const RemoteLocation&)> beforeRun;

    static QCoro::Task<qint64> sized(Sizer* self, RcloneService service, RemoteLocation place,
                                     CancelToken token)
    {
        self->started.append(place.name());
        self->most = std::max(self->most, ++self->running);
        auto wait = self->gate->wait();
        co_await std::move(wait);
        if (self->beforeRun)
            self->beforeRun(place);
        try {
            auto run = ListingCommands::folderSize(std::move(service), std::move(place), std::move(token));
            const qint64 bytes = co_await std::move(run);
            --self->running;
            co_return bytes;
        } catch (...) {
            --self->running;
            if (self->startedAtFailure < 0)
                self->startedAtFailure = self->started.size();
            throw;
        }
    }
};

class RemoteSizes : public ::testing::Test {
protected:
    void SetUp() override
    {
        RcloneSettings settings;
        settings.executable = FerrowTest::TempRcloneConfig::rcloneProgram();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
        host.settings().setCalculateAllSizes(true);
        root = config.dataFolder() + QStringLiteral("/top");
        makeFolders(root);
        sizer.gate->set();
        listGate->set();
        BrowserListers listers = BrowserListers::standard();
        listers.remote = [this](RcloneService service, RemoteLocation place, CancelToken token) {
            return heldList(listGate, std::move(service), std::move(place), std::move(token));
        };
        listers.folderSize = [this](RcloneService service, RemoteLocation place, CancelToken token) {
            return Sizer::sized(&sizer, std::move(service), std::move(place), std::move(token));
        };
        panel = std::make_unique<BrowserModel>(host, BrowserModel::Side::remote, listers);
    }
    QHash<QString, qint64> cachedByPath() const
    {
        QHash<QString, qint64> out;
        for (auto it = panel->sizeCache().cbegin(); it != panel->sizeCache().cend(); ++it)
            out.insert(it.key().path, it.value());
        return out;
    }
    static QCoro::Task<QList<RemoteEntry>> heldList(std::shared_ptr<AsyncEvent> gate, RcloneService service,
                                                    RemoteLocation place, CancelToken token)
    {
        auto wait = gate->wait();
        co_await std::move(wait);
        auto run = ListingCommands::list(std::move(service), std::move(place), std::move(token));
        co_return co_await std::move(run);
    }
    bool idle() const { return panel->sizersRunning() == 0 && sizer.running == 0; }

    FerrowTest::TempRcloneConfig config;
    FerrowTest::BrowserTestHost host;
    QString root;
    Sizer sizer;
    std::shared_ptr<AsyncEvent> listGate = std::make_shared<AsyncEvent>();
    std::unique_ptr<BrowserModel> panel;
};

} // namespace

TEST_F(RemoteSizes, FiveFoldersTwoAtATimeInListingOrder)
{
    panel->go(RemoteLocation(QStringLiteral("local"), root));
    ASSERT_TRUE(spinUntil([&] { return panel->folderSizes().size() == 5 && idle(); }, 60s));
    EXPECT_EQ(sizer.started, (QStringList{"f1", "f2", "f3", "f4", "f5"}));
    EXPECT_EQ(sizer.most, 2);
    EXPECT_EQ(panel->folderSizes(), expectedSizes(root));
    EXPECT_EQ(cachedByPath(), expectedSizes(root));
    // Sizes order the folders by content.
    panel->setSort(EntrySort{SortKey::size, false});
    EXPECT_EQ(panel->rows().first().name(), QStringLiteral("f5"));

    // Coming back shows the sizes from memory, running nothing.
    panel->go(RemoteLocation(QStringLiteral("local"), root + QStringLiteral("/f1")));
    ASSERT_TRUE(spinUntil([&] { return !panel->refreshing(); }, 30s));
    sizer.started.clear();
    panel->goBack();
    ASSERT_TRUE(spinUntil([&] { return !panel->refreshing(); }, 30s));
    EXPECT_EQ(panel->folderSizes().size(), 5);
    EXPECT_TRUE(sizer.started.isEmpty());

    // With the setting off the sizes shown go.
    host.settings().setCalculateAllSizes(false);
    panel->calculateSizes();
    EXPECT_TRUE(panel->folderSizes().isEmpty());
}

TEST_F(RemoteSizes, ALateSizeReachesOnlyTheMemoryAndLeavingDropsTheRunningOnes)
{
    sizer.gate->reset();
    panel->go(RemoteLocation(QStringLiteral("local"), root));
    ASSERT_TRUE(spinUntil([&] { return sizer.running == 2; }, 30s));
    // A second listing begins: the sizes of the first one go only to the memory.
    listGate->reset();
    panel->refresh();
    sizer.gate->set();
    ASSERT_TRUE(spinUntil([&] { return panel->sizeCache().size() == 5 && idle(); }, 60s));
    EXPECT_EQ(cachedByPath(), expectedSizes(root));
    EXPECT_TRUE(panel->folderSizes().isEmpty());
    // The second listing shows them from the memory, sizing nothing again.
    listGate->set();
    ASSERT_TRUE(spinUntil([&] { return !panel->refreshing(); }, 30s));
    EXPECT_EQ(panel->folderSizes(), expectedSizes(root));
    EXPECT_EQ(sizer.started.size(), 5);

    // Leaving the folder while sizes run: none of them is written anywhere.
    sizer.gate->reset();
    panel->refresh();
    sizer.started.clear();
    ASSERT_TRUE(spinUntil([&] { return sizer.running == 2; }, 30s));
    const auto cachedBefore = panel->sizeCache().size();
    panel->go(RemoteLocation(QStringLiteral("local"), root + QStringLiteral("/f1")));
    EXPECT_EQ(panel->sizersRunning(), 0);
    EXPECT_TRUE(panel->sizeWaiting().isEmpty());
    sizer.gate->set();
    ASSERT_TRUE(spinUntil([&] { return sizer.running == 0 && !panel->refreshing(); }, 30s));
    EXPECT_EQ(panel->sizeCache().size(), cachedBefore);
    EXPECT_TRUE(panel->folderSizes().isEmpty());
    EXPECT_EQ(sizer.started.size(), 2);
}

TEST_F(RemoteSizes, AFolderGoneBeforeItsTurnStopsTheRun)
{
    sizer.beforeRun = [&](const RemoteLocation& place) {
        if (place.name() == QStringLiteral("f2"))
            QDir(place.path).removeRecursively();
    };
    panel->go(RemoteLocation(QStringLiteral("local"), root));
    ASSERT_TRUE(spinUntil([&] { return panel->sizingStopped() && idle(); }, 60s));
    EXPECT_TRUE(panel->sizeWaiting().isEmpty());
    EXPECT_FALSE(panel->folderSizes().contains(root + QStringLiteral("/f2")));
    // The other sizer still recorded its folder; nothing after the failure was started.
    EXPECT_TRUE(panel->folderSizes().contains(root + QStringLiteral("/f1")));
    // (Which folders had started before then depends on how fast each size ran.)
    EXPECT_GE(sizer.startedAtFailure, 2);
    EXPECT_EQ(sizer.started.size(), sizer.startedAtFailure);
    // A stopped run queues no new folders until sizing starts afresh.
    panel->sizeInside(
        {RemoteEntry(std::nullopt, RemoteLocation(QStringLiteral("local"), root + "/f3/x"), true)});
    EXPECT_TRUE(panel->sizeWaiting().isEmpty());
}

TEST(LocalSizes, FoldersOfThisComputerAreWalkedOffTheMainThread)
{
    QTemporaryDir dir;
    makeFolders(dir.path());
    FerrowTest::BrowserTestHost host;
    host.settings().setCalculateAllSizes(true);
    BrowserModel panel(host, BrowserModel::Side::local);
    panel.go(LocalFolder::place(dir.path()));
    ASSERT_TRUE(
        spinUntil([&] { return panel.folderSizes().size() == 5 && panel.sizersRunning() == 0; }, 30s));
    EXPECT_EQ(panel.folderSizes(), expectedSizes(dir.path()));
    // The foot counts only chosen files' bytes, whatever the folders' sizes.
    panel.selectAll();
    EXPECT_EQ(panel.selectedBytes(), 5);
}
