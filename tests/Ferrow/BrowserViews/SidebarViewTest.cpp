// The sidebar's list over panels and a host: what a selection opens and when, the chosen rows that
// follow both panels, the sections, the scroll to the opened remote, the 30-second redraw, the remote
// menu and the footer's buttons and refresh.

#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarTestHost.h"
#include "Ferrow/Rack/OpenMeter.h"
#include "RcloneKit/Core/RcloneError.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// The remote panel's listings, answered at once: empty, or failed while `failing` is set.
struct Listings {
    // Counts the listings asked for, failed ones included, so a test can tell whether the panel
    // listed again.
    int calls = 0;
    bool failing = false;

    BrowserListers listers()
    {
        // Starts from the standard listers and replaces the remote one alone. The lambda keeps a
        // pointer to this object, so it must stay in place for as long as a model uses the
        // listers.
        BrowserListers out = BrowserListers::standard();
        out.remote = [this](RcloneService, RemoteLocation, CancelToken) { return answer(this); };
        return out;
    }
    // The coroutine gets its object as a parameter, which is copied into its own frame. A lambda
    // that was itself the coroutine would depend on its closure staying alive.
    static QCoro::Task<QList<RemoteEntry>> answer(Listings* self)
    {
        ++self->calls;
        // The exception travels in the task to whoever awaits it, so the panel meets it as a
        // listing that failed.
        if (self->failing)
            throw RcloneError::failed(3, QStringLiteral("directory not found"));
        co_return QList<RemoteEntry>();
    }
};

// Both panels, a host with a few remotes and this computer's places in a temporary folder.
struct Sidebar {
    // Puts each remote into both hosts, because the sidebar takes its rows from one and the panels
    // work over the other. A remote added to one side only would have a row without a panel entry,
    // or the reverse.
    explicit Sidebar(bool withPlaces = true)
    {
        Fonts::registerAll();
        panels.rclone = RcloneService(RcloneSettings());
        for (const auto& [name, type] :
             {std::pair{"a", "sftp"}, {"b", "sftp"}, {"gd", "drive"}, {"work-db", "dropbox"}}) {
            host.add(name, type);
            panels.addRemote(name, type);
        }
        // The typed name gives work-db the account "dropbox:work", the id by which the tests
        // choose its row.
        host.named = {{"work-db", "Work"}};
        // Letters lies inside Documents but is no place of its own, so a test can put the local
        // panel deeper than any place.
        for (const char* folder : {"Documents", "Documents/Letters", "Videos"})
            QDir(home.path()).mkpath(folder);
        if (withPlaces)
            places = {{"Home", home.path(), DevicePlace::Kind::home},
                      {"Documents", home.filePath("Documents"), DevicePlace::Kind::folder},
                      {"Videos", home.filePath("Videos"), DevicePlace::Kind::folder}};
        // Made in the body, once the remotes, names and folders it is to show are there. The
        // commands are empty, so nothing opens a sheet from this view.
        view = std::make_unique<SidebarView>(env, host, remote, local, SidebarCommands{});
        view->setPlaces(places);
        // A fixed size gives the rows a layout, which clicks and pictures need.
        view->resize(298, 700);
    }
    // Lets every deferred action and the one-turn display run.
    void settle()
    {
        // Several passes, because one deferred action can queue the next: a choice is handled in
        // one turn, and the display it caused is taken back in a later one. A single pass could
        // stop between the two.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // The order of these members matters. The host takes the address of panels, the models take
    // panels and the listers, and the view takes all of them, so each must come after what it
    // uses. Destruction runs the other way and ends the view first.
    QTemporaryDir home;
    QList<DevicePlace> places;
    FerrowTest::BrowserTestHost panels;
    FerrowTest::SidebarTestHost host{&panels};
    Listings listings;
    BrowserModel remote{panels, BrowserModel::Side::remote, listings.listers()};
    BrowserModel local{panels, BrowserModel::Side::local};
    ViewEnv env;
    std::unique_ptr<SidebarView> view;
};

// Choices are whole sets and not single rows, since one set holds the rows of both panels.
QSet<SidebarItem> items(std::initializer_list<SidebarItem> list)
{
    return QSet<SidebarItem>(list);
}

} // namespace

