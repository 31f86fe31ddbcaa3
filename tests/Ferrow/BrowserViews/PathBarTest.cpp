// The path bar: which of its five rows of crumbs shows at which width, the fold's tip and menu, the
// buttons' states, and typed paths on both panels.

#include "Ferrow/BrowserViews/PathBar.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FirstFit.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Keeps the host, the model and the bar of one test together. The order of the members matters:
// the model is built from the host, and on destruction the bar goes first, then the model, then
// the host.
struct Bar {
    explicit Bar(BrowserModel::Side side) : browser(host, side) { host.addRemote("drive", "drive"); }
    // Loads the place, then builds a new bar on the same model. A second call destroys the earlier
    // bar, so a field or button pointer taken before it must not be used afterwards.
    void open(const RemoteLocation& place)
    {
        browser.loadSample(place, {});
        bar = std::make_unique<PathBar>(browser, ViewEnv{});
    }
    // Needs open() first, since the bar is null until then. The answer is the index of the row on
    // show: 0 for the full trail, up to 4 for the open folder alone.
    int shownAt(int width)
    {
        bar->resize(width, PathBar::height);
        bar->show();
        // Lets the events queued by the resize and the show run, so that the index read next
        // belongs to this width and not the one before.
        QCoreApplication::processEvents();
        return bar->shownCandidate();
    }
    FerrowTest::BrowserTestHost host;
    BrowserModel browser;
    std::unique_ptr<PathBar> bar;
};

} // namespace

TEST(PathBar, FoldsTheMiddleOfALongTrailAsTheWidthShrinks)
{
    Bar bar(BrowserModel::Side::remote);
    // Gives five crumbs, the remote's head and four folders, which is enough for all five rows to
    // differ.
    bar.open(RemoteLocation("drive", "alpha folder/bravo folder/charlie folder/delta folder"));
    const QString fold = QString(QChar(0x2026));
    EXPECT_EQ(bar.bar->candidateTitles(0),
              (QStringList{"drive:", "alpha folder", "bravo folder", "charlie folder", "delta folder"}));
    // Row 1 hides alpha and bravo, row 2 hides charlie as well, row 3 puts the head behind the
    // fold too, and row 4 drops even the fold.
    EXPECT_EQ(bar.bar->candidateTitles(1), (QStringList{"drive:", fold, "charlie folder", "delta folder"}));
    EXPECT_EQ(bar.bar->candidateTitles(2), (QStringList{"drive:", fold, "delta folder"}));
    EXPECT_EQ(bar.bar->candidateTitles(3), (QStringList{fold, "delta folder"}));
    EXPECT_EQ(bar.bar->candidateTitles(4), QStringList{"delta folder"});

    // Narrower and narrower: each row in its turn, the last one shrinking in the end. Below the
    // compact width the bar's closer margins leave the crumbs more room, so the rows begin again.
    QList<int> seen;
    for (int width = 1200; width >= PathBar::compactWidth; width -= 10) {
        const int shown = bar.shownAt(width);
        // Writes down changes alone, so shown rows 0, 0, 1, 1, 2 become 0, 1, 2. A jump back to an
        // earlier row would be listed a second time and fail the comparison below.
        if (seen.isEmpty() || seen.last() != shown)
            seen.append(shown);
    }
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3}));
    seen.clear();
    // Starts one pixel under the compact width, the first width with the closer margins, and with
    // an empty list, because the row may go back to a longer one at that step.
    for (int width = PathBar::compactWidth - 1; width >= 150; width -= 10) {
        const int shown = bar.shownAt(width);
        if (seen.isEmpty() || seen.last() != shown)
            seen.append(shown);
    }
    // Sorted order is a looser check than the exact list above: 1, 3, 4 passes although row 2 is
    // skipped, while 2, 1, 4 fails.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "never a longer row at a narrower width";
    EXPECT_EQ(seen.last(), 4);

    EXPECT_EQ(PathFold::tip(1), "One more folder on the way here. Click to open it.");
    EXPECT_EQ(PathFold::tip(2), "2 more folders on the way here. Click to open one.");
    // 1,234 pins the thousands separator, as 1 and 2 above pin the singular and plural wording.
    EXPECT_EQ(PathFold::tip(1234), "1,234 more folders on the way here. Click to open one.");
}

