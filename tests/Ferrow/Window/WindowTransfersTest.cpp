// The window over the real root model and queue, run by the real rclone programs on a throw-away
// configuration: the top bar, the Status button and the launcher entry follow a download as it runs,
// ends and fails; the status panel beside the panels shows it, and its clash bar answers the question
// about a file that is there already through the root model.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "Ferrow/Window/DockTile.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::read;
using FerrowTest::spinUntil;
using FerrowTest::write;

namespace {

void age(const QString& path, int days)
{
    const auto seconds =
        static_cast<time_t>(QDateTime::currentDateTimeUtc().addDays(-days).toSecsSinceEpoch());
    struct utimbuf times {
        seconds, seconds
    };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

class WindowTransfers : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                                               QVariantHash{{u"configPath"_s, config.configPath()}})),
                                           std::nullopt, options);
        model->queue().readDisk = &FerrowTest::roomyDisk;
        FerrowTest::runTask(model->start(), 60s);
        ASSERT_EQ(model->phase(), AppModel::Phase::ready);
    }
    void TearDown() override
    {
        model.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }

    // Every job has ended and the looks for files left alone are over.
    bool settled() const
    {
        for (const auto& job : model->queue().jobs())
            if (job->isActive())
                return false;
        return model->tasks().running() == 0;
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir m_runtime;
    std::unique_ptr<AppModel> model;
};

// What the top bar and the launcher entry show now.
struct Shown {
    QString status;
    int problems;
    DockState dock;
    bool operator==(const Shown&) const = default;
};

Shown shown(const RootView& view)
{
    return {view.topBar()->statusButton()->look().title, view.topBar()->readouts()->problemsButton()->count(),
            view.dock().shown()};
}

void PrintTo(const Shown& s, std::ostream* out)
{
    *out << s.status.toStdString() << ", " << s.problems << " problems, dock " << s.dock.count << " "
         << (s.dock.progress ? std::to_string(*s.dock.progress) : std::string("no bar"));
}

} // namespace

