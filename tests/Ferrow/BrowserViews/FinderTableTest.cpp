// The file table over a panel: its rows against the panel's (with folders unfolded and folded), the
// keys, the headers' sorting, the stored column arrangement, the menus of both sides, drags out of the
// local panel and drops onto the remote one as real drag events.

#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FileMenu.h"
#include "Ferrow/BrowserViews/FinderCells.h"
#include "Ferrow/BrowserViews/FinderColumns.h"
#include "Ferrow/BrowserViews/FinderText.h"
#include "Ferrow/BrowserViews/RecordingActions.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

namespace {

// Drives a file table over a panel filled with fixed sample rows and checks that the two agree.
// The helper struct below puts together a host, recorded actions, a browser model and a table, in
// that order, because the later ones refer to the earlier. A test then acts at one end, through a
// key, a header click, a menu action, a drag event or a call on the model, and reads the outcome
// at the other: the rows shown, the selection, the place opened, the recorded calls, the stored
// settings or the painted pixels. Entries are identified by ids that for these samples are their
// paths, so helpers turn names into ids and back.
RemoteEntry file(const QString& remote, const QString& path, qint64 size = 10)
{
    // The fixed UTC time gives all sample files the same modification date, so it is their names
    // and sizes that tell them apart in a sorted list.
    return RemoteEntry(std::nullopt, RemoteLocation(remote, path), false, size,
                       QDateTime(QDate(2026, 1, 28), QTime(22, 58), Qt::UTC));
}

// No size or date is given, which is why a folder's cells read "--" until a total is loaded for
// it.
RemoteEntry folder(const QString& remote, const QString& path)
{
    return RemoteEntry(std::nullopt, RemoteLocation(remote, path), true);
}

struct Panel {
    // The local side ignores `remote`: its rows are always under ":local", whatever name is
    // passed.
    explicit Panel(BrowserModel::Side side, const QString& remote = QStringLiteral("drive"))
        : remoteName(side == BrowserModel::Side::local ? QStringLiteral(":local") : remote)
    {
        host.addRemote(QStringLiteral("drive"), QStringLiteral("drive"));
        browser = std::make_unique<BrowserModel>(host, side);
        // Local paths are absolute and remote ones start at the remote's root, so the same row is
        // "/data/Alpha" on one side and "Alpha" on the other. The slash belongs to the prefix,
        // since the folder itself is loaded as "/data" without one.
        const QString base = side == BrowserModel::Side::local ? QStringLiteral("/data/") : QString();
        // The rows are loaded before the table exists, so the table has to pick up what is already
        // there as well as follow later changes. The sizes all differ, and notes.txt is empty on
        // purpose, for the wording of zero bytes.
        browser->loadSample(
            RemoteLocation(remoteName,
                           side == BrowserModel::Side::local ? QStringLiteral("/data") : QString()),
            {folder(remoteName, base + "Alpha"), folder(remoteName, base + "Beta"),
             file(remoteName, base + "clip.mov", 3000), file(remoteName, base + "notes.txt", 0),
             file(remoteName, base + "photo.jpg", 1500000)});
        table = std::make_unique<FinderTable>(*browser, actions, ViewEnv{});
        table->resize(900, 600);
        // A folder of these samples cannot be listed, so it folds back soon after it unfolds.
        QObject::connect(browser.get(), &BrowserModel::changed, [this] {
            // `changed` can come many times while a folder stays unfolded, so a name is added only
            // once. Only the last part of the id is kept: "/data/Alpha" is noted as "Alpha".
            for (const QString& id : browser->unfolded())
                if (!unfoldedSeen.contains(RemoteLocation(QString(), id).name()))
                    unfoldedSeen.append(RemoteLocation(QString(), id).name());
        });
    }
    // The reference points into the panel's own rows, so it holds only until they are replaced.
    // Look the row up again after loading, sorting or folding, as the tests do.
    const RemoteEntry& row(const QString& name) const
    {
        for (const RemoteEntry& entry : browser->rows())
            if (entry.name() == name)
                return entry;
        // The fatal gtest macros return from a void function and cannot be used here. An exception
        // ends the test just as well, and a misspelt name does not go on as some other row.
        throw std::runtime_error("no such row");
    }
    // Reads the ids from the table's model and not from the panel, so a comparison with the
    // expected names tests what the table took over. The shared row's id is not a path and gets
    // its label by hand.
    QStringList shown() const
    {
        QStringList out;
        for (const QString& id : table->listModel().shownIds())
            out.append(id == FileListModel::sharedRowId() ? QStringLiteral("Shared with me")
                                                          : RemoteLocation(QString(), id).name());
        return out;
    }
    // Goes through the panel, not the table's selection model, and replaces what was chosen; an
    // empty list clears it.
    void choose(const QStringList& names)
    {
        QSet<QString> ids;
        for (const QString& name : names)
            ids.insert(row(name).id);
        browser->choose(ids);
    }
    // Calls the table's key handler directly, without the event loop, so the result is its own
    // answer: true when it used up the key, false when the key is left to the plain table view or
    // to the window.
    bool key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        return table->handleKey(&event);
    }

    QString remoteName;
    // The browser is built with a reference to the host, and the table with references to the
    // browser and the actions. Members are destroyed in reverse order, so these two must stay
    // declared above the pointers: the table goes before the browser, and the browser before the
    // host.
    FerrowTest::BrowserTestHost host;
    FerrowTest::RecordingActions actions;
    std::unique_ptr<BrowserModel> browser;
    std::unique_ptr<FinderTable> table;
    // Names in the order they were first seen unfolded. They stay here after the folder has folded
    // back, which lets a test still see that the unfolding took place.
    QStringList unfoldedSeen;
};

} // namespace

