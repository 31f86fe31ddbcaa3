// The root view as a user meets it: which panel is active and what a click and the keys act on, what
// the launch starts (and that pictures start nothing), the reactions to the root model, the remote
// panel's forms, the sheets of both panels and the names assistive technology reads.

#include "Ferrow/Window/RootView.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Services/Terminal.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/StatusViews/TaskRow.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/DockTile.h"
#include "Ferrow/Window/MissingRclone.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/StatusSlot.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/ScopedVariable.h"
#include "support/TempRcloneConfig.h"
#include "support/pictures/Picture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Unlike AppModel::sample, this model runs a real launch. The candidates are the programs it may
// take for rclone: the test program, or none at all, in which case the launch ends in
// Phase::noRclone. The store is shared with the caller, who seeds it with the saved places.
std::unique_ptr<AppModel> realModel(const std::shared_ptr<MemoryStore>& store, bool withRclone = true)
{
    AppModel::Options options;
    options.candidates =
        withRclone ? QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()} : QStringList();
    return std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
}

// The events go straight to the given widget rather than to whatever lies at that point of the
// screen, so the view need not be shown. The point is explicit because QTest takes a null one to
// mean the widget's centre.
void press(QWidget* widget)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

} // namespace

// The remote panel is active at the start. A change of panel has to show in several places at
// once: active(), the model handed out by activeModel(), the signal, the look of both panels and
// the tools in the top bar.
TEST(RootView, AClickInAFolderPanelMakesItsPanelTheActiveOne)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    FerrowTest::fillPanels(view);
    // The spy is attached once the view is set up, so the one entry it holds after the first click
    // is that click's own.
    QSignalSpy published(&view, &RootView::activeChanged);
    EXPECT_EQ(view.active(), Panel::remote);
    EXPECT_EQ(&view.activeModel(), &view.remote());
    EXPECT_TRUE(view.remotePanel()->shownActive());
    EXPECT_FALSE(view.localPanel()->shownActive());

    press(view.localPanel()->folder()->fileList());
    EXPECT_EQ(view.active(), Panel::local);
    EXPECT_EQ(&view.activeModel(), &view.local());
    // An assertion rather than an expectation, since the next line reads the first entry and would
    // fail on an empty list.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.front().front().value<BrowserModel*>(), &view.local());
    EXPECT_TRUE(view.localPanel()->shownActive());
    EXPECT_FALSE(view.remotePanel()->shownActive());
    EXPECT_TRUE(view.topBar()->tools()->state().localTarget) << "the More menu follows the active panel";

    // The foot with its filter belongs to the panel as much as the list does, so a click there
    // activates the panel too.
    press(view.remotePanel()->folder()->foot());
    EXPECT_EQ(view.active(), Panel::remote);

    // An account's page shows the panel inactive, and a click on it changes nothing.
    press(view.localPanel()->folder()->fileList());
    // The local panel has just been made active again. Otherwise the click on the account's page
    // could not be seen to leave the active panel alone.
    view.remote().showStatus(u"drive:studio@example.com"_s, u"studio@example.com"_s);
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::account);
    press(view.remotePanel()->shownContent());
    EXPECT_EQ(view.active(), Panel::local);
    // Even when the remote panel is asked for outright, it does not look active while it shows an
    // account's page instead of a folder.
    view.activate(Panel::remote);
    EXPECT_FALSE(view.remotePanel()->shownActive());
    EXPECT_EQ(view.remotePanel()->title()->shownText(), u"studio@example.com"_s);
}

// The panel here is a plain widget made by the test, so the widths checked come from the root
// view's row and not from what a real status panel would ask for.
TEST(RootView, TheStatusPanelTakesItsWidthAndComesAndGoesWithItsHairline)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView::Parts parts = FerrowTest::quietParts();
    BrowserModel* given = nullptr;
    // The root view builds its status panel through this function. The lambda notes which model it
    // is handed, which has to be the remote panel's; it captures a local by reference and so must
    // not be called after this test ends.
    parts.statusPanel = [&](const ViewEnv&, StatusHost&, BrowserModel& remote) {
        given = &remote;
        auto* panel = new QWidget;
        panel->setObjectName(u"statusPanel"_s);
        return panel;
    };
    RootView view(w.env, *app, parts);
    ASSERT_TRUE(view.statusPanel());
    EXPECT_EQ(given, &view.remote());
    // 399 is 21 % of 1900. The same share would be 301 of 1433 and 525 of 2500, so at those widths
    // the panel is held at 372 from below and at 480 from above.
    for (const auto& [width, panel] : QList<std::pair<int, int>>{{1433, 372}, {1900, 399}, {2500, 480}}) {
        view.resize(width, 900);
        view.show();
        // Showing and resizing leave layout work to the event loop, so the widths are read after
        // it has run.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.rowWidth(), width);
        EXPECT_EQ(view.statusPanel()->width(), panel) << width;
    }
    // Back to the width at which the status panel takes 372 points, the number the sum after
    // hiding rests on.
    view.resize(1433, 900);
    QCoreApplication::processEvents();
    const int panels = view.localPanel()->width() + view.remotePanel()->width();
    // Motion is reduced in this environment, so the panel is gone after one turn of the event
    // loop; the fading is tested further down with motion switched on.
    app->setShowTransfers(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.statusPanel()->isVisible());
    EXPECT_EQ(view.localPanel()->width() + view.remotePanel()->width(), panels + 372 + 1)
        << "the panels take the width back, the hairline's too";
    app->setShowTransfers(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.statusPanel()->isVisible());
}

// A window at the smallest size a 1502 × 1001 screen at one and a half pixels a point leaves keeps
// the status panel and the notice that stands in for a missing rclone side by side: the notice's
// buttons take lines of their own rather than be squeezed, the sidebar gives up what the row lacks,
// and no part runs past the row. A wide window has the buttons on one line and the sidebar whole.
TEST(RootView, TheRowHoldsTheMissingRcloneNoticeBesideTheStatusPanelOnASmallScreen)
{
    FerrowTest::WindowEnv w(false);
    AppModel::SampleOptions options;
    options.withoutRclone = true;
    auto app = AppModel::sample(std::make_shared<MemoryStore>(), options);
    app->showUpdates(UpdateState::failed(UpdateFailure(UpdateFailure::Case::offline), app->now()), {});
    app->setShowTransfers(true);
    RootView view(w.env, *app, FerrowTest::quietParts());
    ASSERT_EQ(view.remotePanel()->form(), RemotePanel::Form::noRclone);
    // Found once and kept through both widths: the same three buttons must rearrange themselves as
    // the view is resized, without being built anew.
    const QList<CapsButton*> buttons = view.remotePanel()->missing()->findChildren<CapsButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // 1502 / 1.5 is about 1001 points in width and 1001 / 1.5 about 667 in height, the small
    // screen of the comment above. 2400 is the wide window for comparison.
    for (const int width : {1001, 2400}) {
        view.resize(width, 667);
        view.show();
        QCoreApplication::processEvents();
        const QRect panel = view.remotePanel()->rect();
        QSet<int> lines;
        for (const CapsButton* button : buttons) {
            const std::string name = button->objectName().toStdString();
            // A button narrower than its size hint would be squeezed and its words cut, so the
            // width has to match the hint exactly at both sizes.
            EXPECT_EQ(button->width(), button->sizeHint().width()) << width << " " << name;
            EXPECT_TRUE(
                panel.contains(QRect(button->mapTo(view.remotePanel(), QPoint(0, 0)), button->size())))
                << width << " " << name;
            // Each button adds the height of its middle in the view's coordinates. Buttons on one
            // line share that value and the set keeps it once, so its size is the number of lines:
            // 3 in the small window, 1 in the wide one.
            lines.insert(button->mapTo(&view, QPoint(0, button->height() / 2)).y());
        }
        EXPECT_EQ(lines.size(), width == 1001 ? 3 : 1) << width;
        const QWidget* slot = view.statusSlot();
        EXPECT_TRUE(slot->isVisible());
        EXPECT_LE(slot->mapTo(&view, QPoint(slot->width(), 0)).x(), width) << width;
        // The four parts of the row and the three hairlines between them, one point each, make up
        // the whole width: nothing overlaps and no gap is left.
        EXPECT_EQ(view.sidebar()->width() + view.localPanel()->width() + view.remotePanel()->width() +
                      slot->width() + 3,
                  width);
        if (width == 1001)
            EXPECT_LT(view.sidebar()->width(), 298) << "the notice and the local panel need more than 436";
        else
            EXPECT_EQ(view.sidebar()->width(), 298);
        // The sidebar may give up width for the notice, but not below its own minimum.
        EXPECT_GE(view.sidebar()->width(), view.sidebar()->minimumSizeHint().width()) << width;
        EXPECT_EQ(FerrowTest::childrenOutside(view), QStringList()) << width;
    }
}

