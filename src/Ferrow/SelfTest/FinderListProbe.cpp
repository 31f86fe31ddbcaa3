/*
 * Tries the file lists of the running window with made-up clicks and keys, and writes a line on
 * each outcome. `finderListProbe()` runs the steps of one `FinderListSteps` in a fixed order:
 * `start()` and `listChecks()` come first, as they store the window, the tables, the scratch
 * folder and the row numbers that the rest reads, and a false from either ends the probe. After
 * each step the cancel token is looked at. What `start()` changed in the window and the local
 * panel is undone by `putBackNow()`, which a scope guard calls on every way out.
 */
#include "Ferrow/SelfTest/FinderListProbe.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/SelfTest/FinderListSteps.h"
#include "Ferrow/SelfTest/ProbeConditions.h"
#include "Ferrow/SelfTest/ProbeInput.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace Conditions = ProbeConditions;

namespace {

// A list narrower than this shows only the name and the size (the narrow layout).
constexpr int kFullWidth = 600;

// `QSaveFile` puts the file at `path` only on `commit()`, so a failed open or a short write leaves
// no half-written file. No error is returned; the caller notices by the missing row.
void writeSmallFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

// The titles of the columns shown (or hidden), in the order the heading shows them.
QStringList columnTitles(const FinderTable& table, bool hidden)
{
    QStringList out;
    const QHeaderView& head = *table.header();
    // Walks the positions on screen and turns each into the model's column, because a heading can
    // be moved away from its column's own place.
    for (int visual = 0; visual < head.count(); ++visual) {
        const int logical = head.logicalIndex(visual);
        if (head.isSectionHidden(logical) == hidden)
            out.append(table.model()->headerData(logical, Qt::Horizontal).toString());
    }
    return out;
}

// Returns the model's column, not its place on screen, and finds hidden columns too; -1 when no
// heading has the title.
int columnTitled(const FinderTable& table, const QString& title)
{
    for (int column = 0; column < table.model()->columnCount(); ++column)
        if (table.model()->headerData(column, Qt::Horizontal).toString() == title)
            return column;
    return -1;
}

// Whether the first two rows are drawn on different bands, read from the list's own picture at the
// right edge, where no text or symbol is drawn.
bool drawsStripes(FinderTable& table)
{
    const QAbstractItemModel& model = *table.model();
    if (model.rowCount() < 2)
        return false;
    const QImage picture = table.viewport()->grab().toImage();
    // The picture is measured in device pixels and the widget in logical ones. At a scale of 2,
    // x=497 in a viewport 500 wide is read at 994.
    const qreal scale = picture.devicePixelRatio();
    const int x = table.viewport()->width() - 3;
    const auto at = [&](int row) {
        const int y = table.visualRect(model.index(row, 0)).center().y();
        return picture.pixelColor(int(x * scale), int(y * scale));
    };
    // Any difference in colour counts, a highlighted row's as well, so this has to be read before
    // one of the two rows is chosen; `listChecks()` keeps to that.
    return at(0) != at(1);
}

// Separators have no text and are left out; no menu gives an empty list.
QStringList itemTitles(QMenu* menu)
{
    QStringList out;
    if (menu)
        for (const QAction* action : menu->actions())
            if (!action->text().isEmpty())
                out.append(action->text());
    return out;
}

} // namespace

QWidget* mainWindow()
{
    // Takes the first visible main window that has a central widget, and null when there is none.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(widget);
            window && window->isVisible() && window->centralWidget())
            return window;
    return nullptr;
}

QString FinderListSteps::menuLine(const QStringList& offered)
{
    const QStringList wanted{QStringLiteral("Date Modified"), QStringLiteral("Size"), QStringLiteral("Kind")};
    // Further entries and another order are accepted; just the absence of one of the three is a
    // PROBLEM.
    const bool all = std::all_of(wanted.cbegin(), wanted.cend(),
                                 [&](const QString& title) { return offered.contains(title); });
    return QStringLiteral("finder list: the headings' right click offers %1 %2")
        .arg(offered.join(u','), verdict(all));
}