TEST(SidebarView, ChoosingARowOpensItOnTheNextTurn)
{
    Sidebar s;
    // In place before the first open. The count of one further down therefore shows that a remote
    // opened through the model does not send this signal; only a choice in the list does.
    QSignalSpy opened(s.view.get(), &SidebarView::opened);
    s.remote.open("a");
    s.settle();
    EXPECT_EQ(s.view->chosen(), items({SidebarItem::remote("a")}));
    // Kept to show at the end of the next part that opening b really listed something. Without
    // that, the unchanged count of the repeated choice would prove little.
    const int listed = s.listings.calls;

    // Another remote: nothing moves while the selection is applied, then the remote panel opens it.
    s.view->choose(items({SidebarItem::remote("b")}));
    EXPECT_EQ(s.remote.selectedRemote(), "a") << "deferred to the next turn";
    s.settle();
    EXPECT_EQ(s.remote.selectedRemote(), "b");
    EXPECT_EQ(s.view->shown(), items({SidebarItem::remote("b")}));
    ASSERT_EQ(opened.size(), 1);
    // The signal carries the model of the panel that moved, which tells a listener the remote side
    // from the local one.
    EXPECT_EQ(opened[0][0].value<BrowserModel*>(), &s.remote);

    // The chosen row again: the user's choice shows for one turn and no panel moves.
    const int again = s.listings.calls;
    s.view->choose(items({SidebarItem::remote("b")}));
    // Looked at between the turn that shows the choice and the one that takes it back.
    std::optional<QSet<SidebarItem>> between;
    // Queued after the choice, so it runs behind the action that choice put off. It writes to a
    // local variable and so must run within the settle below; the view as context drops the call
    // if the view is gone.
    QTimer::singleShot(0, s.view.get(), [&] { between = s.view->left(); });
    s.settle();
    EXPECT_EQ(between, items({SidebarItem::remote("b")}));
    // The kept choice is cleared once the list is back on the rows that follow the panels.
    EXPECT_FALSE(s.view->left());
    EXPECT_EQ(s.listings.calls, again);
    EXPECT_EQ(s.view->shown(), items({SidebarItem::remote("b")}));
    EXPECT_GT(again, listed);

    // A place opens in the local panel and records the step.
    const QString documents = s.home.filePath("Documents");
    // The remote b is already chosen, so the place is the one row this set adds, and it alone is
    // opened.
    s.view->choose(items({SidebarItem::device(documents), SidebarItem::remote("b")}));
    s.settle();
    ASSERT_TRUE(s.local.location());
    EXPECT_EQ(*s.local.location(), RemoteLocation(":local", documents));
    EXPECT_EQ(s.view->chosen(), items({SidebarItem::device(documents), SidebarItem::remote("b")}));
    EXPECT_EQ(opened.last()[0].value<BrowserModel*>(), &s.local);

    // Two rows added at once pick nothing.
    s.view->choose(items({SidebarItem::remote("a"), SidebarItem::device(s.home.path())}));
    s.settle();
    EXPECT_EQ(s.remote.selectedRemote(), "b");
}