// With motion the status panel comes in fading and sliding from 12 points to the right, and leaves
// fading where it stands, giving its width back to the browser panels once it is gone.
TEST(RootView, TheStatusPanelFadesInSlidingAndFadesOut)
{
    FerrowTest::WindowEnv w(false);
    // The fixture's environment reduces motion, so it is switched back on before the view is
    // built.
    w.env.reduceMotion = false;
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    QCoreApplication::processEvents();
    StatusSlot* slot = view.statusSlot();
    ASSERT_TRUE(slot);
    ASSERT_TRUE(slot->isVisible());
    EXPECT_FALSE(slot->moving()) << "the first state shows at once";
    const int panels = view.localPanel()->width() + view.remotePanel()->width();

    // The move begins within this call: the slot reports it at once, before the event loop has
    // run, and stays visible until the fade is over.
    app->setShowTransfers(false);
    EXPECT_TRUE(slot->moving());
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(view.statusPanel()->x(), 0) << "it leaves without sliding";
    // The animation runs in real time, so the test waits for its end with room to spare. The slot
    // is hidden once the move is over, not before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slot->moving(); }, 3000));
    EXPECT_FALSE(slot->isVisible());
    // The fade works through a graphics effect on the panel. It must be taken off at the end, or
    // the panel would go on being drawn through it.
    EXPECT_FALSE(view.statusPanel()->graphicsEffect());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.localPanel()->width() + view.remotePanel()->width(), panels + 372 + 1);

    app->setShowTransfers(true);
    EXPECT_TRUE(slot->isVisible());
    EXPECT_TRUE(slot->moving());
    // The first position is set within the call too, so the panel does not flash at its final
    // place before it starts to slide.
    EXPECT_EQ(view.statusPanel()->x(), StatusSlot::slideFrom);
    // Turned back halfway, it goes on from where it stands and ends hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.statusPanel()->x() < StatusSlot::slideFrom; }, 3000));
    // By now the panel has left its starting offset, so this turns it back in mid-move rather than
    // before it has begun. It stays visible, because it fades out from the state it had reached.
    app->setShowTransfers(false);
    EXPECT_TRUE(slot->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slot->moving(); }, 3000));
    EXPECT_FALSE(slot->isVisible());

    app->setShowTransfers(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slot->moving(); }, 3000));
    EXPECT_TRUE(slot->isVisible());
    // At rest the panel sits at the slot's corner and fills it: neither the slide nor the
    // broken-off move before it leaves an offset behind.
    EXPECT_EQ(view.statusPanel()->geometry(), QRect(QPoint(0, 0), slot->size()));
    EXPECT_FALSE(view.statusPanel()->graphicsEffect()) << "no effect is left over the panel's drawing";
}

// Upload tasks count in the top bar and the launcher entry by themselves: a scheduled one in the
// Status button and the countdown, a failed one as one problem; a job of an upload never counts
// beside its task, a plain job does.
TEST(RootView, UploadTasksCountOnceInTheTopBarAndTheLauncherEntry)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    const UploadSpec spec(std::nullopt, {LocalItem(u"/home/sample/Videos"_s, true)},
                          RemoteLocation(u"gdrive"_s, u"Projects"_s), UploadOptions::now());
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    // Due in five minutes by the model's own wall clock, the same one the sample is made with, so
    // it stays scheduled for the length of the test and gives the countdown something to count.
    later.fireDate = app->wallClock().now().addSecs(300);
    UploadTask::Sample broken;
    broken.state = UploadTask::State::failed(u"The remote refused the upload."_s);
    app->uploads().addSamples({UploadTask::sample(spec, later, app->wallClock()),
                               UploadTask::sample(spec, broken, app->wallClock())});
    JobPlan plan;
    plan.kind = JobPlan::Kind::download;
    plan.title = u"Stills"_s;
    plan.source = u"gdrive:Projects/Stills"_s;
    plan.destination = u"/home/sample/Videos"_s;
    // Copied before either plan has an id; both get their own below, so the queue holds two
    // separate jobs with the same words.
    JobPlan ofUpload = plan;
    plan.id = QUuid::createUuid();
    ofUpload.id = QUuid::createUuid();
    app->queue().add({plan});
    // The second argument marks the job as part of an upload, whose task is counted already. So
    // the scheduled task and the plain download make the 2 of the Status button, the failed task
    // is the one problem, and this job adds nothing.
    app->queue().add({ofUpload}, true);

    // Nothing reads the queue by hand here: the view has to notice the new tasks and jobs by
    // itself, which takes a moment.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.topBar()->statusButton()->look().title == u"Status 2"_s; }, 2000));
    EXPECT_EQ(view.topBar()->readouts()->problemsButton()->count(), 1);
    EXPECT_EQ(view.topBar()->readouts()->problemsButton()->tip()->text,
              u"Something did not work. Open Status to read why."_s)
        << "named as the button that opens the panel is";
    EXPECT_EQ(view.dock().shown().count, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.topBar()->readouts()->showsCountdown(); }, 2000));
    // Five minutes read as 0:05:00, a second later as 0:04:59. The check compares the beginning
    // alone, so it does not matter how long the waits above took.
    EXPECT_TRUE(view.topBar()->readouts()->countdownItem()->text().startsWith(u"Starts in 0:0"_s))
        << view.topBar()->readouts()->countdownItem()->text().toStdString();

    // This removes the failed task. The problem count falls to 0 and the launcher entry returns to
    // its empty state, so the 1 it showed was the problem, not the work still waiting.
    app->uploads().clearFinished();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.topBar()->readouts()->problemsButton()->count() == 0; }, 2000));
    EXPECT_EQ(view.dock().shown(), DockState());
}

// As the view goes, a panel's model waits for its last work by running the event loop, while the
// view's own parts are already gone: an upload pass that queues its jobs then must reach none of them.
// The local model's end is a point in that stretch that needs no timing.
TEST(RootView, AJobQueuedWhileThePanelsGoReachesNoPartOfTheGoneView)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    QTemporaryDir disk;
    // Held by pointer so that the test decides when the view goes, while the model and its queue
    // live on.
    auto view = std::make_unique<RootView>(w.env, *app, FerrowTest::quietParts());
    view->show();
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::download;
    plan.title = u"Stills"_s;
    plan.source = u"gdrive:Projects/Stills"_s;
    plan.destination = disk.path();
    bool queued = false;
    // The connection's context is the queue, which outlives the view. The lambda runs inside the
    // local model's destruction, when destroyed is emitted, and queues a job exactly then.
    QObject::connect(&view->local(), &QObject::destroyed, &app->queue(), [&] {
        app->queue().add({plan}, true);
        queued = true;
    });
    // The whole teardown happens within this call. A part of the view still connected to the queue
    // would be reached here, after its end.
    view.reset();
    EXPECT_TRUE(queued);
    // Locals go in reverse order, the temporary folder before the model, so the queued job is
    // stopped while its destination still exists.
    app->queue().stopAll();
}

