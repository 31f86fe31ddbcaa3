// The sidebar in the window's leading column: what its rows open and which panel they make active,
// the lamps its remotes take from the queue's jobs, and the live list drawn over the sample model.

#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A running upload and a failed download, both on gdrive.
QueueReads::Jobs movingAndFailed()
{
    JobPlan up;
    up.id = QUuid::createUuid();
    up.kind = JobPlan::Kind::upload;
    up.source = u"/home/sample/Videos"_s;
    up.destination = u"gdrive:Projects"_s;
    // With begin() called and conclude() not, this job stays running for as long as the test holds
    // it.
    auto running = std::make_shared<TransferJob>(up);
    running->begin();
    // The copy keeps both paths of the upload, so gdrive is the remote named by both jobs. The new
    // id keeps them two separate jobs, and only the kind differs besides.
    JobPlan down = up;
    down.id = QUuid::createUuid();
    down.kind = JobPlan::Kind::download;
    auto failed = std::make_shared<TransferJob>(down);
    failed->begin();
    failed->conclude(1, false);
    return {running, failed};
}

// The pointer refers to a row in the model's own list, so look it up after readQueue() and don't
// hold it across a change of the rows. It is null when no row matches, which callers assert before
// they read it.
const SidebarRow* remoteRow(const SidebarView& sidebar, const QString& name)
{
    for (const SidebarRow& row : sidebar.model().content().remotes)
        if (row.kind == SidebarRow::Kind::remote && row.id == name)
            return &row;
    return nullptr;
}

void settle()
{
    // One pass can queue work that a later pass picks up. The loop is bounded and doesn't wait for
    // timers, so it suits only work that is already queued.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(SidebarPlacement, TheLeadingColumnOpensRowsInTheirPanels)
{
    FerrowTest::WindowEnv w;
    w.env.drawsAppKit = true;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1433, 900);
    view.show();
    // The width and positions below are read from the laid-out window, so it has to be exposed
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SidebarView* sidebar = view.sidebar();
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->width(), 298);
    // Each widget's own x() is relative to its parent, so both corners are mapped into the view
    // before they are compared.
    EXPECT_LT(sidebar->mapTo(&view, QPoint(0, 0)).x(), view.localPanel()->mapTo(&view, QPoint(0, 0)).x());
    EXPECT_EQ(sidebar->places(), FerrowTest::samplePlaces());

    // Starting from the local panel makes the check below prove that choosing gdrive moved the
    // activity.
    view.activate(Panel::local);
    sidebar->choose({SidebarItem::remote(u"gdrive"_s)});
    settle();
    EXPECT_EQ(view.remote().selectedRemote(), u"gdrive"_s);
    EXPECT_EQ(view.active(), Panel::remote);

    // choose() takes the whole selection, not a single row. gdrive was chosen already, so
    // Downloads is the new row: the local panel becomes active while gdrive stays chosen.
    sidebar->choose({SidebarItem::remote(u"gdrive"_s), SidebarItem::device(u"/home/sample/Downloads"_s)});
    settle();
    ASSERT_TRUE(view.local().location());
    EXPECT_EQ(view.local().location()->path, u"/home/sample/Downloads"_s);
    EXPECT_EQ(view.active(), Panel::local);
    EXPECT_EQ(sidebar->chosen(), (QSet<SidebarItem>{SidebarItem::remote(u"gdrive"_s),
                                                    SidebarItem::device(u"/home/sample/Downloads"_s)}));
}

TEST(SidebarPlacement, ARemoteThatMovesAndFailedShowsTheProblemOnly)
{
    FerrowTest::WindowEnv w;
    w.env.drawsAppKit = true;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    const QueueReads::Jobs jobs = movingAndFailed();
    RootView::Parts parts = FerrowTest::quietParts();
    // The lambda holds a reference, so `jobs` must be declared before the view and outlive it.
    parts.jobs = [&jobs] { return jobs; };
    RootView view(w.env, *model, parts);
    // The lamps follow the queue as last read, so this comes before the rows are looked up.
    view.readQueue();
    const SidebarRow* gdrive = remoteRow(*view.sidebar(), u"gdrive"_s);
    ASSERT_TRUE(gdrive);
    EXPECT_EQ(gdrive->lamp, LampState::problem);
    EXPECT_TRUE(gdrive->tip.endsWith(u" Something did not work with this remote. Open Status to read why."_s))
        << gdrive->tip.toStdString();
    EXPECT_FALSE(gdrive->tip.contains(u"moving files"_s));
    EXPECT_TRUE(gdrive->spoken.endsWith(u", something did not work"_s)) << gdrive->spoken.toStdString();
    EXPECT_FALSE(gdrive->spoken.contains(u"moving files"_s));
    // No job names this remote, so its dark lamp shows that gdrive's problem stays on gdrive's
    // row.
    const SidebarRow* other = remoteRow(*view.sidebar(), u"SFTP_RACK"_s);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->lamp, LampState::dark);
}

TEST(SidebarPlacement, TheLiveListOverTheSampleModel)
{
    FerrowTest::WindowEnv w;
    w.env.drawsAppKit = true;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    FerrowTest::fillPanels(view);
    view.resize(1433, 900);
    view.readQueue();
    const auto shot = FerrowTest::picture(view, u"window-live-sidebar"_s);
    EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
    // The local panel stands in Videos and the remote panel in gdrive: both rows are chosen.
    EXPECT_EQ(view.sidebar()->shown(), (QSet<SidebarItem>{SidebarItem::device(u"/home/sample/Videos"_s),
                                                          SidebarItem::remote(u"gdrive"_s)}));
    // This counts in the list widget's own selection, so the drawn rows must agree with the set
    // above: one index for Videos and one for gdrive.
    EXPECT_EQ(view.sidebar()->list()->selectionModel()->selectedIndexes().size(), 2);
}