TEST(SidebarView, AClickOnARowGoesThroughTheListsSelection)
{
    Sidebar s;
    // The rows have places to click only once the window is laid out and exposed.
    s.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
    SidebarList* list = s.view->list();
    const QModelIndex row = s.view->model().indexOf(SidebarItem::remote("gd"));
    ASSERT_TRUE(row.isValid());
    // The click goes to the viewport because visualRect gives its answer in the viewport's
    // coordinates, not in those of the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    s.settle();
    EXPECT_EQ(s.remote.selectedRemote(), "gd");
    EXPECT_TRUE(list->selectionModel()->isSelected(row));

    // A head without an account is no row to choose.
    QModelIndex group;
    // A head without an account has no tag to look it up by, so the rows under Remotes are
    // searched by kind. The loop keeps the last one it finds.
    for (int i = 0; i < s.view->model().rowCount(s.view->model().section("Remotes")); ++i) {
        const QModelIndex at = s.view->model().index(i, 0, s.view->model().section("Remotes"));
        if (s.view->model().row(at)->kind == SidebarRow::Kind::group)
            group = at;
    }
    ASSERT_TRUE(group.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(group).center());
    s.settle();
    // The refused click must leave both sides alone: the panel stays on gd, and the row of gd
    // stays selected.
    EXPECT_EQ(s.remote.selectedRemote(), "gd");
    EXPECT_TRUE(list->selectionModel()->isSelected(row));

    // A click on a section's head folds it; the fold outlives a reset of the rows.
    const QModelIndex devices = s.view->model().section("Devices");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(devices).center());
    EXPECT_FALSE(list->isExpanded(devices));
    EXPECT_FALSE(s.view->sectionOpen("Devices"));
    // The new remote makes the refresh reset the rows. A reset ends the life of old indexes, which
    // is why the sections are looked up again below instead of reusing the one above.
    s.host.add("c", "sftp");
    s.view->refresh();
    EXPECT_FALSE(list->isExpanded(s.view->model().section("Devices")));
    EXPECT_TRUE(list->isExpanded(s.view->model().section("Remotes")));
}

TEST(SidebarView, TheChosenPlaceIsTheDeepestThatHoldsTheLocalPanel)
{
    Sidebar s;
    // Letters lies within Home and within Documents, and the deeper place wins. The system's
    // temporary folder holds the home folder instead of lying in it, so no place matches there.
    const struct {
        const char* what;
        QString at;
        std::optional<QString> device;
    } table[] = {
        {"inside Documents", s.home.filePath("Documents/Letters"), s.home.filePath("Documents")},
        {"the home itself", s.home.path(), s.home.path()},
        {"outside every place", QDir::tempPath(), std::nullopt},
    };
    for (const auto& row : table) {
        s.local.go(RemoteLocation(":local", row.at), false);
        QSet<SidebarItem> want;
        if (row.device)
            want.insert(SidebarItem::device(*row.device));
        // No remote is open in this test, so the expected set holds one device at most.
        EXPECT_EQ(s.view->chosen(), want) << row.what;
        // The list's own selection is checked as well, since the set could be right while an older
        // row is still highlighted.
        EXPECT_EQ(s.view->list()->selectionModel()->selectedIndexes().size(), want.size()) << row.what;
    }
}

TEST(SidebarView, AnAccountRowOpensItsStatusPageWhileTheAccountStands)
{
    Sidebar s;
    s.remote.open("work-db");
    // The row of work-db is the chosen one at this moment, so the account is the single row the
    // new set adds.
    s.view->choose(items({SidebarItem::account("dropbox:work")}));
    s.settle();
    ASSERT_TRUE(s.remote.statusAccount());
    // The page is known by the id in lower case and the title as typed.
    EXPECT_EQ(*s.remote.statusAccount(), (BrowserModel::StatusAccount{"dropbox:work", "Work"}));
    // The account row stands chosen and no remote row does.
    EXPECT_EQ(s.view->chosen(), items({SidebarItem::account("dropbox:work")}));
    const QModelIndexList selected = s.view->list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(s.view->model().row(selected[0])->kind, SidebarRow::Kind::account);

    // The groups changed between drawing and the click: nothing opens.
    s.remote.open("a");
    // Takes the account away from the host without a refresh, so the choice names a row that the
    // host's groups no longer hold.
    s.host.named.clear();
    s.view->choose(items({SidebarItem::account("dropbox:work"), SidebarItem::remote("a")}));
    s.settle();
    EXPECT_FALSE(s.remote.statusAccount());
}