// The same actions are triggered with first one panel active, then the other: each must act on the
// active panel's model and leave the other alone.
TEST(RootView, TheKeysActOnTheActivePanel)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"a/b"_s));
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    const RemoteLocation a(u":local"_s, dir.filePath(u"a"_s));
    const RemoteLocation b(u":local"_s, dir.filePath(u"a/b"_s));
    // Two places in a row give the local panel a history: from a/b, back leads to a and forward to
    // a/b again. Since a is also the parent of a/b, up ends there too.
    view.local().go(a);
    view.local().go(b);
    view.remote().loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s), {});

    const QList<std::pair<const char*, QList<QKeySequence>>> keys{
        {"back", {QKeySequence(Qt::ALT | Qt::Key_Left)}},
        {"forward", {QKeySequence(Qt::ALT | Qt::Key_Right)}},
        {"up", {QKeySequence(Qt::ALT | Qt::Key_Up)}},
        {"typePath", {QKeySequence(Qt::CTRL | Qt::Key_L)}},
        {"filter", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {"refresh", {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}},
        {"status", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}},
        {"newFolder", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
        {"delete", {QKeySequence(Qt::Key_Delete)}},
        {"download", {QKeySequence(Qt::CTRL | Qt::Key_D)}},
    };
    // The lists are compared whole and in order, so a missing, added or swapped shortcut fails.
    // Refresh is the one action here with two.
    for (const auto& [name, sequences] : keys) {
        QAction* action = view.action(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(action->shortcuts(), sequences) << name;
    }

    view.activate(Panel::local);
    view.action(u"back"_s)->trigger();
    EXPECT_EQ(view.local().location(), a);
    view.action(u"forward"_s)->trigger();
    EXPECT_EQ(view.local().location(), b);
    view.action(u"up"_s)->trigger();
    EXPECT_EQ(view.local().location(), a);
    view.action(u"typePath"_s)->trigger();
    EXPECT_TRUE(view.local().editingPath());
    EXPECT_FALSE(view.remote().editingPath());
    // The model does not focus the filter itself: it counts the requests, and a rise in the count
    // is the request. So the test compares with the number before and not with a fixed one.
    const int filterAsks = view.local().focusFilterRequest();
    view.action(u"filter"_s)->trigger();
    EXPECT_EQ(view.local().focusFilterRequest(), filterAsks + 1);

    view.activate(Panel::remote);
    view.action(u"typePath"_s)->trigger();
    EXPECT_TRUE(view.remote().editingPath());
    // Opening the path for typing leaves the panel where it is; the place would change once a path
    // is entered.
    EXPECT_EQ(view.remote().location(), RemoteLocation(u"gdrive"_s, u"Projects"_s));

    // The key and the button in the top bar switch the same setting: from on, the key turns it off
    // and the button on again.
    EXPECT_TRUE(app->showTransfers());
    view.action(u"status"_s)->trigger();
    EXPECT_FALSE(app->showTransfers());
    auto* status = view.topBar()->statusButton();
    status->click();
    EXPECT_TRUE(app->showTransfers());
}

// The same store and the same kind of model are used twice, once in an environment for pictures
// and once in a live one. What differs between the two comes from the environment alone.
TEST(RootView, PicturesStartNothingAndALiveLaunchRestoresThePlaces)
{
    FerrowTest::WindowEnv still(true);
    QTemporaryDir dir;
    // Seeds the folder in which the local panel was last open, the place a live launch has to
    // bring back.
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"lastMacPath"_s, dir.path()}});
    auto pictured = realModel(store, false);
    {
        RootView view(still.env, *pictured, FerrowTest::quietParts());
        view.show();
        // A short wait gives a launch started by mistake the time to show itself. The model still
        // in its starting phase and a panel without a place prove that none ran.
        QTest::qWait(50);
        EXPECT_EQ(pictured->phase(), AppModel::Phase::starting);
        EXPECT_FALSE(view.local().location());
    }

    FerrowTest::WindowEnv live(false);
    auto model = realModel(store, false);
    RootView view(live.env, *model, FerrowTest::quietParts());
    view.show();
    // The launch runs in the event loop, so the place is waited for. This computer's folder comes
    // back even though no rclone is found, as it does not depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.local().location().has_value(); }, 10000));
    EXPECT_EQ(model->phase(), AppModel::Phase::noRclone);
    EXPECT_EQ(view.local().location()->path, dir.path());
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::noRclone);
    // The form and the widget shown are checked apart: the notice has to be the panel's visible
    // content, not merely exist beside it.
    EXPECT_EQ(view.remotePanel()->shownContent(), view.remotePanel()->missing());
}

// The offer to install a portable copy for this user comes a few seconds after the panels are back in
// their places, never before.
TEST(RootView, TheInstallOfferFollowsThePlacesAfterThreeSeconds)
{
    FerrowTest::WindowEnv live(false);
    QTemporaryDir dir;
    // The portable copy lies in the Downloads folder of a home made up inside the temporary
    // directory, so the offer finds its conditions met without touching the user's real home.
    const QString running = dir.filePath(u"home/Downloads/Ferrow"_s);
    QDir().mkpath(running + u"/bin"_s);
    QFile info(running + u"/app-info.json"_s);
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"identifier":"halvane.ferrow","executable":"ferrow","version":"1.4"})");
    info.close();
    // A clock moved by hand makes the three seconds exact and costs no waiting.
    auto clock = std::make_shared<ManualClock>();
    QList<bool> placesBackWhenAsked;
    // Null until the view exists. The question below looks through this pointer at whether the
    // local panel has its place, and counts a question asked before that as false.
    RootView* shown = nullptr;
    InstallForUser::Parts parts;
    parts.running = running;
    parts.version = u"1.4"_s;
    parts.home = dir.filePath(u"home"_s);
    parts.downloads = dir.filePath(u"home/Downloads"_s);
    parts.files = AppRelocation::Files::onDisk([](const QString&) { return std::nullopt; });
    parts.clock = clock;
    // Records the state at the moment of asking and answers not now, so the test goes no further
    // into an installation.
    parts.ask = [&] {
        placesBackWhenAsked.append(shown && shown->local().location().has_value());
        return InstallForUser::Answer::notNow;
    };
    parts.tell = [](const QString&) {};
    parts.reveal = [](const QString&) {};
    parts.start = [](const QString&, const QStringList&) { return std::optional<qint64>(); };
    AppModel::Options options;
    options.candidates = {};
    // The parts are moved into the options and must not be used afterwards; the clock is still at
    // hand because the test keeps its own shared pointer.
    options.installForUser = std::move(parts);
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"lastMacPath"_s, dir.path()}});
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, std::move(options));
    RootView view(live.env, model, FerrowTest::quietParts());
    shown = &view;
    view.show();
    // The time may be moved only once the offer sleeps on the clock: the three seconds count from
    // then, so an earlier advance would be lost to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleepers() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.local().location().has_value(); }, 10000));
    // 2999 milliseconds are not enough and the one that follows makes 3000, which pins the delay
    // to the millisecond.
    clock->advance(std::chrono::milliseconds(2999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(placesBackWhenAsked.isEmpty());
    clock->advance(std::chrono::milliseconds(1));
    // One entry that is true means two things at once: the question came once, and the panels were
    // back in their places when it came.
    QTRY_COMPARE(placesBackWhenAsked, QList<bool>{true});
}

// A window closed while the model's launch still runs does not wait for it inside its own teardown,
// and opens no place into the view it is taking apart (a path bar rebuilt inside the dying window, or
// the event loop run there, once crashed it); the model's launch goes on and ends by itself.
TEST(RootView, AWindowClosedDuringTheLaunchOpensNoPlaceIntoIt)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    // Both panels have a last place in the store, so the launch would have something to open on
    // either side if it still reached the view.
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                            {u"lastRemote"_s, u"local"_s},
                                                            {u"lastPath"_s, config.dataFolder()},
                                                            {u"lastMacPath"_s, config.dataFolder()}});
    auto app = realModel(store);
    // Listening starts before the window exists, so no rclone call of the launch is missed.
    FerrowTest::JournalCapture journal;
    {
        QMainWindow window;
        // The window owns the view and destroys it at the end of this scope, right after showing
        // it, without the event loop having been run in between by the test.
        window.setCentralWidget(new RootView(w.env, *app, FerrowTest::quietParts(), &window));
        window.show();
    }
    // The phase proves the point of the test: the window is gone while the launch still runs. A
    // teardown that waited for the launch would have left it in a later phase.
    EXPECT_EQ(app->phase(), AppModel::Phase::starting);
    // The model outlives its window and finishes by itself, up to the two remotes of the test
    // configuration.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app->phase() == AppModel::Phase::ready && app->remotes().size() == 2; }, 20000));
    QTest::qWait(50);
    // lsjson is the rclone command that lists a folder. A place opened on the remote side would
    // have left such a call in the journal, so its absence shows that none was opened.
    for (const auto& event : journal.named(u"rclone.cmd"_s))
        EXPECT_FALSE(FerrowTest::fieldOf(event, u"args"_s).list().contains(u"lsjson"_s));
}

// The remote panel cannot open its last place before the list of remotes has arrived. Its arrival
// opens the place once; later changes of the list must not do so again.
TEST(RootView, TheRemoteListArrivingOpensTheLastRemoteOnce)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    auto store = std::make_shared<MemoryStore>(QVariantHash{
        {u"configPath"_s, config.configPath()}, {u"lastRemote"_s, u"mem"_s}, {u"lastPath"_s, u"inbox"_s}});
    auto model = realModel(store);
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.remote().location().has_value(); }, 20000));
    EXPECT_EQ(view.remote().location(), RemoteLocation(u"mem"_s, u"inbox"_s));
    // The title is waited for on its own, since it follows the place in a later step. Until then
    // the window carries the bare name of the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.window()->windowTitle() != u"Ferrow"_s; }, 5000));
    EXPECT_EQ(view.window()->windowTitle(), RemoteLocation(u"mem"_s, u"inbox"_s).shown());

    // A later change of the list leaves a panel that has a place where it is.
    view.remote().go(RemoteLocation(u"local"_s, config.dataFolder()));
    // The remote is added to the configuration behind the model's back, so the model learns of it
    // through the reload that follows.
    config.addRemote(u"extra"_s, u"memory"_s);
    // The reload is a coroutine. Handing it to the model's task holder keeps it running while the
    // test waits for its result.
    model->tasks().start(model->reloadRemotes(false, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->remotes().size() == 3; }, 20000));
    // The panel stands on the remote it was sent to. Had the reload restored the saved place
    // again, this would read mem.
    EXPECT_EQ(view.remote().location()->remote, u"local"_s);
}