TEST_P(WindowTransfers, TheTopBarTheLauncherEntryAndTheStatusPanelFollowRealDownloads)
{
    write(data(u"remote/Photos/p1.jpg"_s), QByteArray(3000, 'a'));
    write(data(u"remote/Photos/p2.jpg"_s), QByteArray(5000, 'b'));
    QDir().mkpath(data(u"remote/Gone"_s));
    QDir().mkpath(data(u"down"_s));

    FerrowTest::WindowEnv w(false);
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    auto* panel = qobject_cast<StatusPanel*>(view.statusPanel());
    ASSERT_TRUE(panel) << "the window places the status panel of the root model";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->showsNotice());
    EXPECT_EQ(shown(view), (Shown{u"Status"_s, 0, DockState()}));

    view.remote().go(RemoteLocation(u"local"_s, data(u"remote"_s)));
    view.local().go(RemoteLocation(u":local"_s, data(u"down"_s)));
    ASSERT_TRUE(spinUntil(
        [&] {
            return view.remote().rows().size() == 2 &&
                   view.local().phase().kind == BrowserModel::Phase::Kind::loaded;
        },
        30s));
    auto chooseRemote = [&](const QString& name) {
        for (const RemoteEntry& row : view.remote().rows())
            if (row.name() == name)
                view.remote().choose({row.id});
    };

    // Ctrl+D downloads the chosen folder into the folder of this computer's panel; the Status button
    // counts the job from the moment it is queued, without waiting for the launcher entry's loop.
    chooseRemote(u"Photos"_s);
    view.action(u"download"_s)->trigger();
    // The folder of this computer's panel is looked at on the disk threads first.
    ASSERT_TRUE(spinUntil([&] { return model->queue().jobs().size() == 1; }));
    const auto job = model->queue().jobs().first();
    ASSERT_TRUE(spinUntil([&] { return view.topBar()->statusButton()->look().title == u"Status 1"_s; }, 5s));
    EXPECT_TRUE(view.topBar()->statusButton()->look().emphasis);
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
    EXPECT_EQ(job->state(), TransferJob::State::done());
    EXPECT_EQ(read(data(u"down/Photos/p2.jpg"_s)), QByteArray(5000, 'b'));
    ASSERT_TRUE(spinUntil(
        [&] {
            return shown(view) == Shown{u"Status"_s, 0, DockState()};
        },
        5s))
        << ::testing::PrintToString(shown(view));
    panel->refreshNow();
    ASSERT_TRUE(panel->rowFor(job->id()));
    EXPECT_EQ(panel->rowFor(job->id())->stateLine()->word(), u"Done"_s);

    // The finished download beside the panels, on a 1280 × 800 laptop: the two browser panels share
    // what the status panel leaves alike, and no text anywhere is cut where it may not be.
    const auto shot = FerrowTest::picture(view, u"window-status-real-download"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *view.topBar()), QStringList());
    EXPECT_EQ(FerrowTest::faults(shot, *panel), QStringList());
    EXPECT_LE(std::abs(view.localPanel()->width() - view.remotePanel()->width()), 1);
    EXPECT_EQ(panel->width(), 372);

    // A newer p1.jpg on the remote meets the older one downloaded: the copy keeps it and the clash
    // bar asks; Replace answers through the root model, which sends the file again.
    write(data(u"remote/Photos/p1.jpg"_s), QByteArray(4000, 'c'));
    age(data(u"down/Photos/p1.jpg"_s), 30);
    chooseRemote(u"Photos"_s);
    view.action(u"download"_s)->trigger();
    ASSERT_TRUE(spinUntil([&] { return settled() && model->clashes().count() == 1; }, 60s));
    ASSERT_TRUE(spinUntil([&] { return panel->clashBar() != nullptr; }, 5s));
    EXPECT_EQ(panel->clashBar()->shownNames(), QStringList{u"p1.jpg"_s});
    EXPECT_EQ(read(data(u"down/Photos/p1.jpg"_s)), QByteArray(3000, 'a'));
    panel->clashBar()->replaceButton()->click();
    EXPECT_EQ(model->clashes().count(), 0);
    ASSERT_EQ(model->queue().jobs().size(), 3);
    EXPECT_EQ(model->queue().jobs().last()->plan().title, u"Replace p1.jpg"_s);
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
    EXPECT_EQ(read(data(u"down/Photos/p1.jpg"_s)), QByteArray(4000, 'c'));
    EXPECT_EQ(model->settings().whenFileExists(), ClashPolicy::ask) << "the switch was off";
    ASSERT_TRUE(spinUntil([&] { return panel->clashBar() == nullptr; }, 5s));

    // A folder that is gone by the time the copy runs fails it: one problem on the readout and the
    // launcher entry's badge.
    chooseRemote(u"Gone"_s);
    ASSERT_TRUE(QDir(data(u"remote/Gone"_s)).removeRecursively());
    view.action(u"download"_s)->trigger();
    ASSERT_TRUE(spinUntil([&] { return model->queue().jobs().size() == 4; }));
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
    EXPECT_EQ(model->queue().jobs().last()->state().is, TransferJob::State::Case::failed);
    DockState one;
    one.count = 1;
    one.badge = u"1"_s;
    ASSERT_TRUE(spinUntil(
        [&] {
            return shown(view) == Shown{u"Status"_s, 1, one};
        },
        5s))
        << ::testing::PrintToString(shown(view));

    // Clear finished in the panel takes the jobs away, and the problem with them.
    panel->refreshNow();
    panel->clearButton()->click();
    EXPECT_TRUE(model->queue().jobs().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return shown(view) == Shown{u"Status"_s, 0, DockState()}; }, 5s));

    // Ctrl+Shift+T hides the panel and shows it again.
    view.action(u"status"_s)->trigger();
    EXPECT_FALSE(model->showTransfers());
    EXPECT_FALSE(panel->isVisible());
    view.action(u"status"_s)->trigger();
    EXPECT_TRUE(panel->isVisible());
}

FERROW_ON_BOTH_RCLONES(WindowTransfers);
