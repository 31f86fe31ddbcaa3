// A window at rest does nothing: while no job, task or setting changes, the loops that wake on the
// clock neither give the sidebar new rows nor repaint the sidebar or the tip layer, and the launcher
// entry's loop sleeps until something needs the time again. While it runs, every countdown of the
// window counts from its one reading of the clock.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/BrowserViews/SidebarModel.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/StatusViews/TaskRow.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "support/QStringPrinter.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Everything the window may have to do after being shown is done before counting starts.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

TEST(Rest, NothingChangingWakesNoSidebarRowAndNoPaint)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    ASSERT_GT(FerrowTest::remoteRows(view), 0);

    QSignalSpy changed(&view.sidebar()->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&view.sidebar()->model(), &QAbstractItemModel::modelReset);
    PaintCount tipPaints(view.tipLayer());
    PaintCount sidebarPaints(view.sidebar()->list()->viewport());
    // Twenty seconds of the launcher entry's loop (the sidebar's own redraw comes every thirty).
    for (int step = 0; step < 40; ++step) {
        w.clock.advance(500ms);
        settle();
    }
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(tipPaints.count, 0);
    EXPECT_EQ(sidebarPaints.count, 0);
    EXPECT_EQ(w.clock.sleepers(), 1u) << "only the sidebar's half-minute redraw waits on the clock";
}

// A scheduled upload's countdown needs the time: the loop wakes for it, and sleeps again once the
// upload is gone.
TEST(Rest, TheLoopWakesForACountdownAndSleepsAgainWhenItEnds)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    const std::size_t resting = w.clock.sleepers();

    const UploadSpec spec(std::nullopt, {LocalItem(u"/home/sample/Videos"_s, true)},
                          RemoteLocation(u"gdrive"_s, u"Projects"_s), UploadOptions::now());
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    later.fireDate = app->wallClock().now().addSecs(300);
    UploadTask* task = UploadTask::sample(spec, later, app->wallClock());
    app->uploads().addSamples({task});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.topBar()->readouts()->showsCountdown(); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.clock.sleepers() == resting + 1; }, 2000))
        << "the launcher entry's loop waits on the clock for the countdown";

    app->uploads().cancel(*task);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.topBar()->readouts()->showsCountdown(); }, 2000));
    w.clock.advance(500ms);
    settle();
    EXPECT_EQ(w.clock.sleepers(), resting);
}

// The top bar and a scheduled task's row count down from the one reading of the clock the loop takes
// on each pass: the row never waits for a tick of its own, and a reading between passes (a change
// would ask for one) takes no newer time than the other shows.
TEST(Rest, TheTopBarAndTheTaskRowCountDownFromOneReading)
{
    FerrowTest::WindowEnv w(false);
    const std::shared_ptr<ManualClock> clock(&w.clock, [](ManualClock*) {});
    QTemporaryDir home;
    AppModel::Options options;
    options.clock = clock;
    options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
    options.candidates = QStringList{};
    options.home = home.path();
    AppModel app(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
    app.setShowTransfers(true);
    RootView view(w.env, app, FerrowTest::quietParts());
    view.resize(1280, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();

    // Starts 300.4 s after the first pass, so the passes below fall on both sides of whole seconds.
    const UploadSpec spec(std::nullopt, {LocalItem(u"/home/sample/Videos"_s, true)},
                          RemoteLocation(u"gdrive"_s, u"Projects"_s), UploadOptions::now());
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    later.fireDate = clock->wall().now().addMSecs(300'400);
    UploadTask* task = UploadTask::sample(spec, later, clock->wall());
    app.uploads().addSamples({task});
    auto* panel = qobject_cast<StatusPanel*>(view.statusPanel());
    ASSERT_NE(panel, nullptr);
    const auto bar = [&] { return view.topBar()->readouts()->countdownItem()->text(); };
    const auto row = [&]() -> QString {
        const TaskRow* shown = panel->taskRowFor(task->id());
        return shown ? u"Starts in "_s + shown->stateLine()->figures().value(0) : QString();
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.topBar()->readouts()->showsCountdown() && !row().isEmpty(); }));
    settle();
    EXPECT_EQ(bar(), u"Starts in 0:05:01"_s);
    EXPECT_EQ(row(), bar());

    const struct {
        std::chrono::milliseconds step;
        bool readsAgain;
        QString shown;
    } steps[] = {
        // The loop's passes come every 500 ms: 299.9 s left at the one after 500 ms.
        {700ms, false, u"Starts in 0:05:00"_s},
        // A pass after 1 s, at 299.4 s left; at 1.45 s, with 298.95 s left, no pass since.
        {750ms, true, u"Starts in 0:05:00"_s},
        // The pass after 1.5 s, at 298.9 s left.
        {50ms, false, u"Starts in 0:04:59"_s},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown.toStdString() + " after " + std::to_string(step.step.count()) + " ms");
        clock->advance(step.step);
        if (step.readsAgain) {
            view.readQueue();
            panel->refreshNow();
        }
        settle();
        EXPECT_EQ(bar(), step.shown);
        EXPECT_EQ(row(), bar());
    }
}