QString FinderListSteps::columnsLine(const QStringList& shown, const QStringList& hidden, int rowHeight,
                                     int remoteRows, int macRows, bool stripes)
{
    // The verdict looks at the columns alone, and for the shown ones at their order too. Row
    // height, row counts and stripes are reported without being judged. The fixed `tables=2` holds
    // because `start()` ends the probe at any other number.
    const bool ok = shown == QStringList{QStringLiteral("Name"), QStringLiteral("Date Modified"),
                                         QStringLiteral("Size")} &&
                    hidden == QStringList{QStringLiteral("Kind")};
    return QStringLiteral("finder list: tables=2 columns=%1 hidden=%2 row height=%3 rows remote=%4 local=%5 "
                          "stripes=%6 %7")
        .arg(shown.join(u','), hidden.join(u','))
        .arg(rowHeight)
        .arg(remoteRows)
        .arg(macRows)
        .arg(ReportWords::boolean(stripes), verdict(ok));
}

QString FinderListSteps::verdict(bool ok)
{
    return ok ? QStringLiteral("ok") : QStringLiteral("PROBLEM");
}

QCoro::Task<bool> FinderListSteps::pause(double seconds)
{
    // A condition that is never met makes `run.wait` use up the whole time, unless the run is
    // cancelled. The time passes without blocking the event loop, so the interface can catch up.
    const std::function<bool()> never = [] { return false; };
    co_await run.wait(seconds, never);
    co_return true;
}

QCoro::Task<bool> FinderListSteps::toFront()
{
    window->raise();
    window->activateWindow();
    QWidget* const shown = window;
    // A window manager may refuse the activation, so the result says whether the window became
    // active within 3 s.
    const std::function<bool()> active = [shown] { return shown->isActiveWindow(); };
    co_return co_await run.wait(3, active);
}

QCoro::Task<bool> FinderListSteps::focusOn(FinderTable* list)
{
    list->setFocus(Qt::OtherFocusReason);
    QWidget* const shown = window;
    // Focus on a child of the list counts too, as the condition asks for focus within it.
    const std::function<bool()> inside = [shown, list] {
        return Conditions::focusWithin(shown->focusWidget(), *list);
    };
    co_return co_await run.wait(2, inside);
}

QCoro::Task<bool> FinderListSteps::start()
{
    BrowserModel& panel = run.browser;
    window = mainWindow();
    mac = panel.partner.data();
    // Nothing has been changed at this point, so there is nothing to undo when the probe ends
    // here.
    if (!window || !mac) {
        run.write(QStringLiteral("finder list: no window PROBLEM"));
        co_return false;
    }
    folder = scratchFolder(QStringLiteral("mac"));
    // Makes exactly three rows: `inner`, one.txt and two.mov. Later steps rely on the names, and
    // on `inner` staying empty.
    if (folder) {
        QDir(*folder).mkpath(QStringLiteral("inner"));
        writeSmallFile(QDir(*folder).filePath(QStringLiteral("one.txt")), "one\n");
        writeSmallFile(QDir(*folder).filePath(QStringLiteral("two.mov")), "two\n");
        // Remembered before the panel moves; an empty value means that it stood nowhere, which
        // `putBackNow()` treats differently from a place to return to.
        macBefore = mac->location();
        mac->go(RemoteLocation(QStringLiteral(":local"), *folder), true);
    }
    BrowserModel* const local = mac;
    // Also waits for a refresh to end, since a loaded panel can still be showing the rows from
    // before it.
    const std::function<bool()> three = [local] {
        return local->phase().kind == BrowserModel::Phase::Kind::loaded && !local->refreshing() &&
               local->visible().size() == 3;
    };
    // The outcome is not looked at: if the folder did not come up, `frontChecks()` says so when it
    // cannot find one.txt.
    co_await run.wait(8, three);
    QWidget* const shown = window;
    const std::function<bool()> two = [shown] { return ProbeInput::tables(*shown).size() == 2; };
    co_await run.wait(8, two);
    // Read afresh, because the wait may have ended by its limit with another number of tables.
    QList<FinderTable*> lists = ProbeInput::tables(*window);
    if (lists.size() != 2) {
        run.write(
            QStringLiteral("finder list: tables=%1 PROBLEM (two expected, one a panel)").arg(lists.size()));
        co_return false;
    }
    // All later steps count on this order: the local panel's table first, the remote panel's
    // second.
    macList = lists.at(0);
    remoteList = lists.at(1);
    // A small screen leaves the lists in their narrow layout, which hides the columns checked here:
    // the window grows until both lists have their whole width.
    FinderTable* const left = macList;
    FinderTable* const right = remoteList;
    // Saved before the first resize. A set `frame` is also the sign to `putBackNow()` that the
    // window has to be put back.
    frame = window->geometry();
    states = window->windowState();
    for (int grow = 0; grow < 4 && (left->narrow() || right->narrow()); ++grow) {
        const int narrowest = std::min(left->width(), right->width());
        // The two lists share the width, so what the narrower one lacks is added twice, and 40
        // more for good measure. With lists of 500 in a window of 1100 this gives 1100 + 2 × 100 +
        // 40 = 1340. The loop gives up after four rounds, for instance on a screen with no more
        // room.
        window->resize(window->width() + 2 * std::max(kFullWidth - narrowest, 0) + 40, window->height());
        // A changed width shows that the layout has taken up the new size; without this wait the
        // next round would reckon with the old widths.
        const std::function<bool()> laidOut = [left, right, narrowest] {
            return (!left->narrow() && !right->narrow()) ||
                   std::min(left->width(), right->width()) != narrowest;
        };
        co_await run.wait(2, laidOut);
    }
    co_await pause(0.3);
    co_return true;
}

