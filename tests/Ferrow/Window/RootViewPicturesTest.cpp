// The window drawn from sample models, as the snapshot renderer would: every text fits where it may
// not be cut, and the states look as they should.

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A running upload at 12.4 MB/s and a failed download in the sample's queue, which runs nothing: the
// readouts show a speed and one problem, and the status panel both jobs.
void busyQueue(AppModel& model)
{
    // The upload goes from a folder on this computer to the remote; the download below goes the
    // other way, so the panel shows one job of each kind.
    JobPlan up;
    up.id = QUuid::createUuid();
    up.kind = JobPlan::Kind::upload;
    up.title = u"Videos"_s;
    up.source = u"/home/sample/Videos"_s;
    up.destination = u"gdrive:Projects"_s;
    // The copy carries the upload's id and kind as well, so each field set above is set again
    // below; without a fresh id the two plans would share one.
    JobPlan down = up;
    down.id = QUuid::createUuid();
    down.kind = JobPlan::Kind::download;
    down.title = u"Stills"_s;
    down.source = u"gdrive:Projects/Stills"_s;
    down.destination = u"/home/sample/Videos"_s;
    // The jobs are taken by position in the order their plans were passed: 0 is the upload, 1 the
    // download. Swapping the plans would make the download the running job and the upload the
    // failed one.
    const auto jobs = model.queue().add({up, down});
    const auto& running = jobs.at(0);
    running->begin();
    TransferStats stats;
    // The numbers agree with one another: 100'000'000 less 40'000'000 leaves 60'000'000 bytes,
    // which at 12'400'000 a second take 4.8 seconds, given as an eta of 5. Change them together.
    stats.bytes = 40'000'000;
    stats.totalBytes = 100'000'000;
    stats.speed = 12'400'000;
    stats.eta = 5;
    running->seeStats(stats);
    const auto& failed = jobs.at(1);
    // Begun and concluded at once, with no stats in between, so this job adds no speed to the
    // readouts and counts as their one problem.
    failed->begin();
    failed->conclude(1, false);
}

// The order matters: the size is set before anything is drawn, and the queue is read by hand
// because the view would otherwise pick up the jobs only later, once the event loop runs. Without
// that call the readouts in the picture could lag behind the queue.
FerrowTest::Picture draw(RootView& view, const QString& name, const QSize& size = QSize(1433, 900))
{
    view.resize(size);
    view.readQueue();
    return FerrowTest::picture(view, name);
}

} // namespace

// Three windows, each with its own model and store in a scope of its own, so the jobs or the
// active panel of one cannot reach the next. In each scope the model is declared before the view
// that refers to it and so is destroyed after it.
TEST(RootViewPictures, TheWindowInItsMainStates)
{
    FerrowTest::WindowEnv w;
    {
        auto model = AppModel::sample(std::make_shared<MemoryStore>());
        busyQueue(*model);
        EXPECT_EQ(model->queue().tasksPending(), 0) << "the sample's queue starts no rclone";
        RootView view(w.env, *model, FerrowTest::quietParts());
        FerrowTest::fillPanels(view);
        const auto shot = draw(view, u"window-ready"_s);
        EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
        EXPECT_TRUE(view.topBar()->readouts()->showsSpeed());
        EXPECT_EQ(view.topBar()->readouts()->speedItem()->text(), u"12.4 MB/s"_s);
        // The 1 is the running upload alone. The failed download is a problem for the readouts and
        // is left out of this number, though the panel below has a row for it too, hence its 2
        // rows.
        EXPECT_EQ(view.topBar()->statusButton()->look().title, u"Status 1"_s);
        EXPECT_TRUE(view.topBar()->statusButton()->look().emphasis);
        const auto* panel = qobject_cast<StatusPanel*>(view.statusPanel());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->rows().size(), 2) << "the panel shows what the readouts count";
        // The active remote panel's band and the inactive one's void.
        const QPoint remote = view.remotePanel()->mapTo(&view, QPoint(0, 0));
        // The picture is of the whole view, so the panel's corner is first mapped into the view's
        // coordinates. The sample lies one point in from the left edge, 300 down, where an active
        // panel has its accent band.
        EXPECT_EQ(shot.colourAt(QPointF(remote.x() + 1, remote.y() + 300)), Palette::accent());
        const QPoint local = view.localPanel()->mapTo(&view, QPoint(0, 0));
        EXPECT_EQ(shot.colourAt(QPointF(local.x() + 1, local.y() + 300)), Palette::void_());
    }
    {
        // Without rclone the remote panel shows its notice in place of a folder, so this window is
        // drawn with neither filled panels nor jobs.
        auto model = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRclone = true});
        RootView view(w.env, *model, FerrowTest::quietParts());
        const auto shot = draw(view, u"window-no-rclone"_s);
        EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
        EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::noRclone);
    }
    {
        auto model = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRemotes = true});
        RootView view(w.env, *model, FerrowTest::quietParts());
        view.activate(Panel::local);
        FerrowTest::fillPanels(view);
        // This turns the remote panel into an account's page, so the picture has an active folder
        // panel beside a panel that shows no folder.
        view.remote().showStatus(u"drive:studio@example.com"_s, u"studio@example.com"_s);
        const auto shot = draw(view, u"window-local-active"_s);
        EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
    }
}

