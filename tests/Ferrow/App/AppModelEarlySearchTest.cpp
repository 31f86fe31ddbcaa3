// The launch's search for rclone begun before any window is built: the launch work then takes what
// it found and ends as a launch that searched by itself does, with a program, with none at all, and
// when the model goes while the search still runs. The first load's runs start from that search, and
// the load takes them only while the configuration file is as they left it.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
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
using namespace Qt::StringLiterals;

namespace {

struct Launch {
    // Searches `programs`, or else the standard places with `searchPath` as PATH.
    explicit Launch(std::optional<QStringList> programs, QString searchPath = {})
    {
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = std::move(programs);
        options.searchPath = std::move(searchPath);
        options.clock = clock;
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                                               QVariantHash{{u"configPath"_s, config.configPath()}})),
                                           std::nullopt, options);
    }

    FerrowTest::TempRcloneConfig config;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<AppModel> model;
};

// Whether any child process of this one still runs (or waits to be reaped).
bool hasChildren()
{
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + u"/children"_s));
        if (file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

QStringList names(const QList<Remote>& remotes)
{
    QStringList out;
    for (const Remote& remote : remotes)
        out.append(remote.name);
    out.sort();
    return out;
}

} // namespace

class EarlySearch : public FerrowTest::BothRclones {};

TEST_P(EarlySearch, TheLaunchTakesWhatTheEarlySearchFoundAndLoadsTheRemotes)
{
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "searched before the launch work" : "searched by the launch work");
        Launch launch(QStringList{program()});
        if (early)
            launch.model->searchEarly();
        FerrowTest::runTask(launch.model->start());
        ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
        ASSERT_TRUE(launch.model->install().has_value());
        EXPECT_EQ(launch.model->install()->url, program());
        EXPECT_EQ(launch.model->installs().size(), 1);
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return !launch.model->remotes().isEmpty(); }));
        EXPECT_EQ(names(launch.model->remotes()), (QStringList{u"local"_s, u"mem"_s}));
    }
}

TEST_P(EarlySearch, TheFirstLoadTakesTheEarlyRunsOnlyWhileTheFileIsAsTheyLeftIt)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "the file changed after the early runs" : "the file untouched");
        FerrowTest::JournalCapture journal;
        const auto dumps = [&] {
            int runs = 0;
            for (const auto& event : journal.named(u"rclone.cmd"_s))
                runs += FerrowTest::fieldOf(event, u"args"_s).list().contains(u"dump"_s) ? 1 : 0;
            return runs;
        };
        Launch launch(QStringList{program()});
        launch.model->searchEarly();
        // The early runs need nothing of the launch work: they end before it begins.
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return dumps() == 1 && !hasChildren(); }));
        if (changed) {
            QFile file(launch.config.configPath());
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("\n[fresh]\ntype = memory\n");
        }
        FerrowTest::runTask(launch.model->start());
        ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return !launch.model->remotes().isEmpty(); }));
        EXPECT_EQ(names(launch.model->remotes()), changed ? (QStringList{u"fresh"_s, u"local"_s, u"mem"_s})
                                                          : (QStringList{u"local"_s, u"mem"_s}));
        EXPECT_EQ(dumps(), changed ? 2 : 1);
        EXPECT_EQ(launch.model->configFile(), launch.config.configPath());
    }
}

FERROW_ON_BOTH_RCLONES(EarlySearch);

// The user's own rclone in a folder of PATH is found beside the fixed places' and ranked with them:
// the newest release there wins over Debian's build in /usr/bin.
TEST(EarlySearchAlongPath, AnRcloneOnPathIsFoundAndRankedWithTheFixedPlaces)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::newest);
    QTemporaryDir folders;
    ASSERT_TRUE(QDir(folders.path()).mkpath(u"bin"_s));
    const QString own = folders.filePath(u"bin/rclone"_s);
    ASSERT_TRUE(QFile::link(FerrowTest::newestRclone(), own));
    Launch launch(std::nullopt, u"relative:"_s + folders.filePath(u"bin"_s));
    launch.model->searchEarly();
    FerrowTest::runTask(launch.model->start());
    ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
    ASSERT_TRUE(launch.model->install().has_value());
    EXPECT_EQ(launch.model->install()->url, own);
    QStringList found;
    for (const RcloneInstall& install : launch.model->installs())
        found.append(install.url);
    const QString debian = FerrowTest::realRclone();
    EXPECT_EQ(found, debian.isEmpty() ? QStringList{own} : (QStringList{own, debian}));
}

TEST(EarlySearchWithoutRclone, ALaunchThatFoundNoProgramSaysSoEitherWay)
{
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "searched before the launch work" : "searched by the launch work");
        Launch launch(QStringList{});
        if (early)
            launch.model->searchEarly();
        FerrowTest::runTask(launch.model->start());
        EXPECT_EQ(launch.model->phase(), AppModel::Phase::noRclone);
        EXPECT_FALSE(launch.model->install().has_value());
    }
}

TEST(EarlySearchWithoutRclone, AModelThatGoesWhileItsSearchRunsEndsCleanly)
{
    // A search is under way when the model goes: its rclone is stopped, and nothing the search does
    // afterwards may reach the model.
    const QString program = FerrowTest::realRclone();
    if (program.isEmpty())
        GTEST_SKIP() << "no rclone on this machine";
    Launch launch(QStringList{program});
    launch.model->searchEarly();
    ASSERT_TRUE(hasChildren()) << "the search starts its rclone at once";
    launch.model.reset();
    EXPECT_TRUE(FerrowTest::spinUntil([] { return !hasChildren(); }));
}