TEST(SidebarView, WithoutPlacesTheListStartsWithRemotes)
{
    Sidebar s(false);
    // Without a parent the model counts its sections. Devices is left out when it has no places,
    // so Remotes moves up to row 0.
    EXPECT_EQ(s.view->model().rowCount(), 1);
    EXPECT_FALSE(s.view->model().section("Devices").isValid());
    EXPECT_EQ(s.view->model().row(s.view->model().index(0, 0))->title, "Remotes");
}

TEST(SidebarView, TheListScrollsToARemoteOpenedElsewhereButNotForTheFirstValue)
{
    Sidebar s;
    // Forty more rows make the list far taller than the 300 pixels of the view below, so it has to
    // scroll. The numbers are padded to two digits, as in "r07", which makes the order of the
    // names the order of the numbers.
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
        s.host.add(name, "sftp");
        s.panels.addRemote(name, "sftp");
    }
    s.remote.open("r39");
    // A view made while r39 is open stays at the top.
    SidebarView late(s.env, s.host, s.remote, s.local, SidebarCommands{});
    late.setPlaces(s.places);
    late.resize(298, 300);
    late.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&late));
    EXPECT_EQ(late.list()->verticalScrollBar()->value(), 0);

    s.remote.open("r20");
    // Read after the scroll and relative to the viewport: a top of 0 or more and a bottom within
    // its height mean that the row is in full view.
    const QRect row = late.list()->visualRect(late.model().indexOf(SidebarItem::remote("r20")));
    EXPECT_GT(late.list()->verticalScrollBar()->value(), 0);
    EXPECT_GE(row.top(), 0) << "r20 is in sight";
    EXPECT_LE(row.bottom(), late.list()->viewport()->height());
}

TEST(SidebarView, TheListIsDrawnAgainEveryThirtySeconds)
{
    Sidebar s;
    s.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.view.get()));
    // Drawing the list asks for the meter of gd. The assert is needed because last() may not be
    // called on an empty list.
    ASSERT_FALSE(s.host.asked.isEmpty()) << "the lone Drive remote's meter is asked for";
    const QDateTime first = s.host.asked.last().at;
    // The timer follows the host's manual clock, so no real time passes. After 29 seconds the last
    // request is still the old one; one second more makes 30, and a new request comes with the
    // later time.
    s.host.clock_.advance(29s);
    EXPECT_EQ(s.host.asked.last().at, first);
    s.host.clock_.advance(1s);
    EXPECT_EQ(s.host.asked.last().at, first.addSecs(30)) << "redrawn for the new time, no model changed";
}