TEST(FileTable, FollowsThePanelsRowsThroughUnfoldingAndFolding)
{
    Panel panel(BrowserModel::Side::local);
    // Checks the model's signals and indexes by itself on each change. In this mode it logs a
    // warning instead of failing the test, so the verdict comes from the expectations on rows and
    // faults below.
    QAbstractItemModelTester tester(&panel.table->listModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(panel.shown(), (QStringList{"Alpha", "Beta", "clip.mov", "notes.txt", "photo.jpg"}));

    panel.browser->loadSampleInside(
        panel.row("Alpha"), {file(":local", "/data/Alpha/a1.txt"), folder(":local", "/data/Alpha/Sub")});
    // The children were handed over with the file first, yet Sub stands above a1.txt: rows inside
    // a folder are ordered like the top level, folders before files.
    EXPECT_EQ(panel.shown(),
              (QStringList{"Alpha", "Sub", "a1.txt", "Beta", "clip.mov", "notes.txt", "photo.jpg"}));
    EXPECT_TRUE(panel.table->isExpanded(panel.table->listModel().indexOf(panel.row("Alpha").id)));
    EXPECT_EQ(panel.table->listModel().consistencyFaults(), QStringList());

    // Unfolds a second level. The new row must land right after Sub and ahead of its sibling
    // a1.txt, while b.txt goes in below Beta, so positions have to count the rows already inserted
    // above.
    panel.browser->loadSampleInside(panel.row("Sub"), {file(":local", "/data/Alpha/Sub/s.txt")});
    panel.browser->loadSampleInside(panel.row("Beta"), {file(":local", "/data/Beta/b.txt")});
    EXPECT_EQ(panel.shown(), (QStringList{"Alpha", "Sub", "s.txt", "a1.txt", "Beta", "b.txt", "clip.mov",
                                          "notes.txt", "photo.jpg"}));
    EXPECT_EQ(panel.table->listModel().consistencyFaults(), QStringList());

    // Folding takes the folder's rows and everything unfolded below it; the view folds with it.
    const QModelIndex alpha = panel.table->listModel().indexOf(panel.row("Alpha").id);
    // This folds from the view's side, where the other steps started in the panel. The check on
    // `unfolded()` below shows that the fold reached the panel too.
    panel.table->collapse(alpha);
    EXPECT_EQ(panel.shown(), (QStringList{"Alpha", "Beta", "b.txt", "clip.mov", "notes.txt", "photo.jpg"}));
    EXPECT_FALSE(panel.browser->unfolded().contains(panel.row("Alpha").id));
    EXPECT_EQ(panel.table->listModel().consistencyFaults(), QStringList());

    // A new order replaces the rows at once, the unfolded folder's with them.
    panel.browser->setSort(EntrySort{SortKey::name, false});
    // Descending order turns round each group by itself: Beta and Alpha still precede the files,
    // and b.txt travels with its folder.
    EXPECT_EQ(panel.shown(), (QStringList{"Beta", "b.txt", "Alpha", "photo.jpg", "notes.txt", "clip.mov"}));
    EXPECT_TRUE(panel.table->isExpanded(panel.table->listModel().indexOf(panel.row("Beta").id)));
    EXPECT_EQ(panel.table->listModel().consistencyFaults(), QStringList());
}

TEST(FileTable, CellsSayWhatTheEntriesAre)
{
    Panel panel(BrowserModel::Side::remote);
    const FileListModel& model = panel.table->listModel();
    const auto cell = [&](const QString& name, int column) {
        return model.data(model.indexOf(panel.row(name).id, column)).toString();
    };
    EXPECT_EQ(cell("Alpha", FileListModel::sizeColumn), "--");
    EXPECT_EQ(cell("notes.txt", FileListModel::sizeColumn), "Zero bytes");
    // 1,500,000 bytes read as 1.5 MB, so units are steps of 1000; with steps of 1024 the same size
    // would come to about 1.4.
    EXPECT_EQ(cell("photo.jpg", FileListModel::sizeColumn), "1.5 MB");
    EXPECT_EQ(cell("Alpha", FileListModel::kindColumn), "Folder");
    EXPECT_EQ(cell("Alpha", FileListModel::modifiedColumn), "--");
    // A folder whose total is known to be zero must read differently from one whose total is not
    // known: "--" before this call, "Zero bytes" after it.
    panel.browser->loadSampleSizes({{panel.row("Alpha").id, 0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(cell("Alpha", FileListModel::sizeColumn), "Zero bytes");

    // The present moment is passed in, so the result does not depend on the day the test runs. An
    // hour before noon is still 10 March, hence "Today"; a day before is 9 March, hence
    // "Yesterday" with the time after it.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    EXPECT_EQ(FinderText::date(now.addSecs(-3600), FinderText::DateLength::dateOnly, now), "Today");
    EXPECT_TRUE(
        FinderText::date(now.addDays(-1), FinderText::DateLength::longForm, now).startsWith("Yesterday, "));
    // Each width takes the longest form that fits, the comparisons inclusive.
    const auto& widest = FinderText::widest();
    // The first limit itself still takes the long form, and one pixel less drops to the short one.
    // A width of 1 gets the date alone, as the last form is used even where nothing can fit.
    EXPECT_EQ(FinderText::dateLength(widest[0]), FinderText::DateLength::longForm);
    EXPECT_EQ(FinderText::dateLength(widest[0] - 1), FinderText::DateLength::shortForm);
    EXPECT_EQ(FinderText::dateLength(widest[1]), FinderText::DateLength::shortForm);
    EXPECT_EQ(FinderText::dateLength(1), FinderText::DateLength::dateOnly);
}

// Moving the selection changes no cell, so no row is announced (in a big folder that costs the view a
// pass over every row on each key); a change of what cells show still repaints them.
TEST(FileTable, OnlyAChangeOfWhatCellsShowRepaintsThem)
{
    Panel panel(BrowserModel::Side::remote);
    const FileListModel& model = panel.table->listModel();
    // Lets anything still queued from building the panel arrive before the spy starts, so that it
    // is not counted as caused by the selection.
    QCoreApplication::processEvents();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    panel.browser->move(1, false);
    panel.browser->move(1, true);
    panel.browser->click(panel.row("photo.jpg"), Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    panel.browser->loadSampleSizes({{panel.row("Alpha").id, 0}});
    QCoreApplication::processEvents();
    // At least one announcement is asked for, not an exact number: how the model groups its
    // changes is left free.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(model.indexOf(panel.row("Alpha").id, FileListModel::sizeColumn)).toString(),
              "Zero bytes");
}

TEST(FileTable, KeysOfBothSides)
{
    // One key press on a fresh panel. `handled` is the expected answer of the key handler, and
    // `expect` is the one-line summary that the loop builds from whatever the key brought about.
    struct Case {
        const char* name;
        BrowserModel::Side side;
        QStringList chosen;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool handled;
        QString expect; // the place opened, the call made, or the selection left
    };
    // Some cases pin down keys that do nothing visible. Return on two rows is still used up, so it
    // does not travel on. Ctrl or Alt with N carries the text "n", and F5 comes with a private-use
    // character as text, so a check for non-empty text alone would take them for typing.
    const QList<Case> cases{
        {"return opens the one folder",
         BrowserModel::Side::remote,
         {"Alpha"},
         Qt::Key_Return,
         {},
         {},
         true,
         "go Alpha"},
        {"enter too", BrowserModel::Side::remote, {"Beta"}, Qt::Key_Enter, {}, {}, true, "go Beta"},
        {"alt down too",
         BrowserModel::Side::local,
         {"Alpha"},
         Qt::Key_Down,
         Qt::AltModifier,
         {},
         true,
         "go Alpha"},
        {"return on two rows opens nothing",
         BrowserModel::Side::remote,
         {"Alpha", "Beta"},
         Qt::Key_Return,
         {},
         {},
         true,
         "chosen Alpha,Beta"},
        {"f2 renames", BrowserModel::Side::remote, {"clip.mov"}, Qt::Key_F2, {}, {}, true, "rename clip.mov"},
        {"escape clears the selection",
         BrowserModel::Side::local,
         {"clip.mov"},
         Qt::Key_Escape,
         {},
         {},
         true,
         "chosen "},
        {"typing chooses", BrowserModel::Side::remote, {}, Qt::Key_N, {}, "n", true, "chosen notes.txt"},
        {"ctrl with a letter is ignored",
         BrowserModel::Side::remote,
         {},
         Qt::Key_N,
         Qt::ControlModifier,
         "n",
         false,
         "chosen "},
        {"alt with a letter is ignored",
         BrowserModel::Side::remote,
         {},
         Qt::Key_N,
         Qt::AltModifier,
         "n",
         false,
         "chosen "},
        {"a function key is no typing",
         BrowserModel::Side::remote,
         {},
         Qt::Key_F5,
         {},
         QString(QChar(0xF708)),
         false,
         "chosen "},
        {"right on a file is the table's",
         BrowserModel::Side::remote,
         {"clip.mov"},
         Qt::Key_Right,
         {},
         {},
         false,
         "chosen clip.mov"},
        {"right on a folder unfolds",
         BrowserModel::Side::local,
         {"Alpha"},
         Qt::Key_Right,
         {},
         {},
         true,
         "unfolded Alpha"},
        {"alt right is the window's",
         BrowserModel::Side::local,
         {"Alpha"},
         Qt::Key_Right,
         Qt::AltModifier,
         {},
         false,
         "chosen Alpha"},
        {"star unfolds every level",
         BrowserModel::Side::local,
         {"Beta"},
         Qt::Key_Asterisk,
         {},
         "*",
         true,
         "unfolded Beta"},
        {"space on the remote panel is the table's",
         BrowserModel::Side::remote,
         {"clip.mov"},
         Qt::Key_Space,
         {},
         " ",
         false,
         "chosen clip.mov"},
        {"tab without a partner is the table's",
         BrowserModel::Side::remote,
         {},
         Qt::Key_Tab,
         {},
         "\t",
         false,
         "chosen "},
        {"delete is the window's",
         BrowserModel::Side::remote,
         {"clip.mov"},
         Qt::Key_Delete,
         {},
         {},
         false,
         "chosen clip.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, so that no selection, recorded call or unfolded folder
        // carries over from the one before.
        Panel panel(c.side);
        panel.choose(c.chosen);
        EXPECT_EQ(panel.key(c.key, c.mods, c.text), c.handled);
        QString seen;
        // The strongest effect is looked for first, because the weaker ones remain true beside it.
        // Right on Alpha unfolds it and leaves it chosen: the place is still "/data", no call was
        // recorded, so the result is "unfolded Alpha"; with the selection read first it would be
        // "chosen Alpha". An empty selection gives "chosen " with its trailing space.
        if (panel.browser->location()->path.endsWith("Alpha") ||
            panel.browser->location()->path.endsWith("Beta"))
            seen = "go " + panel.browser->location()->name();
        else if (!panel.actions.calls.isEmpty())
            seen = panel.actions.calls.join(';');
        else if (!panel.unfoldedSeen.isEmpty())
            seen = "unfolded " + panel.unfoldedSeen.join(',');
        else
            seen = "chosen " + FerrowTest::RecordingActions::names(panel.browser->selectedEntries());
        EXPECT_EQ(seen, c.expect);
    }
}

TEST(FileTable, EscapeClearsTheFilterFirstAndTabIsLeftToTheWindow)
{
    Panel local(BrowserModel::Side::local);
    Panel remote(BrowserModel::Side::remote);
    // With a partner set, this covers the Tab case that the table of keys leaves out, where the
    // panel has no other panel to turn to.
    local.browser->partner = remote.browser.get();
    local.choose({"photo.jpg"});
    // The filter "o" matches photo.jpg, the chosen row, so the first Escape can be seen to empty
    // the filter and leave the selection as it was. Only the second one clears the selection.
    local.browser->setFilter("o");
    EXPECT_TRUE(local.key(Qt::Key_Escape));
    EXPECT_EQ(local.browser->filter(), "");
    EXPECT_EQ(FerrowTest::RecordingActions::names(local.browser->selectedEntries()), "photo.jpg");
    EXPECT_TRUE(local.key(Qt::Key_Escape));
    EXPECT_TRUE(local.browser->selection().isEmpty());

    // Tab walks the window's controls in reading order, past the other panel's path bar and filter.
    const int before = remote.browser->focusListRequest();
    // The answer alone would not show a side effect, so the other panel's request counter is
    // compared too: unchanged means it was not asked to take the focus.
    EXPECT_FALSE(local.key(Qt::Key_Tab, {}, "\t"));
    EXPECT_EQ(remote.browser->focusListRequest(), before);
}

TEST(FileTable, TheSharedWithMeRowOpensOnReturnAndHasNoMenu)
{
    // Built by hand instead of with the struct above, because the host has to list the remote as
    // having shared files for the extra row to appear.
    FerrowTest::BrowserTestHost host;
    host.addRemote("drive", "drive");
    host.sharedWithMe.insert("drive");
    FerrowTest::RecordingActions actions;
    BrowserModel browser(host, BrowserModel::Side::remote);
    browser.loadSample(RemoteLocation("drive", ""), {folder("drive", "Work")});
    FinderTable table(browser, actions, ViewEnv{});
    ASSERT_TRUE(browser.showsSharedWithMeRow());
    EXPECT_EQ(table.listModel().shownIds(), (QStringList{FileListModel::sharedRowId(), "Work"}));
    browser.chooseSharedWithMeRow();
    // Row 0 under the empty parent is the shared row. It was chosen through the panel, so this
    // also shows that the choice reached the table's selection.
    EXPECT_TRUE(table.selectionModel()->isRowSelected(0, {}));
    EXPECT_EQ(table.menuFor({FileListModel::sharedRowId()}), nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(table.handleKey(&enter));
    // Remote and path are the same as at the start, an empty path on "drive". It is the third
    // argument that tells the shared top from the remote's own root, and the next check confirms
    // it through the panel.
    EXPECT_EQ(browser.location(), RemoteLocation("drive", "", true));
    EXPECT_TRUE(browser.atSharedWithMeTop());
}

TEST(FileTable, ChoosingRowsInTheTableChoosesThemInThePanelAndBack)
{
    Panel panel(BrowserModel::Side::remote);
    const FileListModel& model = panel.table->listModel();
    // The range covers several cells in each of two neighbouring rows, and the panel must still
    // get each entry once.
    panel.table->selectionModel()->select(
        QItemSelection(model.indexOf(panel.row("Beta").id), model.indexOf(panel.row("clip.mov").id, 3)),
        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(FerrowTest::RecordingActions::names(panel.browser->selectedEntries()), "Beta,clip.mov");
    panel.browser->selectAll();
    // `selectedRows` counts a row only when all of its columns are selected, so 5 means that the
    // panel's choice was applied across whole rows.
    EXPECT_EQ(panel.table->selectionModel()->selectedRows().size(), 5);
    panel.browser->setSelection(ListSelection{});
    EXPECT_TRUE(panel.table->selectionModel()->selectedRows().isEmpty());
}

TEST(FileTable, HeadersSortAsTheirColumnsDo)
{
    Panel panel(BrowserModel::Side::remote);
    QHeaderView* header = panel.table->header();
    // Aims at the middle of the heading, since a press near its edge would begin a resize instead
    // of a sort. The position is that of the viewport, which is where the click is sent.
    const auto click = [&](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    panel.table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.table.get()));
    click(FileListModel::sizeColumn);
    // Each column has its own first direction: size and date begin descending, with the largest
    // and newest on top, and the name begins ascending. A second click on the same heading turns
    // the order round.
    EXPECT_EQ(panel.browser->sort(), (EntrySort{SortKey::size, false}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(FileListModel::sizeColumn);
    EXPECT_EQ(panel.browser->sort(), (EntrySort{SortKey::size, true}));
    click(FileListModel::modifiedColumn);
    EXPECT_EQ(panel.browser->sort(), (EntrySort{SortKey::modified, false}));
    click(FileListModel::nameColumn);
    EXPECT_EQ(panel.browser->sort(), (EntrySort{SortKey::name, true}));
    EXPECT_EQ(header->sortIndicatorSection(), int(FileListModel::nameColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST(FileTable, TheColumnArrangementIsStoredAndRead)
{
    FinderColumns standard = FinderColumns::standard();
    EXPECT_FALSE(standard.columns[FileListModel::kindColumn].visible);
    // Text that cannot be used gives the whole standard arrangement. The last string is valid JSON
    // but describes a single column, and it is not merged with the defaults for the others.
    for (const QString& bad : {QString(), QString("not json"), QString("[]"), QString("{\"name\":{}}"),
                               QString("{\"name\":{\"visible\":true,\"width\":10,\"position\":0}}")})
        EXPECT_EQ(FinderColumns::decode(bad), standard) << bad.toStdString();

    Panel panel(BrowserModel::Side::remote);
    QHeaderView* header = panel.table->header();
    header->setSectionHidden(FileListModel::kindColumn, false);
    // `moveSection` takes places on screen while the constants are logical columns, hence the two
    // conversions.
    header->moveSection(header->visualIndex(FileListModel::sizeColumn),
                        header->visualIndex(FileListModel::modifiedColumn));
    header->resizeSection(FileListModel::kindColumn, 150);
    // Nothing is told to save: the table writes the arrangement as the header changes, so the
    // settings already hold all three edits here.
    const FinderColumns stored = FinderColumns::decode(panel.host.appSettings->finderColumns());
    EXPECT_TRUE(stored.columns[FileListModel::kindColumn].visible);
    EXPECT_EQ(stored.columns[FileListModel::kindColumn].width, 150);
    EXPECT_LT(stored.columns[FileListModel::sizeColumn].position,
              stored.columns[FileListModel::modifiedColumn].position);

    // The next table, as at the next launch, shows the same arrangement; the name cannot be hidden.
    FinderTable again(*panel.browser, panel.actions, ViewEnv{});
    EXPECT_FALSE(again.header()->isSectionHidden(FileListModel::kindColumn));
    EXPECT_EQ(again.header()->sectionSize(FileListModel::kindColumn), 150);
    EXPECT_LT(again.header()->visualIndex(FileListModel::sizeColumn),
              again.header()->visualIndex(FileListModel::modifiedColumn));
    QString hidesName = panel.host.appSettings->finderColumns();
    // Edits the stored text directly, to get a hidden name column that the header would not
    // produce. The pattern must match the encoded form to the letter, key order included, because
    // text that is not found is left unchanged.
    hidesName.replace("\"name\":{\"position\":0,\"visible\":true",
                      "\"name\":{\"position\":0,\"visible\":false");
    EXPECT_TRUE(FinderColumns::decode(hidesName).columns[FileListModel::nameColumn].visible);
}

// Kind turned on from the headings' menu in a table too narrow for every column: Kind and then the
// date narrow to their least, the name keeps room for about twelve characters and the table scrolls
// sideways to the rest; the narrowed widths are not the user's and are not stored, and a wide table
// shows the columns at their own widths again.
TEST(FileTable, TheOtherColumnsGiveWayBeforeTheName)
{
    Panel panel(BrowserModel::Side::remote);
    FinderTable& table = *panel.table;
    QHeaderView* header = table.header();
    // Lets the table be shown and laid out without a window appearing on the screen.
    table.setAttribute(Qt::WA_DontShowOnScreen);
    table.resize(320, 400);
    table.show();
    // The first column also holds the indentation in front of the text, so its least width is that
    // plus the room for twelve characters.
    const int least = table.indentation() + FinderCells::nameWidth(12);
    const int kind = FinderColumns::standard().columns[FileListModel::kindColumn].width;
    QMenu* menu = table.headerMenu();
    // `setChecked` emits `toggled` and not `triggered`, so it is the toggle that has to show the
    // column. The menu belongs to the caller and is deleted once used.
    for (QAction* action : menu->actions())
        if (action->text() == u"Kind")
            action->setChecked(true);
    delete menu;
    ASSERT_FALSE(header->isSectionHidden(FileListModel::kindColumn));
    EXPECT_GE(header->sectionSize(FileListModel::nameColumn), least);
    EXPECT_EQ(header->sectionSize(FileListModel::kindColumn),
              FinderColumns::leastWidth(FileListModel::kindColumn));
    EXPECT_EQ(header->sectionSize(FileListModel::modifiedColumn),
              FinderColumns::leastWidth(FileListModel::modifiedColumn));
    EXPECT_GT(header->length(), table.viewport()->width());
    // The scroll bar's range may be brought up to date only in a later pass of the event loop, so
    // it is waited for instead of read once.
    EXPECT_TRUE(FerrowTest::spinUntil([&] { return table.horizontalScrollBar()->maximum() > 0; }))
        << "the rest is in reach sideways";
    const FinderColumns stored = FinderColumns::decode(panel.host.appSettings->finderColumns());
    EXPECT_TRUE(stored.columns[FileListModel::kindColumn].visible);
    // Compared with the standard width taken before the squeeze. Were the narrowed width stored,
    // the column would stay narrow in a wide window and at the next launch.
    EXPECT_EQ(stored.columns[FileListModel::kindColumn].width, kind) << "a width that gave way is not stored";

    table.resize(1200, 400);
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return header->sectionSize(FileListModel::kindColumn) == kind; }));
    EXPECT_GE(header->sectionSize(FileListModel::modifiedColumn), FinderColumnWidth::dateIdeal());
    int shown = 0;
    for (int column = 0; column < FileListModel::columns; ++column)
        if (!header->isSectionHidden(column))
            shown += header->sectionSize(column);
    // Exact equality catches both a gap at the right edge and an overflow that would bring the
    // scroll bar back.
    EXPECT_EQ(shown, table.viewport()->width()) << "the name takes what the others leave";
    EXPECT_TRUE(FerrowTest::spinUntil([&] { return table.horizontalScrollBar()->maximum() == 0; }));
}

namespace {

// Writes a menu as a list of texts, "-" for a separator and " (off)" after a disabled item, then
// deletes it. The caller must pass a menu it owns, not null, and must not use the pointer
// afterwards.
QStringList items(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            out.append("-");
        else
            out.append(action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    delete menu;
    return out;
}

} // namespace

TEST(FileTable, MenusOfEachSide)
{
    Panel local(BrowserModel::Side::local);
    // Upload is off here because the local panel has no partner yet; once the remote panel is set
    // as its partner below, the same item is enabled.
    EXPECT_EQ(items(local.table->menuFor({local.row("Alpha").id})),
              (QStringList{"Open", "Unfold Every Level", "-", "Upload (off)", "Show in File Manager", "-",
                           "Rename…", "New Folder", "-", "Move to Trash…"}));
    EXPECT_EQ(items(local.table->menuFor({local.row("Alpha").id, local.row("clip.mov").id})),
              (QStringList{"Upload (off)", "Show in File Manager", "-", "Rename… (off)", "New Folder", "-",
                           "Move to Trash…"}));
    Panel remote(BrowserModel::Side::remote);
    local.browser->partner = remote.browser.get();
    EXPECT_EQ(items(local.table->menuFor({local.row("clip.mov").id})).first(), "Upload");
    EXPECT_EQ(items(remote.table->menuFor({remote.row("clip.mov").id})),
              (QStringList{"Download", "Download to…", "Rename…", "-", "Delete…"}));
    // An empty list of targets asks for the menu of the background, not of any row.
    EXPECT_EQ(items(remote.table->menuFor({})), (QStringList{"New Folder", "-", "Calculate All Sizes"}));

    // The menu acts on its targets.
    QMenu* menu = remote.table->menuFor({remote.row("clip.mov").id, remote.row("notes.txt").id});
    menu->actions().at(0)->trigger();
    delete menu;
    // Two targets give one recorded call with both names, not one call for each file.
    EXPECT_EQ(remote.actions.calls, QStringList{"download clip.mov,notes.txt"});

    // Sizes on in one panel's background menu sizes in both.
    menu = remote.table->menuFor({});
    menu->actions().last()->setChecked(true);
    delete menu;
    EXPECT_TRUE(remote.host.appSettings->calculateAllSizes());
}

TEST(FileTable, AtTheTopOfSharedWithMeNothingIsRenamedDeletedOrMade)
{
    FerrowTest::BrowserTestHost host;
    host.addRemote("drive", "drive");
    host.sharedWithMe.insert("drive");
    FerrowTest::RecordingActions actions;
    BrowserModel browser(host, BrowserModel::Side::remote);
    browser.loadSample(RemoteLocation("drive", "", true), {folder("drive", "Shared Folder")});
    FinderTable table(browser, actions, ViewEnv{});
    // The items that do not apply stay in the menu, disabled, so its layout matches that of other
    // places. Opening and downloading remain possible.
    EXPECT_EQ(items(table.menuFor({browser.rows().first().id})),
              (QStringList{"Open", "Unfold Every Level", "-", "Download", "Download to…", "Rename… (off)",
                           "-", "Delete… (off)"}));
    EXPECT_EQ(items(table.menuFor({})), (QStringList{"New Folder (off)", "-", "Calculate All Sizes"}));
}

namespace {

// The caller owns the returned object. It is made from plain paths turned into file URLs, the form
// in which a file manager hands over a drag.
QMimeData* uris(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

// A real drag entering the table and dropped at `point`: whether the table took it.
bool dropAt(FinderTable& table, const QPoint& point, const QStringList& paths)
{
    // The events keep only a pointer to this data, so it has to outlive all three of them.
    std::unique_ptr<QMimeData> mime(uris(paths));
    QDragEnterEvent enter(point, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &enter);
    // A drag that is refused on entering gets no move, and one refused on moving gets no drop, so
    // the helper stops at the first refusal as a real drag would.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(point, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(point, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(table.viewport(), &drop);
    return drop.isAccepted();
}

// The result is in viewport coordinates, the same as those of the drag events. The row must be
// shown, or its rectangle is empty and the point means nothing.
QPoint middleOf(FinderTable& table, const QString& id)
{
    return table.visualRect(table.listModel().indexOf(id)).center();
}

} // namespace

TEST(FileTable, FilesDroppedOnTheRemotePanelGoWhereTheyLand)
{
    Panel panel(BrowserModel::Side::remote);
    panel.host.addRemote("drive");
    panel.browser->loadSampleInside(panel.row("Beta"),
                                    {file("drive", "Beta/b.txt"), file("drive", "Beta/c.txt")});
    panel.table->resize(900, 600);
    // These files are not created by the test; only their URLs matter to the drop.
    const QStringList three{"/tmp/x/one.mov", "/tmp/x/two.mov", "/tmp/x/three.mov"};

    EXPECT_TRUE(dropAt(*panel.table, middleOf(*panel.table, panel.row("Alpha").id), three));
    ASSERT_EQ(panel.actions.uploads.size(), 1);
    EXPECT_EQ(panel.actions.uploads[0].urls.size(), 3);
    EXPECT_EQ(panel.actions.uploads[0].into, panel.row("Alpha").location);

    // A file inside an unfolded folder stands for that folder: dropping on c.txt uploads into
    // Beta.
    EXPECT_TRUE(dropAt(*panel.table, middleOf(*panel.table, panel.row("c.txt").id), three));
    EXPECT_EQ(panel.actions.uploads.last().into, panel.row("Beta").location);

    EXPECT_TRUE(dropAt(*panel.table, middleOf(*panel.table, panel.row("clip.mov").id), three));
    // No value means that no folder was singled out. A file at the top level gives this, and so
    // does the empty area below the rows, which the point (100, 560) hits in a table 600 high.
    EXPECT_EQ(panel.actions.uploads.last().into, std::nullopt);

    EXPECT_TRUE(dropAt(*panel.table, QPoint(100, 560), three));
    EXPECT_EQ(panel.actions.uploads.last().into, std::nullopt);

    // Between two child rows, into their folder.
    const QRect c = panel.table->visualRect(panel.table->listModel().indexOf(panel.row("c.txt").id));
    EXPECT_TRUE(dropAt(*panel.table, QPoint(c.center().x(), c.top() + 1), three));
    EXPECT_EQ(panel.actions.uploads.last().into, panel.row("Beta").location);

    // The list takes a drop only when the upload went; a row takes it anyway.
    panel.actions.accepts = false;
    EXPECT_FALSE(dropAt(*panel.table, QPoint(100, 560), three));
    EXPECT_TRUE(dropAt(*panel.table, middleOf(*panel.table, panel.row("Alpha").id), three));
    // Five accepted drops came before, then two with the actions refusing, which makes 7. The
    // upload is therefore attempted, and recorded, even when it is turned down.
    EXPECT_EQ(panel.actions.uploads.size(), 7);

    // Nothing that is not a file of this computer, and nothing while the remote cannot be reached.
    std::unique_ptr<QMimeData> web(new QMimeData);
    web->setUrls({QUrl("https://example.com/a")});
    QDragEnterEvent enter(QPoint(100, 560), Qt::CopyAction, web.get(), Qt::LeftButton, {});
    QApplication::sendEvent(panel.table->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    panel.browser->loadSampleFailure(*panel.browser->location(),
                                     RcloneError::signInExpired(QStringLiteral("drive")));
    ASSERT_FALSE(panel.browser->canReach());
    // The rows are still there after the failure, since this lookup would throw otherwise. So it
    // is the unreachable remote that refuses the drop, and the count stays at 7.
    EXPECT_FALSE(dropAt(*panel.table, middleOf(*panel.table, panel.row("Alpha").id), three));
    EXPECT_EQ(panel.actions.uploads.size(), 7);
}

TEST(FileTable, TheLocalPanelTakesNoDropsAndDragsEveryChosenFile)
{
    Panel local(BrowserModel::Side::local);
    EXPECT_FALSE(local.table->acceptDrops());
    EXPECT_FALSE(dropAt(*local.table, middleOf(*local.table, local.row("Alpha").id), {"/tmp/a"}));
    local.choose({"Alpha", "clip.mov", "notes.txt"});
    std::unique_ptr<QMimeData> three = local.table->dragData(local.row("clip.mov"));
    ASSERT_NE(three, nullptr);
    // A folder's URL may end in a slash, which is cut so that the paths compare alike; the length
    // check keeps a lone "/" from becoming empty.
    const auto paths = [](const QList<QUrl>& urls) {
        QStringList out;
        for (const QUrl& url : urls) {
            QString path = url.toLocalFile();
            if (path.endsWith('/') && path.size() > 1)
                path.chop(1);
            out.append(path);
        }
        return out;
    };
    // The order is that of the rows. The choice was passed as an unordered set, so the order
    // cannot come from there.
    EXPECT_EQ(paths(three->urls()), (QStringList{"/data/Alpha", "/data/clip.mov", "/data/notes.txt"}));
    EXPECT_TRUE(three->hasFormat("text/uri-list"));
    // photo.jpg is not among the chosen rows, so dragging it takes it alone and leaves the other
    // three out.
    std::unique_ptr<QMimeData> one = local.table->dragData(local.row("photo.jpg"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(paths(one->urls()), QStringList{"/data/photo.jpg"});

    Panel remote(BrowserModel::Side::remote);
    remote.choose({"clip.mov"});
    EXPECT_EQ(remote.table->dragData(remote.row("clip.mov")), nullptr);
    EXPECT_FALSE(remote.table->dragEnabled());
}

namespace {

// The contrast of two colours as the WCAG defines it, from their relative luminance.
double contrast(const QColor& a, const QColor& b)
{
    // Channels are scaled from 0–255 to 0–1 and made linear before they are weighted, because
    // stored colour values are not proportional to light.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a) + 0.05;
    const double lb = luminance(b) + 0.05;
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black against white gives 1.05 / 0.05 = 21, the largest value possible.
    return std::max(la, lb) / std::min(la, lb);
}

} // namespace

// The chosen row's band stands out from both row bands, more while the list has the focus.
TEST(FileTable, TheChosenRowStandsOutFromBothBands)
{
    Panel p(BrowserModel::Side::remote);
    p.table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.table.get()));
    p.choose({QStringLiteral("clip.mov")});
    // Grabs a new picture on each call, so the colour belongs to the selection and focus of that
    // moment. Call it after changing either, not before.
    const auto bandAt = [&](const QString& name) {
        const QModelIndex index = p.table->listModel().index(p.shown().indexOf(name), 0);
        const QRect row = p.table->visualRect(index);
        // The right end of the band, where no text or symbol is drawn.
        const QImage image = p.table->viewport()->grab().toImage();
        return image.pixelColor(image.width() - 3, row.center().y());
    };
    const QColor even = bandAt(QStringLiteral("Alpha"));
    const QColor odd = bandAt(QStringLiteral("Beta"));
    // Alpha and Beta are neighbours and neither is chosen, so they show the two alternating bands.
    // If these were equal, the loop below would test one colour twice.
    ASSERT_NE(even, odd);
    p.table->clearFocus();
    const QColor quiet = bandAt(QStringLiteral("clip.mov"));
    // A widget gets the keyboard focus only while its window is active, so the window is activated
    // first and the focus then waited for.
    QApplication::setActiveWindow(p.table.get());
    p.table->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.table->hasFocus(); }));
    const QColor focused = bandAt(QStringLiteral("clip.mov"));
    // The limit is higher with the focus than without it, and both have to hold on the lighter and
    // the darker band, since a chosen row can lie next to either.
    for (const QColor& band : {even, odd}) {
        EXPECT_GE(contrast(quiet, band), 1.3)
            << quiet.name().toStdString() << " on " << band.name().toStdString();
        EXPECT_GE(contrast(focused, band), 1.6)
            << focused.name().toStdString() << " on " << band.name().toStdString();
    }
    EXPECT_GT(contrast(focused, even), contrast(quiet, even));
    EXPECT_GE(contrast(Palette::text(), focused), 7.0) << "the names stay easy to read on it";
}

// With the keys in the list its current row shows, chosen or not, and the mark follows the arrows;
// without the focus no row is marked.
TEST(FileTable, TheCurrentRowShowsWhileTheListHasTheKeys)
{
    Panel p(BrowserModel::Side::remote);
    p.table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.table.get()));
    QApplication::setActiveWindow(p.table.get());
    const auto indexOf = [&](const QString& name) {
        return p.table->listModel().index(p.shown().indexOf(name), 0);
    };
    // The accent pixels along the top edge of a row's band, above its text and symbols.
    const auto marked = [&](const QString& name) {
        const QImage image = p.table->viewport()->grab().toImage();
        const QRect row = p.table->visualRect(indexOf(name));
        int accent = 0;
        // Only the top four pixel lines of the band are scanned, and 20 pixels are left out at
        // each side, so that the count comes from the mark along the edge.
        for (int y = row.top(); y <= row.top() + 3; ++y)
            for (int x = 20; x < image.width() - 20; ++x) {
                const QColor c = image.pixelColor(x, y);
                const QColor a = Palette::accent();
                // Adds up the differences of the three channels and accepts a sum under 60, so
                // slightly blended pixels still count: 10 + 20 + 20 = 50 is accent, 20 + 20 + 20 =
                // 60 is not.
                const int off = std::abs(c.red() - a.red()) + std::abs(c.green() - a.green()) +
                                std::abs(c.blue() - a.blue());
                accent += off < 60 ? 1 : 0;
            }
        return accent;
    };
    p.table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.table->hasFocus(); }));
    // `NoUpdate` moves the current row without selecting it, which separates the mark from the
    // band of a chosen row.
    p.table->selectionModel()->setCurrentIndex(indexOf(QStringLiteral("Beta")),
                                               QItemSelectionModel::NoUpdate);
    EXPECT_TRUE(p.browser->selectedEntries().isEmpty()) << "nothing is chosen";
    EXPECT_GE(marked(QStringLiteral("Beta")), 40);
    EXPECT_EQ(marked(QStringLiteral("Alpha")), 0);
    QTest::keyClick(p.table.get(), Qt::Key_Down);
    // Down goes from Beta to the next row, clip.mov. The old mark must vanish as the new one
    // appears, which the two counts after this check.
    EXPECT_EQ(p.table->currentIndex().row(), indexOf(QStringLiteral("clip.mov")).row());
    EXPECT_GE(marked(QStringLiteral("clip.mov")), 40) << "chosen by the arrow, and still marked";
    EXPECT_EQ(marked(QStringLiteral("Beta")), 0);
    p.table->clearFocus();
    EXPECT_EQ(marked(QStringLiteral("clip.mov")), 0);
}

// The columns' titles show whole at their standard widths; a column the user narrows cuts its title
// with an ellipsis rather than mid-letter.
TEST(FileTable, ColumnTitlesShowWhole)
{
    Panel p(BrowserModel::Side::remote);
    p.table->show();
    QHeaderView* header = p.table->header();
    // The size hint is the width a heading needs for its whole title, so a section at least that
    // wide cuts nothing off.
    for (const int column : {int(FileListModel::modifiedColumn), int(FileListModel::sizeColumn)})
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << p.table->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    EXPECT_EQ(header->textElideMode(), Qt::ElideRight);
}