// Two reasons for an empty panel, each with its own form: no rclone at all, shown at once by a
// sample model, and a list of remotes that could not be read, which takes a real launch to find
// out.
TEST(RootView, TheRemotePanelSaysWhyItShowsNoFolder)
{
    FerrowTest::WindowEnv w(false);
    {
        auto none = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRclone = true});
        RootView view(w.env, *none, FerrowTest::quietParts());
        EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::noRclone);
        auto* notice = view.remotePanel()->missing()->notice();
        EXPECT_EQ(notice->label()->text(), u"rclone was not found on this computer."_s);
        EXPECT_TRUE(view.remotePanel()->missing()->findChild<CapsButton*>(u"chooseRclone"_s));
        EXPECT_TRUE(view.remotePanel()->missing()->findChild<CapsButton*>(u"checkAgain"_s));
        EXPECT_EQ(view.remotePanel()->title()->shownText(), u"Cloud"_s);
    }
    // A configuration rclone cannot read (a folder in its place): the error with its way to try again.
    QTemporaryDir dir;
    // The configuration path points to a folder, which exists but cannot be read as a file, so
    // rclone runs and fails.
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, dir.path()}});
    auto model = realModel(store);
    RootView view(w.env, *model, FerrowTest::quietParts());
    // The launch begins when the view is shown. Before that there is no error to tell, and the
    // panel keeps its usual form.
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::folder) << "while starting, the folder panel";
    view.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.remotePanel()->form() == RemotePanel::Form::error; }, 20000));
    // The notice gives the model's own error word for word. The panel takes this form when the
    // model has an error, so the optional holds a value here.
    EXPECT_EQ(view.remotePanel()->errorNotice()->label()->text(), *model->remotesError());
    EXPECT_TRUE(view.remotePanel()->errorNotice()->findChild<CapsButton*>(u"tryAgain"_s));
}

// The launch is made to find nothing, then the notice is used as a way out: a cancelled pick, a
// good pick, and a second look.
TEST(RootView, ChooseRcloneUsesThePickedProgramAndCheckAgainLooksAgain)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}});
    auto model = realModel(store, false);
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase() == AppModel::Phase::noRclone; }, 10000));
    MissingRclone* missing = view.remotePanel()->missing();
    QString askedAt;
    // Stands in for the file dialog. It is given the folder to start in and answers with the
    // chosen file, or with nothing when the user cancels.
    missing->choose = [&](const QString& start) {
        askedAt = start;
        return std::optional<QUrl>();
    };
    missing->findChild<CapsButton*>(u"chooseRclone"_s)->click();
    EXPECT_EQ(askedAt, MissingRclone::pickerStart());
    EXPECT_EQ(model->phase(), AppModel::Phase::noRclone) << "a cancelled pick changes nothing";

    missing->choose = [](const QString&) {
        return std::optional<QUrl>(QUrl::fromLocalFile(FerrowTest::TempRcloneConfig::rcloneProgram()));
    };
    missing->findChild<CapsButton*>(u"chooseRclone"_s)->click();
    // The picked program takes the model from noRclone to ready while it runs, with no new model
    // or view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase() == AppModel::Phase::ready; }, 20000));
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::folder);
    // The notice is no longer shown, yet the panel still keeps it, so the pointer taken earlier
    // can be used to look again. That must not lose the program just chosen.
    missing->checkAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->remotes().size() == 2; }, 20000));
}

// Comparing needs a folder on both sides. The button stays off with this computer's folder alone
// and comes on once a remote is open too.
TEST(RootView, CompareOpensItsSheetOverTheRemotePanel)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.show();
    view.local().loadSample(RemoteLocation(u":local"_s, dir.path()), {});
    CapsButton* compare = view.topBar()->tools()->compareButton();
    ASSERT_TRUE(compare);
    EXPECT_FALSE(compare->isOn()) << "no remote open";
    view.remote().loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s), {});
    // Asked for again, so the check does not rest on the first button still being the one on show.
    compare = view.topBar()->tools()->compareButton();
    ASSERT_TRUE(compare->isOn());
    compare->click();
    ASSERT_TRUE(view.remote().sheet());
    EXPECT_TRUE(view.remote().sheet()->is<BrowserSheet::Compare>());
    ASSERT_TRUE(view.remoteSheets().open());
    // The link between frame and model runs both ways: the model's sheet opened the frame, and
    // closing the frame clears the model's sheet.
    view.remoteSheets().open()->reject();
    EXPECT_FALSE(view.remote().sheet());
}

// The road of a new folder, a rename and a move to the Trash on this computer's panel, from the keys
// and the tools through the sheets to the disk.
TEST(RootView, FolderOperationsGoFromTheKeysThroughTheSheetsToTheDisk)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    QTemporaryDir data;
    // The Trash of a Linux desktop lies under XDG_DATA_HOME. Pointing it at a temporary folder
    // keeps the test out of the user's own Trash and lets it look inside.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    view.local().go(RemoteLocation(u":local"_s, dir.path()));
    // The keys below act on a loaded folder, so the first listing has to be over before they are
    // used.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.local().phase().kind == BrowserModel::Phase::Kind::loaded; }, 10000));
    view.activate(Panel::local);

    view.action(u"newFolder"_s)->trigger();
    SheetFrame* sheet = view.localSheets().open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), u"New folder"_s);
    // The spaces around the name are typed on purpose: the folder on the disk has to be called
    // Renders without them. The sheet passes on what was typed, so the trimming happens behind it.
    sheet->findChild<BrandField*>(u"nameField"_s)->setText(u"  Renders  "_s);
    sheet->findChild<CapsButton*>(u"submit"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(dir.filePath(u"Renders"_s)).exists(); }, 10000));
    // The folder exists on the disk before the list knows of it; the row is awaited as well
    // because the next step chooses it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.local().rows().size() == 1; }, 10000));
    EXPECT_FALSE(view.local().sheet());

    // A copy, because the list is read again after each operation and its rows are replaced.
    const RemoteEntry renders = view.local().rows().front();
    view.local().choose({renders.id});
    // The menu is built for what is chosen at that moment, so the row is chosen first. Built
    // earlier, Rename would belong to a panel with nothing chosen.
    QMenu* menu = view.topBar()->tools()->buildMenu();
    QAction* rename = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == u"Rename…"_s)
            rename = action;
    ASSERT_TRUE(rename);
    ASSERT_TRUE(rename->isEnabled());
    rename->trigger();
    sheet = view.localSheets().open();
    ASSERT_TRUE(sheet);
    sheet->findChild<BrandField*>(u"nameField"_s)->setText(u"Stills"_s);
    // Return goes to the widget that really takes the keys: the field passes its focus on to an
    // inner one when it has a focus proxy. Without one the key goes to the sheet. Either way it
    // submits the new name.
    QTest::keyClick(sheet->findChild<BrandField*>(u"nameField"_s)->focusProxy()
                        ? sheet->findChild<BrandField*>(u"nameField"_s)->focusProxy()
                        : sheet,
                    Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(dir.filePath(u"Stills"_s)).exists(); }, 10000));

    // The list may still hold the old row after the folder has been renamed on the disk. Waiting
    // for the name makes sure the id chosen next is the new row's; the size is checked first, so
    // front() is not called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.local().rows().size() == 1 && view.local().rows().front().name() == u"Stills"_s; },
        10000));
    view.local().choose({view.local().rows().front().id});
    view.action(u"delete"_s)->trigger();
    sheet = view.localSheets().open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Move this folder to the Trash?"_s);
    sheet->findChild<CapsButton*>(u"confirm"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(dir.filePath(u"Stills"_s)).exists(); }, 10000));
    // The folder was moved and not deleted: it lies under its own name in files, where the
    // desktop's Trash keeps its contents.
    EXPECT_TRUE(QDir(data.filePath(u"Trash/files/Stills"_s)).exists());
    qunsetenv("XDG_DATA_HOME");
}