TEST(SidebarView, TheRemoteMenuOffersWhatExistsAndActsOnTheNextTurn)
{
    using SidebarMenu::Item;
    // Reduces the entries to their items, so that presence and order are compared apart from texts
    // and icons.
    const auto itemsOf = [](const QString& type, SidebarMenu::Offers offers) {
        QList<Item> out;
        for (const SidebarMenu::Entry& entry : SidebarMenu::remoteItems(Remote{"r", type, {}}, offers))
            out.append(entry.item);
        return out;
    };
    // What is offered and the type of the remote decide together. Rename, edit and remove vanish
    // without offers, and the divider goes with remove. Signing in again depends on the type:
    // drive and dropbox have it, sftp does not.
    const SidebarMenu::Offers all{true, true, true};
    EXPECT_EQ(itemsOf("sftp", all),
              (QList<Item>{Item::rename, Item::edit, Item::filesAtOnce, Item::divider, Item::remove}));
    EXPECT_EQ(itemsOf("dropbox", all), (QList<Item>{Item::rename, Item::edit, Item::signInAgain,
                                                    Item::filesAtOnce, Item::divider, Item::remove}));
    EXPECT_EQ(itemsOf("drive", {}), (QList<Item>{Item::signInAgain, Item::filesAtOnce}));
    EXPECT_EQ(itemsOf("sftp", {}), QList<Item>{Item::filesAtOnce});
    const QList<SidebarMenu::Entry> dropbox = SidebarMenu::remoteItems(Remote{"r", "dropbox", {}}, all);
    EXPECT_EQ(dropbox[0], (SidebarMenu::Entry{Item::rename, "Rename Remote…", "pencil"}));
    EXPECT_EQ(dropbox[2], (SidebarMenu::Entry{Item::signInAgain, "Sign In Again", "person.badge.key"}));
    EXPECT_EQ(dropbox[3], (SidebarMenu::Entry{Item::filesAtOnce, "Files at once", "arrow.up.arrow.down"}));
    EXPECT_EQ(dropbox[5], (SidebarMenu::Entry{Item::remove, "Remove Remote…", "trash"}));

    Sidebar s;
    QMenu* menu = s.view->remoteMenu(Remote{"gd", "drive", {}}, s.view.get());
    ASSERT_TRUE(menu);
    // With the empty commands of this view two actions are left: signing in again at 0 and Files
    // at once at 1.
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[0]->trigger();
    EXPECT_TRUE(s.host.log.isEmpty()) << "not while the menu holds on";
    s.settle();
    EXPECT_EQ(s.host.log, QStringList{"signInAgain gd"});
    // The view is the menu's parent and would delete it later. An early delete is fine, because a
    // QObject takes itself off its parent's list.
    delete menu;
}

TEST(SidebarView, FilesAtOncePinsTheRemoteOrLeavesItAutomatic)
{
    using SidebarMenu::PinItem;
    // The three values are the number automatic starts from, the choices and the pin. Four choices
    // make five items, as Automatic comes first.
    const TuneModel::PinMenu sftp{4, {1, 2, 4, 8}, std::nullopt};
    const QList<PinItem> automatic = SidebarMenu::pinItems(sftp);
    ASSERT_EQ(automatic.size(), 5);
    // Automatic carries the number 0 and is marked because there is no pin. Its text shows the
    // number in use, here 4.
    EXPECT_EQ(automatic[0],
              (PinItem{"Automatic (4)", 0,
                       "Start from the number the speed test or the last big upload found.", true}));
    EXPECT_EQ(
        automatic[1],
        (PinItem{"1", 1, "Always copy 1 file at once to and from this remote. No test or upload changes it.",
                 false}));
    EXPECT_EQ(automatic[4].text, "8");
    const auto marked = [](const QList<PinItem>& items) {
        QStringList out;
        for (const PinItem& item : items)
            if (item.marked)
                out << item.text;
        return out;
    };
    // A pin of 2 marks that choice alone. A pin of 64 is not among the choices and marks nothing,
    // not even Automatic, because the remote is still pinned.
    EXPECT_EQ(marked(SidebarMenu::pinItems({16, {1, 2, 4, 8, 16}, 2})), QStringList{"2"});
    EXPECT_EQ(marked(SidebarMenu::pinItems({8, {1, 2, 4, 8}, 64})), QStringList())
        << "a pin the kind no longer offers";

    Sidebar s;
    // Set before the menu is made, so its items are those of a pinned remote: automatic at 16,
    // with 8 checked.
    s.host.menus.insert("gd", {16, {1, 2, 4, 8, 16}, 8});
    // Made without a parent, so the unique_ptr alone owns it and ends it.
    std::unique_ptr<QMenu> menu(s.view->remoteMenu(Remote{"gd", "drive", {}}, nullptr));
    ASSERT_TRUE(menu);
    // For a missing index, value gives a null pointer, which the assert below turns into a plain
    // failure instead of a crash.
    QAction* filesAtOnce = menu->actions().value(1);
    ASSERT_TRUE(filesAtOnce && filesAtOnce->menu());
    EXPECT_EQ(filesAtOnce->text(), "Files at once");
    EXPECT_EQ(
        filesAtOnce->toolTip(),
        "How many files this remote copies at once. Automatic starts from its tested number, and big uploads "
        "adjust it.");
    QMenu* pins = filesAtOnce->menu();
    QStringList texts;
    QStringList checked;
    for (QAction* action : pins->actions()) {
        texts << action->text();
        if (action->isChecked())
            checked << action->text();
    }
    EXPECT_EQ(texts, (QStringList{"Automatic (16)", "1", "2", "4", "8", "16"}));
    EXPECT_EQ(checked, QStringList{"8"});

    // Both menus as they open.
    menu->setActiveAction(filesAtOnce);
    const FerrowTest::Picture remoteShot = FerrowTest::picture(*menu, QStringLiteral("remote-menu"), 2);
    const FerrowTest::Picture pinShot = FerrowTest::picture(*pins, QStringLiteral("files-at-once"), 2);
    EXPECT_GT(pinShot.image.height(), remoteShot.image.height()) << "six choices under two items";

    // Index 2 is the choice "2", behind Automatic and "1"; index 0 is Automatic. Events run after
    // each trigger, so the log keeps the order of the two choices.
    pins->actions()[2]->trigger();
    EXPECT_TRUE(s.host.log.isEmpty()) << "not while the menu holds on";
    s.settle();
    pins->actions()[0]->trigger();
    s.settle();
    EXPECT_EQ(s.host.log, (QStringList{"pin gd 2", "pin gd automatic"}));
}

