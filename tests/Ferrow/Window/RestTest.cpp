// A window at rest does nothing: while no job, task or setting changes, the loops that wake on the
// clock neither give the sidebar new rows nor repaint the sidebar or the tip layer, and the launcher
// entry's loop sleeps until something needs the time again.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/BrowserViews/SidebarModel.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QAbstractItemView>
#include <QSignalSpy>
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