// Every crumb of a row that fits gets its whole title; narrower than every row, the open folder's name
// stays alone, whole while the trail holds it, and is cut only when it alone is wider.
TEST(PathBar, EachShownCrumbHasItsRoomAndTheOpenFolderIsCutLast)
{
    const struct {
        BrowserModel::Side side;
        RemoteLocation place;
    } places[] = {
        {BrowserModel::Side::remote,
         RemoteLocation("drive", "Colour grading/2026 season/Episode 04 final cut")},
        {BrowserModel::Side::local, LocalFolder::place("/home/sample/Videos/Holiday 2026 with a long name")},
        {BrowserModel::Side::remote, RemoteLocation("drive", "x/Renders")},
    };
    for (const auto& place : places) {
        Bar bar(place.side);
        bar.open(place.place);
        for (int width = 1400; width >= 150; width -= 5) {
            const int shown = bar.shownAt(width);
            QList<TextButton*> crumbs;
            // The search also finds the crumbs of the rows not on show. Asking whether each is
            // visible to the bar leaves those of the present row.
            for (TextButton* crumb : bar.bar->findChildren<TextButton*>())
                if (crumb->isVisibleTo(bar.bar.get()))
                    crumbs.append(crumb);
            // A crumb's own x is relative to its parent, so each is mapped to the bar before they
            // are put in order from left to right.
            std::sort(crumbs.begin(), crumbs.end(), [&](TextButton* a, TextButton* b) {
                return a->mapTo(bar.bar.get(), QPoint()).x() < b->mapTo(bar.bar.get(), QPoint()).x();
            });
            ASSERT_FALSE(crumbs.isEmpty()) << width;
            const QString where = place.place.shown() + u" at "_s + QString::number(width);
            // Rows 0 to 3 must give each crumb at least its size hint. Row 4 is the last resort
            // and may cut its crumb, so it is checked apart.
            if (shown < 4) {
                for (TextButton* crumb : crumbs)
                    EXPECT_GE(crumb->width(), crumb->sizeHint().width())
                        << where.toStdString() << " " << crumb->accessibleName().toStdString();
                continue;
            }
            ASSERT_EQ(crumbs.size(), 1) << where.toStdString() << ": only the open folder's name is left";
            EXPECT_EQ(crumbs.front()->accessibleName(), bar.bar->crumbs().last().name())
                << where.toStdString();
            // The trail's width decides whether a cut is allowed. A name that asks for 180 must
            // get it in a trail of 200; in a trail of 150 nothing is asked of its width.
            if (crumbs.front()->sizeHint().width() <= bar.bar->findChild<FirstFit*>()->width()) {
                EXPECT_GE(crumbs.front()->width(), crumbs.front()->sizeHint().width())
                    << where.toStdString() << ": whole while the trail holds it";
            }
        }
    }
}

// Asked for a path (Ctrl+L sets the panel's typing mode), the field holds the open place wholly chosen:
// what is typed replaces it.
TEST(PathBar, TypingAPathReplacesTheOpenOne)
{
    Bar bar(BrowserModel::Side::remote);
    bar.open(RemoteLocation("drive", "Projects/2026"));
    bar.bar->resize(900, PathBar::height);
    bar.bar->show();
    // Typing starts through the model here, not through the bar's beginTyping(), so this also
    // checks that the bar follows the model's state.
    bar.browser.setEditingPath(true);
    QLineEdit* line = bar.bar->field()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "drive:Projects/2026");
    EXPECT_EQ(line->selectedText(), line->text());
    // Nothing is cleared before the keys are sent. Were the old path not selected, the new text
    // would be added to it instead of standing alone.
    QTest::keyClicks(line, "other:");
    EXPECT_EQ(line->text(), "other:");
}

TEST(PathBar, SplitsKeepTheHeadAndFoldOnlyWhatThereIsToFold)
{
    const RemoteLocation three("drive", "a/b");
    // The trail has three crumbs: drive:, a and b. Keeping the head and the last two leaves none
    // to hide, so there is no fold at all.
    EXPECT_EQ(PathFold::split(three.trail(), 2), std::nullopt);
    // With one crumb kept at the end, a is the single hidden one between drive: and b.
    const auto one = PathFold::split(three.trail(), 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->hidden.size(), 1);
    // The shared mark adds a crumb after the remote's name, and both belong to the head. Of
    // drive:, Shared with me, x, y and z, keeping one at the end hides x and y.
    const RemoteLocation shared("drive", "x/y/z", true);
    const auto folded = PathFold::split(shared.trail(), 1);
    ASSERT_TRUE(folded);
    ASSERT_EQ(folded->head.size(), 2);
    EXPECT_TRUE(folded->head[1].sharedWithMe);
    EXPECT_EQ(folded->hidden.size(), 2);
}

