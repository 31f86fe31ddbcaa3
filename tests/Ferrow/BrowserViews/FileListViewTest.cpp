// The file list of a panel: the table or the state that stands in for it (waiting, empty, no matches,
// failed with its way out, nothing chosen), drops onto the list and onto drawn rows, and pictures of
// the table at 1280 × 800, of a look-alike name cut in the middle, and of each state.

#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/BrowserViews/DrawnRows.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderCells.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/RecordingActions.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

namespace {

// Tests load sample listings or failures straight into a browser model and check what the file
// list view then shows: the table, the drawn rows, or a message with or without a button. User
// actions go to a recording object, whose list of calls and uploads tells what the view asked for.
// Drops and keys are sent as hand-made events to the widget under test. Environment flags choose
// between the native table and the drawn rows, and have to be set before the view is built.
RemoteEntry file(const QString& path, qint64 size = 1234)
{
    return RemoteEntry(std::nullopt, RemoteLocation("drive", path), false, size,
                       QDateTime(QDate(2026, 1, 28), QTime(22, 58), Qt::UTC));
}

RemoteEntry folder(const QString& path)
{
    return RemoteEntry(std::nullopt, RemoteLocation("drive", path), true);
}

// The remote is added before the view is made, so a new list has a remote but no location. The
// view is declared last and therefore destroyed first, ahead of the model and actions it was built
// on.
struct List {
    explicit List(ViewEnv env = {}, BrowserModel::Side side = BrowserModel::Side::remote)
        : browser(host, side)
    {
        host.addRemote("drive", "drive");
        view = std::make_unique<FileListView>(browser, actions, env);
        view->resize(1280, 800);
    }
    FerrowTest::BrowserTestHost host;
    FerrowTest::RecordingActions actions;
    BrowserModel browser;
    std::unique_ptr<FileListView> view;
};

// The padded numbers keep name order equal to creation order, so an index into the visible entries
// is predictable.
QList<RemoteEntry> many(int count)
{
    QList<RemoteEntry> out;
    for (int i = 0; i < count; ++i)
        out.append(file(QStringLiteral("DSC_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))));
    return out;
}

// Plays a drag as enter, then drop, and stops after a refused enter, as a real drag would. Events
// go directly to the target, so the point is in the target's own coordinates. The result is true
// only if both events were accepted.
bool dropAt(QWidget& target, const QPoint& point, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST(FileList, ShowsTheTableOrWhatStandsInForIt)
{
    List list;
    EXPECT_EQ(list.view->showing(), "Choose a remote");

    // The remotes and their readiness change in the root model alone; the panel's model stays still.
    List none;
    // The fixture has already added a remote, so it is cleared to reach the state with none.
    none.host.remoteList.clear();
    none.actions.loading = true;
    none.actions.remotesChanged();
    EXPECT_EQ(none.view->showing(), "Loading");
    none.actions.loading = false;
    none.actions.remotesChanged();
    EXPECT_EQ(none.view->showing(), "There are no remotes yet.");
    ASSERT_NE(none.view->stateButton(), nullptr);
    static_cast<CapsButton*>(none.view->stateButton())->click();
    ASSERT_TRUE(none.browser.sheet().has_value());
    EXPECT_TRUE(none.browser.sheet()->is<BrowserSheet::AddRemote>());
    // While the remotes are not ready the list shows nothing at all, rather than saying that there
    // are none.
    none.actions.ready = false;
    none.actions.remotesChanged();
    EXPECT_EQ(none.view->showing(), "");
    none.actions.ready = true;
    none.host.addRemote("drive", "drive");
    none.actions.remotesChanged();
    EXPECT_EQ(none.view->showing(), "Choose a remote");

    List local({}, BrowserModel::Side::local);
    EXPECT_EQ(local.view->showing(), "Choose a place on this computer");

    list.browser.loadSample(RemoteLocation("drive", "a"), {file("a/x.mov")});
    EXPECT_EQ(list.view->showing(), "table");
    EXPECT_TRUE(list.view->showsTable());
    list.browser.loadSample(RemoteLocation("drive", "a"), {});
    EXPECT_EQ(list.view->showing(), "Empty folder");
    // The filter needs an entry to hide: with no entries the list would say Empty folder instead
    // of No matches.
    list.browser.loadSample(RemoteLocation("drive", "a"), {file("a/x.mov")});
    list.browser.setFilter("zzz");
    EXPECT_EQ(list.view->showing(), "No matches");

    list.browser.loadSampleFailure(RemoteLocation("drive", "b"),
                                   RcloneError::failed(3, "directory not found"));
    // Compared with the model's own text, so the wording of the error can change without breaking
    // this test.
    EXPECT_EQ(list.view->showing(), list.browser.phase().text);
    ASSERT_NE(list.view->stateButton(), nullptr);
    EXPECT_EQ(static_cast<CapsButton*>(list.view->stateButton())->look().title, "Try again");
    // The button depends on the kind of failure: a missing directory can be tried again, a refused
    // client offers nothing, and an expired sign-in offers a new one.
    list.browser.loadSampleFailure(RemoteLocation("drive", "b"), RcloneError::clientRefused("drive"));
    EXPECT_EQ(list.view->stateButton(), nullptr);
    list.browser.loadSampleFailure(RemoteLocation("drive", "b"), RcloneError::signInExpired("drive"));
    ASSERT_NE(list.view->stateButton(), nullptr);
    EXPECT_EQ(static_cast<CapsButton*>(list.view->stateButton())->look().title, "Sign in again");
    static_cast<CapsButton*>(list.view->stateButton())->click();
    EXPECT_EQ(list.actions.calls, QStringList{"sign in drive"});

    // An empty top of a remote that offers Shared with me still shows the table: that row counts.
    List shared;
    shared.host.sharedWithMe.insert("drive");
    shared.browser.loadSample(RemoteLocation("drive", ""), {});
    EXPECT_EQ(shared.view->showing(), "table");
}

TEST(FileList, TheRemoteListTakesFilesOnlyWhenItCanReachItsRemote)
{
    List list;
    list.browser.loadSample(RemoteLocation("drive", "a"), {});
    ASSERT_EQ(list.view->showing(), "Empty folder");
    EXPECT_TRUE(dropAt(*list.view, QPoint(600, 400), {"/tmp/one.mov", "/tmp/two.mov"}));
    ASSERT_EQ(list.actions.uploads.size(), 1);
    // An empty target means that the drop landed on the list as a whole and not on a folder's row.
    EXPECT_EQ(list.actions.uploads[0].into, std::nullopt);
    // The actions now refuse, but they are still asked, so this drop is recorded as a second
    // upload.
    list.actions.accepts = false;
    EXPECT_FALSE(dropAt(*list.view, QPoint(600, 400), {"/tmp/one.mov"}));

    list.browser.loadSampleFailure(RemoteLocation("drive", "a"), RcloneError::signInExpired("drive"));
    EXPECT_FALSE(dropAt(*list.view, QPoint(600, 400), {"/tmp/one.mov"}));
    // The first drop and the refused one make two. The actions would still refuse at this point,
    // so it is this count, not the false above, that shows the drop on a failed listing never
    // reached them.
    EXPECT_EQ(list.actions.uploads.size(), 2);

    List local({}, BrowserModel::Side::local);
    EXPECT_FALSE(local.view->acceptDrops());
}

TEST(FileList, DrawnRowsTakeDropsOnFoldersAndRefuseThemOnFiles)
{
    ViewEnv drawn;
    // Without the native table the view shows its drawn rows, and showing() answers rows instead
    // of table.
    drawn.drawsAppKit = false;
    List list(drawn);
    list.browser.loadSample(RemoteLocation("drive", "a"), {folder("a/Renders"), file("a/clip.mov")});
    ASSERT_EQ(list.view->showing(), "rows");
    DrawnRows* rows = list.view->rows();
    ASSERT_NE(rows, nullptr);
    // Finds the row by way of the entry's id, because the model is indexed by id and not by name.
    // A name that is not listed gives the point 0, 0.
    const auto rowAt = [&](const QString& name) {
        for (const RemoteEntry& entry : list.browser.visible())
            if (entry.name() == name)
                return rows->visualRect(rows->listModel().indexOf(entry.id)).center();
        return QPoint();
    };
    // visualRect answers in viewport coordinates, so the viewport is the widget that takes the
    // drop.
    EXPECT_TRUE(dropAt(*rows->viewport(), rowAt("Renders"), {"/tmp/one.mov"}));
    ASSERT_EQ(list.actions.uploads.size(), 1);
    EXPECT_EQ(list.actions.uploads[0].into, RemoteLocation("drive", "a/Renders"));
    EXPECT_FALSE(dropAt(*rows->viewport(), rowAt("clip.mov"), {"/tmp/one.mov"}));
    // The file's row refuses the drop before the actions are asked, so the count stays at one.
    EXPECT_EQ(list.actions.uploads.size(), 1);
}

TEST(FileList, PictureOfTheTableAt1280By800ShowsAFullViewportOfBands)
{
    List list;
    // 200 rows are more than the viewport holds, so bands should reach its bottom edge.
    list.browser.loadSample(RemoteLocation("drive", "card"), many(200));
    list.browser.choose({list.browser.visible().at(2).id});
    const FerrowTest::Picture shot = FerrowTest::picture(*list.view, "table");
    EXPECT_EQ(FerrowTest::faults(shot, *list.view), QStringList());
    FinderTable* table = list.view->table();
    ASSERT_NE(table, nullptr);
    // Count the bands down a column of pixels inside the table's rows, past the header.
    const QHeaderView* header = table->header();
    // The column of pixels lies 20 inside the right end of the name column, away from the short
    // names at its left, so that text does not break up the bands.
    const int nameRight = header->sectionViewportPosition(FileListModel::nameColumn) +
                          header->sectionSize(FileListModel::nameColumn) - 20;
    // The picture is of the whole list view, so viewport positions are mapped to it before pixels
    // are read.
    const int x = table->viewport()->mapTo(list.view.get(), QPoint(nameRight, 0)).x();
    const int top = table->viewport()->mapTo(list.view.get(), QPoint(0, 0)).y();
    const int bottom = top + table->viewport()->height();
    // A band is a run of one colour at least 3 pixels tall (the chosen row's edge lines are not).
    int bands = 0;
    int chosenBands = 0;
    int run = 0;
    QColor last;
    // Ends the current run and counts it if it is tall enough. On the first pixel the run is 0, so
    // the invalid starting colour is not counted.
    const auto close = [&] {
        if (run >= 3) {
            ++bands;
            // The chosen colour depends on whether the table has focus, so it is looked up by the
            // table's present state.
            if (last.rgb() == Palette::chosen(list.view->table()->hasFocus()).rgb())
                ++chosenBands;
        }
    };
    for (int y = top; y < bottom; ++y) {
        const QColor colour = shot.colourAt(QPointF(x, y));
        if (colour != last) {
            close();
            last = colour;
            run = 0;
        }
        ++run;
    }
    // The last band ends at the viewport's edge with no change of colour after it, so it is closed
    // by hand.
    close();
    // Rounds up so that a row cut off at the bottom counts too: a height of 100 with rows of 24
    // gives (100 + 23) / 24 = 5.
    const int rowsHeld =
        (table->viewport()->height() + FinderCells::rowHeight() - 1) / FinderCells::rowHeight();
    EXPECT_EQ(bands, rowsHeld);
    EXPECT_EQ(chosenBands, 1);
}

TEST(FileList, PictureOfALookAlikeNameCutInTheMiddleWithItsMiddleBelow)
{
    List list;
    const QString start = QString(90, QLatin1Char('a'));
    const QString end = QString(90, QLatin1Char('z')) + ".mov";
    // Both names have the same length, 90 + 7 + 90 + 4 = 191, and differ only in the middle, which
    // is the part a cut removes.
    const QString one = start + "-FIRST-" + end;
    const QString two = start + "-SECOND" + end;
    list.browser.loadSample(RemoteLocation("drive", "card"), {file("card/" + one), file("card/" + two)});
    list.view->resize(1280, 300);
    const FerrowTest::Picture shot = FerrowTest::picture(*list.view, "look-alike");
    QStringList cut;
    QList<QRectF> where;
    for (const auto& run : shot.texts) {
        // The ellipsis sets a cut name apart from a full one, which has the same start and end.
        if (run.text.startsWith("aaaa") && run.text.endsWith(".mov") && run.text.contains(QChar(0x2026))) {
            cut.append(run.text);
            where.append(run.rect);
        }
    }
    // The last painting is the one in the picture.
    ASSERT_GE(cut.size(), 2);
    // Text runs pile up over repeated paintings, so the last two belong to the two rows of the
    // final one.
    cut = cut.mid(cut.size() - 2);
    where = where.mid(where.size() - 2);
    for (const QString& text : cut) {
        EXPECT_TRUE(text.endsWith("zz.mov")) << text.toStdString();
        EXPECT_LT(text.size(), one.size());
    }
    // The middle that tells them apart, on the line below each cut name.
    bool below = false;
    // Leaving out runs that end in .mov skips the name itself. What remains must start at the same
    // left edge as a cut name and right at its bottom, each within one pixel.
    for (const auto& run : shot.texts)
        if (run.text.contains("FIRST") && !run.text.endsWith(".mov"))
            for (const QRectF& name : where)
                if (std::abs(run.rect.top() - name.bottom()) <= 1 &&
                    std::abs(run.rect.left() - name.left()) <= 1)
                    below = true;
    EXPECT_TRUE(below);
}

TEST(FileList, PicturesOfTheStates)
{
    struct Case {
        const char* name;
        // Applied to a fresh list before the picture, so no state carries over from the case
        // before.
        std::function<void(List&)> set;
        QString words;
    };
    const QList<Case> cases{
        {"empty", [](List& l) { l.browser.loadSample(RemoteLocation("drive", "a"), {}); }, "Empty folder"},
        {"no-matches",
         [](List& l) {
             l.browser.loadSample(RemoteLocation("drive", "a"), {file("a/x.mov")});
             l.browser.setFilter("nothing like it");
         },
         "No matches"},
        {"failed",
         [](List& l) { l.browser.loadSampleFailure(RemoteLocation("drive", "a"), RcloneError::offline()); },
         RcloneError::offline().errorDescription()},
        {"loading",
         [](List& l) {
             l.host.remoteList.clear();
             l.actions.loading = true;
             l.browser.setFilter("");
         },
         "Loading"},
        {"idle", [](List&) {}, "Choose a remote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        list.view->resize(800, 500);
        c.set(list);
        EXPECT_EQ(list.view->showing(), c.words);
        const FerrowTest::Picture shot = FerrowTest::picture(*list.view, c.name);
        EXPECT_EQ(FerrowTest::faults(shot, *list.view), QStringList());
    }
}

TEST(FileList, PictureOfTheDrawnRowsUnderTheirHeader)
{
    ViewEnv still;
    still.drawsAppKit = false;
    still.isSnapshot = true;
    List list(still);
    QList<RemoteEntry> entries{folder("card/Renders"),
                               file("card/!UPLOAD FINISHED REPORT 20260128 2258.txt", 900)};
    entries += many(30);
    list.browser.loadSample(RemoteLocation("drive", "card"), entries);
    // Choosing the second visible entry puts a selected row into the picture as well.
    list.browser.choose({list.browser.visible().at(1).id});
    const FerrowTest::Picture shot = FerrowTest::picture(*list.view, "drawn");
    EXPECT_EQ(list.view->showing(), "rows");
    EXPECT_EQ(FerrowTest::faults(shot, *list.view), QStringList());
}

TEST(FileList, KeysOfTheDrawnRows)
{
    // chosen holds the names selected before the key, and expect is one line that tells what the
    // key did. handled is false where the key must be left to others, and the selection then has
    // to stay as it was.
    struct Case {
        const char* name;
        QStringList chosen;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool handled;
        QString expect;
    };
    const QList<Case> cases{
        {"down moves", {"a.mov"}, Qt::Key_Down, {}, {}, true, "chosen b.mov"},
        {"shift down extends", {"a.mov"}, Qt::Key_Down, Qt::ShiftModifier, {}, true, "chosen a.mov,b.mov"},
        {"end goes to the last", {"a.mov"}, Qt::Key_End, {}, {}, true, "chosen c.mov"},
        {"return opens the folder", {"Renders"}, Qt::Key_Return, {}, {}, true, "open Renders"},
        {"alt down opens", {"Renders"}, Qt::Key_Down, Qt::AltModifier, {}, true, "open Renders"},
        {"ctrl up is the window's", {"b.mov"}, Qt::Key_Up, Qt::ControlModifier, {}, false, "chosen b.mov"},
        {"f2 renames", {"b.mov"}, Qt::Key_F2, {}, {}, true, "rename b.mov"},
        {"escape clears", {"b.mov"}, Qt::Key_Escape, {}, {}, true, "chosen "},
        {"typing chooses", {}, Qt::Key_C, {}, "c", true, "chosen c.mov"},
        {"alt typing is ignored", {}, Qt::Key_C, Qt::AltModifier, "c", false, "chosen "},
    };
    ViewEnv drawn;
    drawn.drawsAppKit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list(drawn);
        list.browser.loadSample(RemoteLocation("drive", "card"), {folder("card/Renders"), file("card/a.mov"),
                                                                  file("card/b.mov"), file("card/c.mov")});
        // The model chooses by id, so the names are first turned into ids through the visible
        // entries.
        QSet<QString> ids;
        for (const RemoteEntry& entry : list.browser.visible())
            if (c.chosen.contains(entry.name()))
                ids.insert(entry.id);
        list.browser.choose(ids);
        // Typing to choose works from the event's text, which is why just the two typing cases
        // carry one. With Alt held the same text is ignored.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(list.view->rows()->handleKey(&press), c.handled);
        QString seen;
        // The outcomes are tried from the strongest: a changed location means that a folder was
        // opened, then come recorded calls such as a rename, and otherwise the selection is
        // reported. An empty selection reads as the word chosen and a trailing space.
        if (list.browser.location()->path.endsWith("Renders"))
            seen = "open Renders";
        else if (!list.actions.calls.isEmpty())
            seen = list.actions.calls.join(';');
        else
            seen = "chosen " + FerrowTest::RecordingActions::names(list.browser.selectedEntries());
        EXPECT_EQ(seen, c.expect);
    }
}