// On a 1280 × 800 laptop every text of the top bar is whole; the speed gives way first.
TEST(RootViewPictures, TheTopBarStaysWholeOnASmallLaptop)
{
    FerrowTest::WindowEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    busyQueue(*model);
    RootView view(w.env, *model, FerrowTest::quietParts());
    FerrowTest::fillPanels(view);
    const auto shot = draw(view, u"window-1280"_s, QSize(1280, 800));
    // A text counts as the top bar's when its upper edge lies above the bar's height. The cut ones
    // are gathered by their words, so a failure prints which texts do not fit.
    QStringList clipped;
    for (const auto& run : shot.texts)
        if (run.rect.top() < TopBar::barHeight && run.cut)
            clipped.append(run.text);
    EXPECT_EQ(clipped, QStringList());
    EXPECT_EQ(FerrowTest::childrenOutside(*view.topBar()), QStringList());
    EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());

    // Squeezed below the room of both, the speed gives way and the problems stay.
    Readouts* readouts = view.topBar()->readouts();
    // The readouts are resized directly, past the bar's layout. One point less than the size hint
    // already drops the speed, while the problems button stays down to the minimum width.
    EXPECT_TRUE(readouts->showsSpeed());
    readouts->resize(readouts->sizeHint().width() - 1, readouts->height());
    EXPECT_FALSE(readouts->showsSpeed());
    EXPECT_TRUE(readouts->problemsButton()->isVisibleTo(readouts));
    readouts->resize(readouts->minimumSizeHint().width(), readouts->height());
    EXPECT_TRUE(readouts->problemsButton()->isVisibleTo(readouts));
    // The hint is asked for while the speed is hidden and must still include its width: a hint
    // that shrank with the hidden speed would give too little room here, and the speed would not
    // come back.
    readouts->resize(readouts->sizeHint().width(), readouts->height());
    EXPECT_TRUE(readouts->showsSpeed());
}

// The sheets are drawn without a root view: a SheetHost follows one BrowserModel, and setting a
// sheet on the model opens the frame that open() returns. The hosts get empty commands, since no
// button is clicked here.
TEST(RootViewPictures, TheSheets)
{
    FerrowTest::WindowEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    BrowserModel remote(*model, BrowserModel::Side::remote);
    remote.loadSample(RemoteLocation(u"gdrive"_s, u"Projects/2026"_s), {});
    BrowserModel local(*model, BrowserModel::Side::local);
    // The remote name :local stands for this computer's own disk, with absolute paths, while the
    // paths on gdrive count from the remote's root.
    local.loadSample(RemoteLocation(u":local"_s, u"/home/sample/Videos"_s), {});
    QWidget window;
    SheetHost remoteSheets(w.env, remote, {}, &window);
    SheetHost localSheets(w.env, local, {}, &window);

    using FerrowTest::entry;
    remote.setSheet(BrowserSheet(BrowserSheet::Delete{
        {entry(u"gdrive"_s, u"Projects/2026/colour_grade_final_v12_approved"_s, true)}}));
    // The frame is asked for afresh after each setSheet, because a new sheet replaces the open one
    // and a kept pointer would refer to the former frame.
    auto shot = FerrowTest::picture(*remoteSheets.open(), u"delete-one-folder"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, *remoteSheets.open()), QStringList());

    // Five files and one folder, Stills, which the title counts together as 6 items. On this
    // computer's side the sheet speaks of the Trash.
    QList<RemoteEntry> six;
    for (const QString& name : {u"A001_C002_0101XY.mov"_s, u"A001_C003_0101XY.mov"_s, u"notes.txt"_s,
                                u"Stills"_s, u"grade.drx"_s, u"render.log"_s})
        six.append(entry(u":local"_s, u"/home/sample/Videos/"_s + name, name == u"Stills"_s, 5));
    local.setSheet(BrowserSheet(BrowserSheet::Delete{six}));
    shot = FerrowTest::picture(*localSheets.open(), u"trash-six"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, *localSheets.open()), QStringList());
    EXPECT_EQ(localSheets.open()->titleLabel()->text(), u"Move 6 items to the Trash?"_s);

    // A name too long for the Trash: the offer to delete it for good, with its sentence.
    const QString longName = QString(120, u'x') + u"_"_s + QString(120, u'y') + u".mov"_s;
    // The name has 120 + 1 + 120 + 4 = 245 characters, but nothing here measures it: the flag and
    // the sentence passed with the sheet turn the question from a move to the Trash into a
    // deletion.
    local.setSheet(BrowserSheet(
        BrowserSheet::Delete{{entry(u":local"_s, u"/home/sample/Videos/"_s + longName, false, 5)},
                             true,
                             u"The name of this file is too long for the Trash, so Ferrow cannot move it "
                             u"there. Delete it for good "
                             u"instead? It cannot be brought back."_s}));
    shot = FerrowTest::picture(*localSheets.open(), u"delete-for-good"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, *localSheets.open()), QStringList());
    EXPECT_EQ(localSheets.open()->titleLabel()->text(), u"Delete this file?"_s);

    remote.setSheet(
        BrowserSheet(BrowserSheet::Rename{entry(u"gdrive"_s, u"Projects/2026/cut.mov"_s, false, 4)}));
    shot = FerrowTest::picture(*remoteSheets.open(), u"rename"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, *remoteSheets.open()), QStringList());

    remote.setSheet(
        BrowserSheet::failure(u"Could not make the folder"_s,
                              u"rclone said: directory already exists. The remote keeps one name once."_s));
    shot = FerrowTest::picture(*remoteSheets.open(), u"failure"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, *remoteSheets.open()), QStringList());
}