// A sheet put away gives the keyboard back to the list it was over, answered or not.
TEST(RootView, TheListHasTheFocusAgainAfterASheet)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    FerrowTest::fillPanels(view);
    view.show();
    // A widget has the focus only while its window is active, so without this step every check of
    // hasFocus below would fail.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* list = qobject_cast<FileListView*>(view.remotePanel()->folder()->fileList());
    ASSERT_TRUE(list && list->table());
    // The list is the widget that had the focus in this panel before any sheet, and to it the keys
    // must return.
    list->takeFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->table()->hasFocus(); }));

    // Three ways for a sheet to end: its button, Escape, and the model taking it back with no
    // answer from the user. The plus signs turn the lambdas into plain function pointers, so that
    // they share one type and fit in one list.
    const auto ended = {
        +[](SheetFrame& sheet, BrowserModel&) { sheet.findChild<CapsButton*>(u"ok"_s)->click(); },
        +[](SheetFrame& sheet, BrowserModel&) { QTest::keyClick(&sheet, Qt::Key_Escape); },
        +[](SheetFrame&, BrowserModel& model) { model.setSheet(std::nullopt); },
    };
    // The sheet is asked for from elsewhere in the window (here the foot's filter field has the keys).
    QLineEdit* filter = view.remotePanel()->folder()->foot()->filter()->findChild<QLineEdit*>();
    ASSERT_TRUE(filter);
    int round = 0;
    for (const auto end : ended) {
        SCOPED_TRACE(round++);
        // Each round starts with the focus away from the list. Otherwise the list could still have
        // it from the round before, and the check at the end would prove nothing.
        filter->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return filter->hasFocus(); }));
        view.remote().setSheet(BrowserSheet::message(u"Something to read."_s));
        SheetFrame* sheet = view.remoteSheets().open();
        ASSERT_TRUE(sheet);
        end(*sheet, view.remote());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.remoteSheets().open(); }));
        // The sheet was a window of its own, so the view is made the active one again before the
        // focus is looked at.
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->table()->hasFocus(); }));
    }
}

// The More menu's items carry their symbols, and its size switch acts on both panels, as the lists'
// menus and the menu bar do.
TEST(RootView, TheMoreMenuHasItsSymbolsAndSizesBothPanels)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    // Switched on before the view exists, so the menu shows its item checked and triggering it
    // switches the sizes off.
    app->settings().setCalculateAllSizes(true);
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    FerrowTest::fillPanels(view);
    view.show();
    // What the menu offers depends on the active panel, so it is built once for the remote and
    // once for this computer, and both versions are looked through.
    for (BrowserModel* panel : {&view.remote(), &view.local()}) {
        view.activate(panel == &view.remote() ? Panel::remote : Panel::local);
        QMenu* menu = view.topBar()->tools()->buildMenu();
        QStringList bare;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && action->icon().isNull())
                bare.append(action->text());
        EXPECT_EQ(bare, QStringList()) << "items without a symbol";
    }
    // One size in each panel. Both are needed: an empty map in the second panel would otherwise
    // not show that the switch had cleared it.
    view.remote().loadSampleSizes({{view.remote().rows().front().id, 5'000}});
    view.local().loadSampleSizes({{view.local().rows().front().id, 7'000}});
    view.activate(Panel::remote);
    QMenu* menu = view.topBar()->tools()->buildMenu();
    QAction* sizes = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == u"Calculate All Sizes"_s)
            sizes = action;
    ASSERT_TRUE(sizes);
    EXPECT_TRUE(sizes->isChecked());
    // Triggered with the remote panel active; the setting it changes is shared, so both panels
    // drop their sizes and not the active one alone.
    sizes->trigger();
    EXPECT_FALSE(app->settings().calculateAllSizes());
    EXPECT_TRUE(view.remote().folderSizes().isEmpty());
    EXPECT_TRUE(view.local().folderSizes().isEmpty()) << "the other panel stops showing sizes too";
}

// On a 1280 x 800 window with the status panel open, sheets open between the sidebar and the status
// panel, below the panels' heads; one wider than that room covers the status panel's rows, never its
// head or the sidebar.
TEST(RootView, SheetsOpenInTheRoomBetweenTheSidebarAndTheStatusPanel)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    app->setShowTransfers(true);
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1280, 770);
    FerrowTest::fillPanels(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The room for sheets ends where the status panel begins, and that edge moves while the panel
    // slides in. The test waits until it is at rest before measuring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.statusSlot()->moving() && view.statusSlot()->shown(); }));
    const QRect area = view.sheetArea();
    // The sheet area is in screen coordinates, as a sheet is a window of its own, so the
    // neighbours are mapped to the screen too before they are compared.
    const QRect sidebar(view.sidebar()->mapToGlobal(QPoint(0, 0)), view.sidebar()->size());
    const QRect status(view.statusSlot()->mapToGlobal(QPoint(0, 0)), view.statusSlot()->size());
    // QRect::right() is the last column inside the rectangle, one less than left plus width, so
    // touching edges differ by one.
    EXPECT_EQ(area.left(), sidebar.right() + 1);
    EXPECT_EQ(area.right() + 1, status.left());
    view.remote().setSheet(BrowserSheet::message(u"There is no remote by that name."_s));
    SheetFrame* sheet = view.remoteSheets().open();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QRect at = sheet->frameGeometry();
    EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    // Halving odd widths and the window's frame may move the middle by a point or so, hence the
    // small tolerance.
    EXPECT_LE(std::abs(at.center().x() - area.center().x()), 2) << "centred in the room";
    sheet->findChild<CapsButton*>(u"ok"_s)->click();

    // The rules alone: centred in the room, at its left edge when wider, never out of the window.
    const QRect window(0, 0, 1280, 800);
    const QRect room(298, 120, 610, 680);
    // The room spans 298 to 908 and 120 to 800. A sheet of 440 × 200 leaves (610 - 440) / 2 = 85
    // and (680 - 200) / 2 = 240 at its sides. One of 720 is wider than 610 and starts at the left
    // edge, with (680 - 500) / 2 = 90 above it. One larger than the window goes to its corner, and
    // one exactly as large as the room fills it.
    const struct {
        QSize sheet;
        QPoint expected;
    } rows[] = {
        {{440, 200}, {298 + 85, 120 + 240}},
        {{720, 500}, {298, 120 + 90}},
        {{1400, 900}, {0, 0}},
        {{610, 680}, {298, 120}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SheetPlace::topLeft(row.sheet, window, room), row.expected) << row.sheet.width();
}

// The share sheet of an upload goes where the window's other sheets go, through the root model's own
// status links; a build without the link service says so on Create link.
TEST(RootView, TheShareSheetOpensInTheSameRoomThroughTheRootModelsLinks)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    app->setShowTransfers(true);
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1280, 770);
    FerrowTest::fillPanels(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.statusSlot()->moving() && view.statusSlot()->shown(); }));
    const UploadSpec spec(u"Shoot"_s, {LocalItem(u"/home/sample/Videos"_s, true)},
                          RemoteLocation(u"gdrive"_s, u"Projects"_s), UploadOptions::now());
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    // Due in five minutes, so the task remains scheduled while the test runs and keeps its row.
    later.fireDate = app->wallClock().now().addSecs(300);
    app->uploads().addSamples({UploadTask::sample(spec, later, app->wallClock())});
    auto* panel = qobject_cast<StatusPanel*>(view.statusPanel());
    ASSERT_NE(panel, nullptr);
    // The panel would pick up the new task by itself after a while; refreshing it now makes the
    // row available at once.
    panel->refreshNow();
    ASSERT_EQ(panel->taskRows().size(), 1);
    TaskRow* row = panel->taskRows().first();
    RowAction* share = nullptr;
    // The row's buttons depend on the state of its task, so the one wanted is found by its title
    // and not by its position.
    for (RowAction* button : row->buttons())
        if (button->look().title == u"Share status"_s)
            share = button;
    ASSERT_NE(share, nullptr);
    share->click();
    // This sheet belongs to the task's row and not to a browser panel's model, so it is asked for
    // from the row; the root view still decides where it stands.
    SheetFrame* sheet = row->shareSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const QRect area = view.sheetArea();
    const QRect at = sheet->frameGeometry();
    EXPECT_TRUE(area.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    auto* content = sheet->findChild<ShareStatusSheet*>();
    ASSERT_NE(content, nullptr);
    // Without the link service the button is off, and its tip is what tells the user why.
    EXPECT_FALSE(content->createButton()->isOn());
    ASSERT_TRUE(content->createButton()->tip());
    EXPECT_EQ(content->createButton()->tip()->text, u"Status links are not available in this build."_s);
    content->doneButton()->click();
    // Closing through the sheet's own button makes the row forget it, so the row can open another
    // later.
    EXPECT_EQ(row->shareSheet(), nullptr);
}

// One SheetHost with recorded commands, taken through the kinds of sheet in turn. The steps build
// on one another: the record of calls grows from step to step, and its length and last entry are
// checked along the way.
TEST(Sheets, EachPanelShowsItsSheetAndClearsItWhenClosed)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    QWidget window;
    window.resize(800, 600);
    BrowserModel remote(*app, BrowserModel::Side::remote);
    remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects"_s), {});
    QStringList calls;
    SheetCommands commands;
    // The recording commands for a new folder and a rename leave the sheet open, while the one for
    // deletion clears it. So a sheet gone after its button was clicked was closed by the command
    // in that case alone.
    commands.createFolder = [&](BrowserModel&, const QString& name) { calls.append(u"create:"_s + name); };
    commands.rename = [&](BrowserModel&, const RemoteEntry& entry, const QString& name) {
        calls.append(u"rename:"_s + entry.name() + u'>' + name);
    };
    commands.confirmDelete = [&](BrowserModel& model, const QList<RemoteEntry>& entries) {
        calls.append(u"delete:"_s + QString::number(entries.size()));
        model.setSheet(std::nullopt);
    };
    // Captured by reference: changing it further down changes what the command answers, and both
    // outcomes are tried with one host.
    bool terminalOpens = false;
    commands.configureInTerminal = [&] {
        calls.append(u"terminal"_s);
        return terminalOpens;
    };
    SheetHost host(w.env, remote, commands, &window);
    window.show();

    // A message: its text is the title, OK closes it.
    remote.setSheet(BrowserSheet::message(u"There is no remote by that name."_s));
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.open()->titleLabel()->text(), u"There is no remote by that name."_s);
    host.open()->findChild<CapsButton*>(u"ok"_s)->click();
    EXPECT_FALSE(remote.sheet());
    EXPECT_FALSE(host.open());

    // A long message shows whole, with its remedy at the end.
    const QString noRoom =
        u"Not enough space on sample-pc: this download needs 5.2 GB with the downloads already going, and it "
        "has 1.1 GB free (2 GB are kept free on it). Free up space, or download to another disk."_s;
    remote.setSheet(BrowserSheet::message(noRoom));
    ASSERT_TRUE(host.open());
    // A message grows with its text. The picture is the way to see that no line was cut, since the
    // label would return the full text either way.
    const FerrowTest::Picture whole = FerrowTest::picture(*host.open(), u"no-room"_s);
    EXPECT_EQ(whole.cutTexts(), QStringList());
    EXPECT_EQ(FerrowTest::faults(whole, *host.open()), QStringList());
    host.open()->findChild<CapsButton*>(u"ok"_s)->click();

    // A new folder's name goes to the model exactly as typed.
    remote.setSheet(BrowserSheet(BrowserSheet::NewFolder{}));
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.open()->titleLabel()->text(), u"New folder"_s);
    host.open()->findChild<BrandField*>(u"nameField"_s)->setText(u"  Renders  "_s);
    host.open()->findChild<CapsButton*>(u"submit"_s)->click();
    // The spaces are still there: the sheet does not tidy the name, it leaves that to the command
    // it calls.
    EXPECT_EQ(calls, QStringList{u"create:  Renders  "_s});

    // A rename starts from the entry's name; the model replacing the sheet replaces what is open.
    const auto cut = FerrowTest::entry(u"gdrive"_s, u"Projects/cut.mov"_s, false, 3);
    // The sheet is given the whole entry, path included, but its field starts with the bare name:
    // cut.mov out of Projects/cut.mov.
    remote.setSheet(BrowserSheet(BrowserSheet::Rename{cut}));
    SheetFrame* renameSheet = host.open();
    ASSERT_TRUE(renameSheet);
    EXPECT_EQ(renameSheet->findChild<BrandField*>(u"nameField"_s)->text(), u"cut.mov"_s);
    remote.setSheet(BrowserSheet::failure(u"Could not rename"_s, u"The remote said no."_s));
    ASSERT_TRUE(host.open());
    EXPECT_NE(host.open(), renameSheet);
    EXPECT_EQ(host.open()->titleLabel()->text(), u"Could not rename"_s);
    host.open()->findChild<CapsButton*>(u"ok"_s)->click();
    EXPECT_FALSE(remote.sheet());

    // Return never confirms a deletion; Escape cancels it; only the button deletes.
    const auto folder = FerrowTest::entry(u"gdrive"_s, u"Projects/Renders"_s, true);
    remote.setSheet(BrowserSheet(BrowserSheet::Delete{{folder}}));
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.open()->titleLabel()->text(), u"Delete this folder?"_s);
    EXPECT_EQ(host.open()->findChild<BrandLabel*>(u"deleteName"_s)->look().font.bold(), true);
    // The record still has one entry, the new folder from above, so Return reached no deletion,
    // and the sheet stayed open for the user to answer.
    QTest::keyClick(host.open(), Qt::Key_Return);
    EXPECT_TRUE(remote.sheet());
    EXPECT_EQ(calls.size(), 1);
    QTest::keyClick(host.open(), Qt::Key_Escape);
    EXPECT_FALSE(remote.sheet());
    remote.setSheet(BrowserSheet(BrowserSheet::Delete{{folder, cut}}));
    // Two entries are passed this time, and the number in the record shows that the command gets
    // the full list.
    host.open()->findChild<CapsButton*>(u"confirm"_s)->click();
    EXPECT_EQ(calls.back(), u"delete:2"_s);
    EXPECT_FALSE(remote.sheet());

    // A sheet of a view still to come does not leave the panel waiting.
    remote.setSheet(BrowserSheet(BrowserSheet::Accounts{}));
    EXPECT_FALSE(remote.sheet());
    EXPECT_FALSE(host.open());

    // Adding a remote names the way that works: rclone's own questions in a terminal.
    remote.setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.open()->titleLabel()->text(), u"Add a remote in a terminal"_s);
    // The way to add a remote is told in the sheet itself, so it can be read whether or not the
    // button for a terminal is used.
    EXPECT_TRUE(host.open()->findChild<QLabel*>(u"failureDetail"_s)->text().contains(u"rclone config"_s));
    host.open()->findChild<CapsButton*>(u"ok"_s)->click();
    EXPECT_FALSE(remote.sheet());
    EXPECT_NE(calls.back(), u"terminal"_s) << "OK only closes the sheet";
    remote.setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    host.open()->findChild<CapsButton*>(u"openTerminal"_s)->click();
    EXPECT_EQ(calls.back(), u"terminal"_s);
    // Without a terminal the message still names what to type.
    const QString command = AddRemoteWords::command(app->settings().configPath());
    EXPECT_TRUE(command.startsWith(u"rclone config"_s));
    // The command was called and answered false, so the host puts a message in place of the sheet.
    // It names the command with the configuration file in use, so typing it changes the remotes
    // this program reads.
    EXPECT_EQ(remote.sheet(), BrowserSheet::message(Terminal::noTerminalSentence(command)));
    EXPECT_TRUE(
        remote.sheet()->as<BrowserSheet::Message>()->text.contains(u"\u201C"_s + command + u"\u201D"_s));
    // From here on the command reports success, and the sheet simply closes with no message after
    // it.
    terminalOpens = true;
    remote.setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    host.open()->findChild<CapsButton*>(u"openTerminal"_s)->click();
    EXPECT_FALSE(remote.sheet());
}