QCoro::Task<bool> FinderListSteps::listChecks()
{
    BrowserModel& panel = run.browser;
    const QStringList shown = columnTitles(*remoteList, false);
    const QStringList hidden = columnTitles(*remoteList, true);
    const QAbstractItemModel& rows = *remoteList->model();
    const int rowHeight = rows.rowCount() > 0 ? remoteList->visualRect(rows.index(0, 0)).height() : 0;
    QMenu* menu = remoteList->headerMenu();
    run.write(menuLine(itemTitles(menu)));
    // The menu was made for this call and belongs to it, so it goes once its titles are read.
    delete menu;
    run.write(columnsLine(shown, hidden, rowHeight, rows.rowCount(), macList->model()->rowCount(),
                          drawsStripes(*remoteList)));

    // Each search runs only if the one before found its row, so a filled `sub` means that all
    // three are there and the reads below are valid.
    const std::optional<int> zebra = Conditions::row(panel, QStringLiteral("zebra.txt"));
    const std::optional<int> a = zebra ? Conditions::row(panel, QStringLiteral("a.txt")) : std::nullopt;
    const std::optional<int> sub = a ? Conditions::row(panel, QStringLiteral("sub")) : std::nullopt;
    if (!sub) {
        run.write(QStringLiteral("finder list: the throwaway folder is not as made (%1 rows) PROBLEM")
                      .arg(panel.visible().size()));
        co_return false;
    }
    // These numbers hold for the present sorting, so the steps that use them, `clicks()` and
    // `keys()`, must come before `headings()`.
    zebraRow = *zebra;
    aRow = *a;
    subRow = *sub;

    // Chooses in the table and then watches the panel's model, to see that the choice travels from
    // the view to the model.
    remoteList->selectionModel()->select(rows.index(aRow, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    BrowserModel* const remote = &panel;
    const int chosen = aRow;
    const std::function<bool()> reached = [remote, chosen] {
        return Conditions::chosenExactly(*remote, chosen);
    };
    const bool reaches = co_await run.wait(2, reached);
    run.write(QStringLiteral("finder list: the table's choice reaches the panel=%1 %2")
                  .arg(ReportWords::boolean(reaches), verdict(reaches)));
    // Leaves no choice behind, so that the next steps start from an empty one.
    panel.setSelection(ListSelection{});
    co_await pause(0.3);
    co_return true;
}

QCoro::Task<void> FinderListSteps::clicks()
{
    BrowserModel* const remote = &run.browser;
    // Stored in the member because `frontChecks()` reads it later. Any value but 1 keeps the
    // window behind.
    front = run.environment.value(QStringLiteral("FR_SELFTEST_FRONT")) == u"1";
    if (!front) {
        run.write(QStringLiteral("finder list: clicks on rows not tried (the window stays behind; "
                                 "FR_SELFTEST_FRONT=1 tries them)"));
        co_return;
    }
    co_await toFront();
    const int zebra = zebraRow;
    const int a = aRow;
    // The three clicks build on one another: this one sets the start of the range, the Shift click
    // extends it to a.txt, and the Ctrl click takes a.txt out again. Each waits for its effect in
    // the model before the next is sent.
    ProbeInput::click(*remoteList, zebra, 1, Qt::NoModifier);
    const std::function<bool()> chosenOne = [remote, zebra] {
        return Conditions::chosenExactly(*remote, zebra);
    };
    const bool one = co_await run.wait(2, chosenOne);
    ProbeInput::click(*remoteList, a, 1, Qt::ShiftModifier);
    const std::function<bool()> ranged = [remote, zebra, a] {
        return Conditions::rangeChosen(*remote, zebra, a);
    };
    const bool range = co_await run.wait(2, ranged);
    ProbeInput::click(*remoteList, a, 1, Qt::ControlModifier);
    const std::function<bool()> gone = [remote, a] { return Conditions::letGo(*remote, a); };
    const bool letGo = co_await run.wait(2, gone);
    run.write(QStringLiteral(
                  "finder list: click chooses one=%1 shift-click a range=%2 ctrl-click lets one go=%3 %4")
                  .arg(ReportWords::boolean(one), ReportWords::boolean(range), ReportWords::boolean(letGo),
                       verdict(one && range && letGo)));
}

QCoro::Task<void> FinderListSteps::keys()
{
    BrowserModel* const remote = &run.browser;
    remoteList->setFocus(Qt::OtherFocusReason);
    // The letter should choose the row `sub`, and F2 then acts on that choice, so a failed jump
    // can make the second result meaningless.
    ProbeInput::key(*window, Qt::Key_S, QStringLiteral("s"));
    const int sub = subRow;
    const std::function<bool()> onSub = [remote, sub] { return Conditions::chosenExactly(*remote, sub); };
    const bool jumps = co_await run.wait(2, onSub);
    ProbeInput::key(*window, Qt::Key_F2, QString());
    const std::function<bool()> asks = [remote] { return Conditions::renaming(*remote); };
    const bool renames = co_await run.wait(2, asks);
    // Takes the sheet away unanswered, so that nothing is renamed and the Tab check below starts
    // without it.
    remote->setSheet(std::nullopt);
    run.write(
        QStringLiteral("finder list: typing jumps=%1 F2 renames=%2 %3")
            .arg(ReportWords::boolean(jumps), ReportWords::boolean(renames), verdict(jumps && renames)));
    co_await pause(0.3);

    // Tab walks on to the window's next control, Shift+Tab comes back to the list.
    remoteList->setFocus(Qt::OtherFocusReason);
    ProbeInput::key(*window, Qt::Key_Tab, QStringLiteral("\t"));
    QWidget* const shown = window;
    FinderTable* const list = remoteList;
    // Having no focused widget does not count as leaving the list; some other control must hold
    // the focus.
    const std::function<bool()> away = [shown, list] {
        return shown->focusWidget() && !Conditions::focusWithin(shown->focusWidget(), *list);
    };
    const bool forth = co_await run.wait(2, away);
    // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier still set.
    ProbeInput::key(*window, Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    const std::function<bool()> onList = [shown, list] {
        return Conditions::focusWithin(shown->focusWidget(), *list);
    };
    const bool back = co_await run.wait(2, onList);
    run.write(QStringLiteral("finder list: Tab to the next control=%1 and back=%2 %3")
                  .arg(ReportWords::boolean(forth), ReportWords::boolean(back), verdict(forth && back)));
}

QCoro::Task<void> FinderListSteps::headings()
{
    BrowserModel* const remote = &run.browser;
    const int size = columnTitled(*remoteList, QStringLiteral("Size"));
    const int name = columnTitled(*remoteList, QStringLiteral("Name"));
    QStringList trail;
    // If either heading is missing nothing is clicked, the trail stays empty and the verdict is
    // PROBLEM.
    if (size >= 0 && name >= 0) {
        ProbeInput::clickHeader(*remoteList->header(), size);
        const std::function<bool()> bySize = [remote] { return remote->sort().key == SortKey::size; };
        co_await run.wait(2, bySize);
        // Added whether or not the wait succeeded, so the line shows the sorting that was really
        // there.
        trail.append(Conditions::sortWord(remote->sort()));
        co_await pause(0.6);
        ProbeInput::clickHeader(*remoteList->header(), size);
        // The key is already the size here, so only the direction is left to wait for.
        const std::function<bool()> upwards = [remote] { return remote->sort().ascending; };
        co_await run.wait(2, upwards);
        trail.append(Conditions::sortWord(remote->sort()));
        co_await pause(0.6);
        // The last click also puts the list back in order of name, for the steps that follow.
        ProbeInput::clickHeader(*remoteList->header(), name);
        const std::function<bool()> byName = [remote] { return remote->sort().key == SortKey::name; };
        co_await run.wait(2, byName);
        trail.append(Conditions::sortWord(remote->sort()));
    }
    // Expects a first click on Size to sort downwards, a second to turn it round, and a click on
    // Name to start upwards.
    const bool ok =
        trail == QStringList{QStringLiteral("size-"), QStringLiteral("size+"), QStringLiteral("name+")};
    run.write(QStringLiteral("finder list: headings sort %1 %2")
                  .arg(trail.join(QStringLiteral(" then ")), verdict(ok)));
}

// Does not wait for anything, so that the scope guard can call it. It may run twice, from
// `putBack()` and then from the guard: the folder is reset after the first time, which leaves just
// the window to be looked at again.
void FinderListSteps::putBackNow()
{
    // The panel leaves the scratch folder before the folder is removed below, so that it is not
    // left showing a place that no longer exists.
    if (mac && folder) {
        if (macBefore && mac->location() != macBefore)
            mac->go(*macBefore, false);
        // A self-test launch opens no place in the local panel: it stood nowhere, and stands nowhere
        // again, rather than in a folder that is about to go.
        else if (!macBefore && mac->location())
            mac->forget(LocalFolder::remoteName());
    }
    if (folder) {
        QDir(*folder).removeRecursively();
        folder.reset();
    }
    // `frame` is empty if `start()` ended before it got as far as widening the window.
    if (!window || !frame)
        return;
    // A window the widening took out of maximised is given its state back, which brings its frame
    // with it: a geometry set from here would make it a normal window the size of the screen. One
    // still in its state (no window manager framed it) gets its frame back.
    const Qt::WindowStates framed = Qt::WindowMaximized | Qt::WindowFullScreen;
    // True when the window was maximised or full screen before and is neither now. The bits are
    // added to the present state, so its other flags stay as they are.
    if ((states & framed) && !(window->windowState() & framed))
        window->setWindowState(window->windowState() | (states & framed));
    else if (window->geometry() != *frame)
        window->setGeometry(*frame);
}

QCoro::Task<void> FinderListSteps::putBack()
{
    putBackNow();
    if (!window || !frame)
        co_return;
    // The window may be closed during the wait, so it is held by a guarded pointer, and its going
    // ends the wait.
    const QPointer<QWidget> shown = window;
    const QRect before = *frame;
    const Qt::WindowStates was = states;
    const std::function<bool()> framed = [shown, before, was] {
        // State and geometry have to match what was saved, since a window manager may apply the
        // two at different moments.
        return !shown || (shown->windowState() == was && shown->geometry() == before);
    };
    co_await run.wait(3, framed);
}

QCoro::Task<void> finderListProbe(SelfTestRun& run)
{
    FinderListSteps steps{run};
    // Every end of the probe after the folder was made removes it, the local panel first going back
    // to where it stood, and a window the probe widened goes back to the frame it had, so that the
    // window's lines and pictures show the user's.
    const auto cleanUp = qScopeGuard([&steps] { steps.putBackNow(); });
    // A closed window cancels the run: its waits end at once, and no step after them acts on it.
    using Gate = QCoro::Task<bool> (FinderListSteps::*)();
    // Gates return whether the rest makes sense at all; the steps further down report their own
    // failures and let the probe go on.
    static constexpr Gate kGates[] = {&FinderListSteps::start, &FinderListSteps::listChecks};
    for (const Gate gate : kGates) {
        // The task gets a name and is then moved into the `co_await`, so that no temporary is made
        // inside it.
        QCoro::Task<bool> step = (steps.*gate)();
        const bool passed = co_await std::move(step);
        if (!passed || run.token.isCancelled())
            co_return;
    }
    using Step = QCoro::Task<void> (FinderListSteps::*)();
    // The order matters: `clicks()` sets the flag that `frontChecks()` reads, `keys()` needs the
    // rows as they stood before `headings()` sorts them, and `frontChecks()` returns the remote
    // panel to its top before `drops()`.
    static constexpr Step kSteps[] = {&FinderListSteps::clicks,   &FinderListSteps::keys,
                                      &FinderListSteps::headings, &FinderListSteps::frontChecks,
                                      &FinderListSteps::drops,    &FinderListSteps::sizes};
    for (const Step each : kSteps) {
        QCoro::Task<void> step = (steps.*each)();
        co_await std::move(step);
        if (run.token.isCancelled())
            co_return;
    }
    // The drops' uploads read the folder until their last look has ended.
    co_await run.settle(15);
    // Puts things back and waits for the window to follow. A cancelled run skips the wait and
    // leaves the work to the scope guard.
    if (!run.token.isCancelled())
        co_await steps.putBack();
}

} // namespace Ferrow::SelfTest