TEST(SidebarFooter, TheButtonsFollowRcloneTheLoadAndTheRemotes)
{
    // The three expected flags stand for Add Remote, Refresh and Accounts, in this order. A
    // running load or a start that is not finished turns off Refresh alone, missing rclone turns
    // off the first two, and Accounts needs remotes.
    const struct {
        const char* what;
        bool rclone, loading, ready, remotes;
        SidebarFooter::Enabled on;
    } table[] = {
        {"no rclone", false, false, false, true, {false, false, true}},
        {"rclone, no remotes", true, false, true, false, {true, true, false}},
        {"a reload running", true, true, true, true, {true, false, true}},
        {"starting", true, false, false, true, {true, false, true}},
    };
    for (const auto& row : table)
        EXPECT_EQ(SidebarFooter::enabledFor(row.rclone, row.loading, row.ready, row.remotes), row.on)
            << row.what;

    // The buttons themselves; Add Remote and Accounts stay off until something opens their sheets.
    Sidebar s;
    SidebarFooter* footer = s.view->footer();
    EXPECT_FALSE(footer->addButton()->isEnabled());
    EXPECT_TRUE(footer->refreshButton()->isEnabled());
    EXPECT_FALSE(footer->accountsButton()->isEnabled());
    EXPECT_EQ(footer->refreshButton()->accessibleName(), "Refresh");
    EXPECT_EQ(footer->addButton()->toolTip(), SidebarFooter::addRemoteTip(true, false, true, false));
    EXPECT_EQ(footer->accountsButton()->toolTip(), SidebarFooter::accountsTip(true, false));
    // The host does not announce the change, so the footer follows only after the refresh on the
    // next line.
    s.host.loading = true;
    s.view->refresh();
    EXPECT_FALSE(footer->refreshButton()->isEnabled());
    EXPECT_EQ(footer->addButton()->toolTip(), SidebarFooter::addRemoteTip(true, true, true, false))
        << "the tip follows the state";

    // An off button's tip says why it is off; an on button's what it does.
    const struct {
        bool rclone, loading, ready, wired;
        const char* tip;
    } adds[] = {
        {false, false, false, true, "Adding a remote needs rclone, and Ferrow has not found it."},
        {true, true, true, true, "Wait a moment: the list of remotes is being read."},
        {true, false, false, true, "Adding a remote waits until rclone's configuration is open."},
        {true, false, true, false,
         "Adding a remote here is still to come. Run \u201Crclone config\u201D in a terminal, then click "
         "Refresh."},
        {true, false, true, true, "Add a Google Drive, a Dropbox or a server."},
    };
    // The rows go down in rank. Missing rclone is named before anything else, then a running load
    // even when ready, then a configuration that is not open, and last a button with nothing
    // behind it.
    for (const auto& row : adds)
        EXPECT_EQ(SidebarFooter::addRemoteTip(row.rclone, row.loading, row.ready, row.wired),
                  QString::fromUtf8(row.tip));
    // Without remotes the tip says so even when the button is wired.
    EXPECT_EQ(SidebarFooter::accountsTip(false, true), "There are no remotes yet, so no one is signed in.");
    EXPECT_EQ(SidebarFooter::accountsTip(true, false),
              "The list of accounts is still to come. Each remote's tip says who it is signed in as.");

    // Declared before the footer whose command refers to it, so it is still there for as long as
    // the button can be clicked.
    int added = 0;
    // A second footer over the same host, with both commands given. The buttons that were off in
    // the view's own footer are on here, so the commands make the difference.
    SidebarFooter wired(s.env, s.host, s.remote, {[&] { ++added; }, [] {}});
    EXPECT_TRUE(wired.addButton()->isEnabled());
    EXPECT_TRUE(wired.accountsButton()->isEnabled());
    wired.addButton()->click();
    EXPECT_EQ(added, 1);
}