namespace {

// Names a widget for the lists that a failed test prints, as name (class). It takes the object
// name, or the accessible name when there is none or when it begins with qt_, as the names Qt
// gives its inner widgets do. A null widget reads as none.
QString focusName(const QWidget* widget)
{
    if (!widget)
        return u"none"_s;
    QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(u"qt_"_s))
        name = widget->accessibleName();
    return name + u" ("_s + QString::fromLatin1(widget->metaObject()->className()) + u')';
}

// Where in the window a widget stands: the sidebar, a panel or the status panel, else the top bar.
QString regionOf(const RootView& view, const QWidget* widget)
{
    // The questions go from the narrow to the wide: within a panel the path bar and the foot are
    // tried first, and what is left counts as the list. Asking for the panel alone would lose the
    // difference.
    if (view.sidebar()->isAncestorOf(widget))
        return u"sidebar"_s;
    if (view.localPanel()->isAncestorOf(widget)) {
        const FolderPanel* folder = view.localPanel()->folder();
        if (folder->pathBar()->isAncestorOf(widget))
            return u"local path"_s;
        if (folder->foot()->isAncestorOf(widget))
            return u"local filter"_s;
        return u"local list"_s;
    }
    if (view.remotePanel()->isAncestorOf(widget)) {
        const FolderPanel* folder = view.remotePanel()->folder();
        if (folder->pathBar()->isAncestorOf(widget))
            return u"remote path"_s;
        if (folder->foot()->isAncestorOf(widget))
            return u"remote filter"_s;
        // isAncestorOf is false for the widget itself, so the list is also compared directly. What
        // matches neither stays remote panel, since this panel can show notices in place of a
        // folder.
        if (folder->fileList()->isAncestorOf(widget) || folder->fileList() == widget)
            return u"remote list"_s;
        return u"remote panel"_s;
    }
    // The view may have no status panel, so the pointer is checked before it is asked.
    if (view.statusPanel() && view.statusPanel()->isAncestorOf(widget))
        return u"status"_s;
    if (view.topBar()->isAncestorOf(widget))
        return u"top bar"_s;
    return u"elsewhere"_s;
}

} // namespace