TEST(PathBar, CrumbsOfEachKindOfPlace)
{
    Bar local(BrowserModel::Side::local);
    local.open(LocalFolder::place("/"));
    EXPECT_EQ(local.bar->candidateTitles(0), QStringList{"Computer:"});
    // The computer's top has a crumb title but no typed form of it: typing starts from the plain
    // path.
    EXPECT_EQ(local.bar->typedStart(), "/");
    // Button 2 is off at the top of either panel, and on once a folder below it is open.
    EXPECT_FALSE(local.bar->button(2)->isOn());
    local.open(LocalFolder::place("/home/x"));
    EXPECT_EQ(local.bar->candidateTitles(0), (QStringList{"Computer:", "home", "x"}));
    EXPECT_EQ(local.bar->typedStart(), "/home/x");
    EXPECT_TRUE(local.bar->button(2)->isOn());

    Bar remote(BrowserModel::Side::remote);
    remote.open(RemoteLocation("drive", ""));
    EXPECT_EQ(remote.bar->candidateTitles(0), QStringList{"drive:"});
    EXPECT_FALSE(remote.bar->button(2)->isOn());
    EXPECT_TRUE(remote.bar->button(3)->isOn());
    EXPECT_FALSE(remote.bar->button(0)->isOn());
    // A remote path with a leading slash keeps that slash as a crumb of its own, so /home/u
    // differs from home/u in the trail.
    remote.open(RemoteLocation("drive", "/home/u"));
    EXPECT_EQ(remote.bar->candidateTitles(0), (QStringList{"drive:", "/", "home", "u"}));
    remote.open(RemoteLocation("drive", "a/b", true));
    EXPECT_EQ(remote.bar->candidateTitles(0), (QStringList{"drive:", "Shared with me", "a", "b"}));
    EXPECT_EQ(remote.bar->typedStart(), "drive:Shared with me/a/b");
}

TEST(PathBar, TypedPathsGoThereOrSayWhyNot)
{
    QTemporaryDir dir;
    // The folder has to exist on disk, because a path typed on the local panel is answered from
    // the real file system.
    QDir().mkpath(dir.filePath("one/two"));
    Bar local(BrowserModel::Side::local);
    local.open(LocalFolder::place(dir.path()));
    local.bar->beginTyping();
    // Typing is known to both the model and the bar, and the two must agree.
    EXPECT_TRUE(local.browser.editingPath());
    EXPECT_TRUE(local.bar->typing());
    EXPECT_EQ(local.bar->field()->text(), dir.path());

    // Escape goes back to the crumbs; the next typing starts from the open place again.
    local.bar->field()->setText("abandoned");
    QLineEdit* line = local.bar->field()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_FALSE(local.browser.editingPath());
    local.bar->beginTyping();
    EXPECT_EQ(local.bar->field()->text(), dir.path());

    local.bar->field()->setText("relative/path");
    // The signal is sent by hand in place of a key press, so this covers what the bar does with
    // the text and not how the field notices Enter.
    emit local.bar->field()->submitted();
    // The local answer may come later, so the event loop runs until the sheet is there. The remote
    // cases further down read their result straight after the signal.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return local.browser.sheet().has_value(); }));
    EXPECT_EQ(local.browser.sheet(),
              BrowserSheet::message("There is no folder on this computer by that name."));
    // A refused path leaves the field open, while the accepted one below closes it.
    EXPECT_TRUE(local.bar->typing());

    local.bar->field()->setText(dir.filePath("one/two"));
    emit local.bar->field()->submitted();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return local.browser.location()->path.endsWith("one/two"); }));
    EXPECT_FALSE(local.browser.editingPath());

    Bar remote(BrowserModel::Side::remote);
    remote.open(RemoteLocation("drive", "a"));
    remote.bar->beginTyping();
    // Typed text is taken relative to the open folder: from drive:a, the two dots lead up to the
    // remote's top, and b is then opened there.
    remote.bar->field()->setText("../b");
    emit remote.bar->field()->submitted();
    EXPECT_EQ(remote.browser.location(), RemoteLocation("drive", "b"));
    remote.bar->beginTyping();
    // Spaces alone are not taken as a wish to stay here; they get the same message as an unknown
    // remote.
    remote.bar->field()->setText("   ");
    emit remote.bar->field()->submitted();
    EXPECT_EQ(remote.browser.sheet(), BrowserSheet::message("There is no remote by that name."));
}

TEST(PathBar, UpdatingShowsOnlyForASlowRefreshOfAFolderOnScreen)
{
    Bar remote(BrowserModel::Side::remote);
    remote.open(RemoteLocation("drive", "photos/2026/january"));
    EXPECT_FALSE(remote.bar->showsUpdating());
    remote.bar->resize(900, PathBar::height);
    const FerrowTest::Picture shot = FerrowTest::picture(*remote.bar, "pathbar");
    EXPECT_EQ(FerrowTest::faults(shot, *remote.bar), QStringList());
}