TEST(SidebarFooter, RefreshRenewsReloadsAndListsAFailedFolderAgainOnlyForARenewedSignIn)
{
    for (const bool renewed : {true, false}) {
        // A fresh set of panels and hosts in each pass, so the log and the count of listings start
        // from nothing.
        Sidebar s;
        s.listings.failing = true;
        s.remote.open("gd");
        ASSERT_TRUE(spinUntil([&] { return s.remote.phase().kind == BrowserModel::Phase::Kind::failed; }));
        // Listings work again from here on, so the panel's failed state comes from the earlier
        // attempt, and another attempt would count as one more call.
        s.listings.failing = false;
        const int before = s.listings.calls;
        // The sign-in of b has failed in both passes, but gd is the remote that is open. With b
        // alone the failed folder must therefore be left as it is.
        s.host.failed = renewed ? QSet<QString>{"gd", "b"} : QSet<QString>{"b"};
        s.view->footer()->refreshButton()->click();
        // The click starts a task under the host's owner. Waiting until none is running makes sure
        // that the renewal and the reload have both been logged.
        ASSERT_TRUE(spinUntil([&] { return s.host.owner.running() == 0; }));
        EXPECT_EQ(s.host.log,
                  (QStringList{renewed ? "renewed b,gd" : "renewed b", "reload force=1 recheck=0"}));
        s.settle();
        // Events are run first, so a listing that was put off would be counted too. One more call
        // is expected if gd was among the failed sign-ins, and none otherwise.
        EXPECT_EQ(s.listings.calls, before + (renewed ? 1 : 0)) << renewed;
    }
}

TEST(SidebarView, TheOpenRemotesMeterStandsUnderTheListWhileItCounts)
{
    Sidebar s;
    MeterFigures counted;
    counted.used = 5'000'000'000;
    counted.cap = 750'000'000'000;
    // Answers for every account, so the server further down lacks its meter because of what it is
    // and not for want of figures.
    s.host.everyMeter = counted;
    s.remote.open("gd");
    ASSERT_TRUE(s.view->meter());
    // Asks for the widget's own flag. The view is not shown in this test, so isVisible would be
    // false in each case and prove nothing.
    EXPECT_FALSE(s.view->meter()->isHidden()) << "a Drive remote of no known account";
    s.remote.open("a");
    EXPECT_TRUE(s.view->meter()->isHidden()) << "a server has no meter";
    s.remote.open("gd");
    // Takes the figures away while gd stays open. The host does not announce it, so the meter goes
    // with the refresh that follows.
    s.host.everyMeter.reset();
    s.view->refresh();
    EXPECT_TRUE(s.view->meter()->isHidden()) << "nothing counted";
}