// The keys reach every control of the window: Tab walks them in reading order (the top bar, the
// sidebar, each panel's path bar, list and filter, the status panel's buttons) and round again,
// Shift+Tab walks back the same way, and each shows a mark while it holds the focus; the arrows move
// through the sidebar's rows.
TEST(RootView, TabWalksEveryControlInReadingOrderEachWithItsMark)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    app->setShowTransfers(true);
    QMainWindow window;
    // The window owns the view through setCentralWidget. The model is declared before the window
    // and so outlives both.
    auto* view = new RootView(w.env, *app, FerrowTest::quietParts(), &window);
    window.setCentralWidget(view);
    FerrowTest::fillPanels(*view);
    const UploadSpec spec(std::nullopt, {LocalItem(u"/home/sample/Videos"_s, true)},
                          RemoteLocation(u"gdrive"_s, u"Projects"_s), UploadOptions::now());
    UploadTask::Sample later;
    later.state = UploadTask::State::scheduled();
    // Fifty minutes ahead, far beyond the length of the test, so the task does not fire and change
    // the panel's buttons during the walk.
    later.fireDate = app->wallClock().now().addSecs(3000);
    app->uploads().addSamples({UploadTask::sample(spec, later, app->wallClock())});
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::download;
    plan.title = u"Stills"_s;
    plan.source = u"gdrive:Projects/Stills"_s;
    plan.destination = u"/home/sample/Videos"_s;
    app->queue().add({plan});
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    // The keys and the focus work in an active window alone, so nothing below makes sense before
    // this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* panel = qobject_cast<StatusPanel*>(view->statusPanel());
    ASSERT_TRUE(panel);
    panel->refreshNow();
    QCoreApplication::processEvents();

    // The walk starts and ends at this list. Any control would do, as Tab goes round; starting
    // here makes the local filter the first stop in the order checked below.
    auto* first = view->localPanel()->folder()->fileList()->findChild<FinderTable*>();
    ASSERT_TRUE(first);
    first->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QStringList forth;
    QStringList regions;
    QList<QWidget*> walked;
    // The limit ends the walk when Tab goes round without coming back to the start. The assertion
    // after the loop then fails and prints the way taken.
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_TRUE(now) << "Tab left no control with the focus";
        if (now == first)
            break;
        const QString region = regionOf(*view, now);
        forth.append(region + u": "_s + focusName(now));
        walked.append(now);
        // A region is noted when it differs from the last one, so several stops in a path bar
        // count once. One that is left and entered again appears twice, and the comparison below
        // would show it.
        if (regions.isEmpty() || regions.last() != region)
            regions.append(region);
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "round again: " << forth.join(u", "_s).toStdString();
    // A control that cannot act (Download with nothing chosen, Forward with nowhere to go) is passed
    // over: the keys would land on it and do nothing.
    QStringList off;
    for (QWidget* control : walked)
        if (const auto* brand = qobject_cast<const BrandControl*>(control); brand && !brand->isOn())
            off.append(regionOf(*view, control) + u": "_s + focusName(control));
    EXPECT_EQ(off, QStringList());
    QStringList dim;
    // The check above would also pass in a window where every control can act. This one makes sure
    // that some visible controls are off and were really passed over.
    for (const BrandControl* control : window.findChildren<BrandControl*>())
        if (control->isVisibleTo(&window) && !control->isOn())
            dim.append(focusName(control));
    EXPECT_FALSE(dim.isEmpty()) << "the window shows controls that cannot act";
    // The beginnings are compared, so the class in brackets may differ. The one for the remote
    // list gives no name and takes any control there; Stop with its bracket cannot be mistaken for
    // Stop all.
    for (const QString& control :
         {u"top bar: upload"_s, u"sidebar: sidebarList"_s, u"local path: Enclosing folder"_s,
          u"local filter: Filter"_s, u"remote path: Refresh"_s, u"remote list: "_s,
          u"remote filter: Filter"_s, u"status: Stop all"_s, u"status: Stop ("_s})
        EXPECT_TRUE(std::ranges::any_of(forth, [&](const QString& seen) { return seen.startsWith(control); }))
            << control.toStdString() << " in " << forth.join(u", "_s).toStdString();
    // From the list of this computer on: its filter, then the remote panel, the status panel, and round
    // from the top bar through the sidebar to this computer's path bar.
    EXPECT_EQ(regions, (QStringList{u"local filter"_s, u"remote path"_s, u"remote list"_s, u"remote filter"_s,
                                    u"status"_s, u"top bar"_s, u"sidebar"_s, u"local path"_s}))
        << forth.join(u", "_s).toStdString();

    // Shift+Tab walks the same controls backwards.
    QList<QWidget*> back;
    for (qsizetype i = 0; i < walked.size(); ++i) {
        // Qt delivers Shift+Tab as the key Backtab with the shift modifier. The walk back meets
        // the controls in reverse, and prepending restores the order: visited as C, B, A, they are
        // kept as A, B, C.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.prepend(QApplication::focusWidget());
    }
    EXPECT_EQ(back, walked);

    // Each control shows that it holds the focus: it draws otherwise than without it.
    QStringList unmarked;
    for (QWidget* control : walked) {
        // The focus is given with the reason Tab would give, as a control may draw its mark for
        // the keys alone and not for a click.
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage focused = control->grab().toImage();
        // The focus goes to the starting list, which is not among the walked controls, so each of
        // them is grabbed once with and once without it. Two equal pictures mean that no mark was
        // drawn.
        first->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (control->grab().toImage() == focused)
            unmarked.append(focusName(control));
    }
    EXPECT_EQ(unmarked, QStringList());

    // The arrows move through the sidebar's rows.
    SidebarList* sidebar = view->sidebar()->list();
    ASSERT_TRUE(walked.contains(sidebar));
    sidebar->setFocus(Qt::TabFocusReason);
    const QModelIndex before = sidebar->currentIndex();
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_NE(sidebar->currentIndex(), before);
    // The arrow has to move the row and leave the focus in the sidebar; otherwise a second press
    // would act elsewhere.
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
    // The picture is taken for its own sake, to be looked at; no check here reads it.
    const FerrowTest::Picture drawn = FerrowTest::picture(window, u"focus-sidebar-1280x800"_s);
    Q_UNUSED(drawn);
}

// Without a file manager on the bus or xdg-open, Make Diagnostic Report and Show Log in File Manager
// still make their files, and the message says where: the full path, selectable, with Copy.
TEST(RootView, AReportOrLogThatCannotBeShownSaysWhereItIs)
{
    FerrowTest::JournalCapture journal;
    FerrowTest::WindowEnv w(false);
    QTemporaryDir nowhere;
    AppModel::Options options;
    // Both ways to show a file lead nowhere: a bus connection under a name that was never
    // connected is not connected, and the program path lies in an empty folder.
    options.desktop =
        std::make_shared<SystemDesktop>(QDBusConnection(u"no bus"_s), nowhere.filePath(u"xdg-open"_s));
    AppModel app(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
    QMainWindow window;
    auto* view = new RootView(w.env, app, FerrowTest::quietParts(), &window);
    window.setCentralWidget(view);
    window.resize(1280, 800);
    window.show();
    // Both this folder and the file below are made canonical, since a link anywhere in the path
    // would make equal places look different. The slash added in the comparison keeps a neighbour
    // whose name merely starts the same from passing.
    const QString folder = QDir(view->commands().diagnostics().folder()).canonicalPath();

    for (const QString& command : {u"makeReport"_s, u"showLog"_s}) {
        SCOPED_TRACE(command.toStdString());
        // Cleared first, so that the wait below ends with the message of this command and not with
        // a sheet left from the one before.
        view->remote().setSheet(std::nullopt);
        view->commands().action(command)->trigger();
        // The file is made before the message appears, and that can take some time, so the sheet
        // is waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->remote().sheet().has_value(); }, 10000));
        const auto* message = view->remote().sheet()->as<BrowserSheet::Message>();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text, SystemDesktop::noFileManagerSentence());
        ASSERT_FALSE(message->path.isEmpty()) << "the message says where";
        EXPECT_TRUE(QFileInfo::exists(message->path)) << message->path.toStdString();
        EXPECT_TRUE(QFileInfo(message->path).canonicalFilePath().startsWith(folder + u'/'))
            << message->path.toStdString();
        if (command == u"showLog") {
            EXPECT_EQ(QFileInfo(message->path).fileName(), u"ferrow.log"_s);
        }

        SheetFrame* sheet = view->remoteSheets().open();
        ASSERT_TRUE(sheet);
        auto* path = sheet->findChild<QLabel*>(u"path"_s);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->text(), message->path);
        EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* copy = sheet->findChild<CapsButton*>(u"copyPath"_s);
        ASSERT_TRUE(copy);
        // Emptied before the click, so the text found afterwards can only have come from this
        // round's Copy.
        QGuiApplication::clipboard()->clear();
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), message->path);
        EXPECT_TRUE(view->remote().sheet()) << "Copy leaves the message open";
        if (command == u"makeReport") {
            // One picture is enough here: the full path is long, and it has to stand whole beside
            // the sentence.
            const FerrowTest::Picture drawn = FerrowTest::picture(*sheet, u"report-path"_s);
            EXPECT_EQ(drawn.cutTexts(), QStringList());
            EXPECT_EQ(FerrowTest::faults(drawn, *sheet), QStringList());
        }
        sheet->findChild<CapsButton*>(u"ok"_s)->click();
        EXPECT_FALSE(view->remote().sheet());
    }
}

// Goes through the widgets that a user can act on and asks each for the name a screen reader would
// speak. The missing ones are gathered, so a failure lists them together.
TEST(RootView, EveryControlHasANameForAssistiveTechnology)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1433, 900);
    FerrowTest::fillPanels(view);
    // The jobs are read by hand, because no event loop runs here to bring the readouts up to date.
    view.readQueue();
    QStringList nameless;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        const bool control = qobject_cast<BrandControl*>(widget) || qobject_cast<BrandField*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget);
        // What no one can reach (a native header the list draws itself in place of) needs no name.
        if (!control || !widget->isVisibleTo(&view))
            continue;
        // The name is taken from the accessibility interface and not from the widget's property,
        // since the interface is what assistive technology asks and may form the name by itself.
        // Spaces alone count as no name.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            nameless.append(widget->objectName() + u" ("_s +
                            QString::fromLatin1(widget->metaObject()->className()) + u')');
    }
    EXPECT_EQ(nameless, QStringList());
}

// The setup sheet opens from every place that offers it: the footer's Add Remote, the empty remote
// panel's Add remote, and the remote menu's Rename, Edit and Remove.
TEST(RootView, TheSetupSheetOpensFromTheFooterTheEmptyPanelAndTheRemoteMenu)
{
    FerrowTest::WindowEnv w(false);
    // Gives null both when no sheet is open and when the open one is of another kind, so a single
    // check covers the two.
    const auto setup = [](RootView& view) -> RemoteSetupSheet* {
        SheetFrame* open = view.remoteSheets().open();
        return open ? open->findChild<RemoteSetupSheet*>() : nullptr;
    };
    {
        auto app = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRemotes = true});
        RootView view(w.env, *app, FerrowTest::quietParts());
        view.show();
        CapsButton* add = nullptr;
        // The button appears once the panel has settled on its empty form, so the search is
        // repeated until one with that title is visible.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (CapsButton* b : view.remotePanel()->findChildren<CapsButton*>())
                if (b->look().title == u"Add remote"_s && b->isVisible())
                    add = b;
            return add != nullptr;
        }));
        add->click();
        ASSERT_TRUE(setup(view));
        EXPECT_EQ(setup(view)->shown(), u"choose"_s);
        // Cancelling inside the setup has to clear the model's sheet as well, or the next place
        // could not open it anew.
        setup(view)->cancel();
        EXPECT_FALSE(view.remote().sheet());

        auto* footer = view.sidebar()->findChild<QAbstractButton*>(u"addRemote"_s);
        ASSERT_TRUE(footer);
        footer->click();
        ASSERT_TRUE(setup(view));
        EXPECT_EQ(setup(view)->shown(), u"choose"_s);
        EXPECT_EQ(view.remoteSheets().open()->titleLabel()->text(), u"Add remote"_s);
        setup(view)->cancel();
    }
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.show();
    ASSERT_FALSE(app->remotes().isEmpty());
    const Remote remote = app->remotes().front();
    // The menu is made without a parent, so no other object deletes it and the test takes it over.
    std::unique_ptr<QMenu> menu(view.sidebar()->remoteMenu(remote, nullptr));
    // The menu's words beside the page of the setup sheet that each one has to open.
    const std::vector<std::pair<QString, QString>> items{{u"Rename Remote\u2026"_s, u"rename"_s},
                                                         {u"Edit Remote\u2026"_s, u"editForm"_s},
                                                         {u"Remove Remote\u2026"_s, u"remove"_s}};
    for (const auto& [text, shown] : items) {
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                action = a;
        ASSERT_TRUE(action) << text.toStdString();
        action->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup(view) != nullptr; })) << text.toStdString();
        EXPECT_EQ(setup(view)->shown(), shown);
        // The title has to name the remote the menu was opened for, so the user sees which one is
        // about to be changed or removed.
        EXPECT_TRUE(view.remoteSheets().open()->titleLabel()->text().contains(remote.label()));
        setup(view)->cancel();
        EXPECT_FALSE(view.remote().sheet());
    }
}

// "Another kind" on a desktop without a terminal program: the message names the command the user can
// type into a terminal of their own, with the configuration Ferrow reads.
TEST(RootView, AnotherKindWithoutATerminalNamesTheCommandToType)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir noPrograms;
    // The search path holds one empty folder and TERMINAL is empty, so no terminal program can be
    // found by either way. Both are set before the model and the view are made.
    const FerrowTest::ScopedVariable path("PATH", QFile::encodeName(noPrograms.path()));
    const FerrowTest::ScopedVariable terminal("TERMINAL", QByteArray());
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.show();
    view.remote().setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    SheetFrame* open = view.remoteSheets().open();
    ASSERT_TRUE(open);
    auto* setup = open->findChild<RemoteSetupSheet*>();
    ASSERT_TRUE(setup);
    auto* other = setup->findChild<BrandControl*>(u"otherKind"_s);
    ASSERT_TRUE(other);
    other->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.remote().sheet().has_value(); }));
    const auto* message = view.remote().sheet()->as<BrowserSheet::Message>();
    ASSERT_TRUE(message);
    const QString command = AddRemoteWords::command(app->settings().configPath());
    EXPECT_TRUE(command.startsWith(u"rclone config"_s)) << command.toStdString();
    // The command stands between curly quotation marks in the sentence, so the reader can see
    // where it begins and ends.
    EXPECT_TRUE(message->text.contains(u"\u201C"_s + command + u"\u201D"_s)) << message->text.toStdString();
    EXPECT_TRUE(message->text.startsWith(u"Ferrow found no terminal program."_s));
}

// A launch that drives the window itself (the self-test) gets the model and the remote panel after
// the model's start; no panel goes back to its last place, not even when the remotes arrive later,
// and a queued job leaves the launcher entry alone.
TEST(RootView, ALaunchHookRunsAfterTheStartInPlaceOfTheLastPlaces)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    // Both panels have a last place on record. Without them, panels left empty would not show that
    // the hook took the place of the restoring.
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                            {u"lastRemote"_s, u"mem"_s},
                                                            {u"lastPath"_s, u"inbox"_s},
                                                            {u"lastMacPath"_s, config.dataFolder()}});
    auto model = realModel(store);
    RootView::Parts parts = FerrowTest::quietParts();
    BrowserModel* handed = nullptr;
    std::optional<AppModel::Phase> phaseThen;
    // The hook is a coroutine that the launch awaits. It notes the model it was given and the
    // phase at that moment, then ends without suspending, so the launch goes on at once.
    parts.afterStart = [&](AppModel& app, BrowserModel& remote, CancelToken) -> QCoro::Task<void> {
        handed = &remote;
        phaseThen = app.phase();
        co_return;
    };
    RootView view(w.env, *model, std::move(parts));
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed != nullptr; }, 20000));
    EXPECT_EQ(handed, &view.remote());
    // Ready, and not starting: the hook comes after the model has found rclone, so what it drives
    // can use it.
    EXPECT_EQ(phaseThen, AppModel::Phase::ready);
    // A list of remotes that changes later is what opens the last remote in an ordinary launch.
    // Here it arrives with mem still on record and must open nothing.
    config.addRemote(u"extra"_s, u"memory"_s);
    model->tasks().start(model->reloadRemotes(false, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->remotes().size() == 3; }, 20000));
    // A short pause for a place opened by mistake to appear, since the two checks that follow look
    // for something that must not happen.
    QTest::qWait(50);
    EXPECT_FALSE(view.remote().location().has_value());
    EXPECT_FALSE(view.local().location().has_value());
    JobPlan plan;
    plan.kind = JobPlan::Kind::download;
    plan.title = u"Stills"_s;
    plan.source = u"mem:Stills"_s;
    plan.destination = config.dataFolder();
    plan.id = QUuid::createUuid();
    model->queue().add({plan});
    // Time for the view to read the queue, as it would in an ordinary window; the launcher entry
    // must still be in its empty state afterwards.
    QTest::qWait(300);
    EXPECT_EQ(view.dock().shown(), DockState());
}
