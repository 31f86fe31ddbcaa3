// The selection answering clicks and keys over the rows, type-ahead on the manual clock, opening the
// chosen folder, the texts of the panel foot and the free space of this computer's folders.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "RcloneKit/Util/DiskThreads.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>
#include <atomic>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::spinUntil;

namespace {

// Declared before kSample on purpose: globals of one file are built from top to bottom, and
// kSample calls file() and folder(), which read kTop.
const RemoteLocation kTop(QStringLiteral("gd"), QString());

// No id is given, and kTop has an empty path, so the tests expect the entry's id to be its bare
// name. That is what lets row() stand for ids and chosen() compare against it.
RemoteEntry folder(const QString& name)
{
    return RemoteEntry(std::nullopt, kTop.child(name), true);
}

RemoteEntry file(const QString& name, qint64 size)
{
    return RemoteEntry(std::nullopt, kTop.child(name), false, size);
}

// The rows, in order: Alpha, Beta (folders), c.txt, d.txt, e.txt.
const QList<RemoteEntry> kSample{file("d.txt", 1500), folder("Beta"), file("c.txt", 10), folder("Alpha"),
                                 file("e.txt", 0)};

// The expected ids written out by hand rather than read from the panel. kSample is shuffled, so
// matching them also checks that the panel puts folders first and sorts by name. The index must be
// 0 to 4, as QStringList::at does not accept others.
QString row(int i)
{
    static const QStringList ids{"Alpha", "Beta", "c.txt", "d.txt", "e.txt"};
    return ids.at(i);
}

// The ids come in the order selectedEntries() gives them, so the comparisons with it check the
// order of the entries as well as their membership.
QStringList chosen(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& entry : panel.selectedEntries())
        out.append(entry.id);
    return out;
}

// The panel is built with a reference to the host, so the host is declared first: it is then
// constructed before the panel and destroyed after it.
class Panel : public ::testing::Test {
protected:
    Panel()
    {
        host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
        // Gives "gd" its Shared with me row, which the cases going up past the first row and
        // OpeningTheSelection depend on.
        host.sharedWithMe.insert(QStringLiteral("gd"));
        panel.loadSample(kTop, kSample);
    }
    FerrowTest::BrowserTestHost host;
    BrowserModel panel{host, BrowserModel::Side::remote};
};

} // namespace

TEST_F(Panel, ClicksAndKeysMoveTheSelectionOverTheRows)
{
    using Act = std::function<void(BrowserModel&)>;
    // Only the index is captured. The row is looked up when the act runs, so the table can be
    // built without tying an act to the rows of that moment.
    const auto clickOn = [](int i, Qt::KeyboardModifiers keys = Qt::NoModifier) -> Act {
        return [i, keys](BrowserModel& p) { p.click(p.rows().at(i), keys); };
    };
    const Act up = [](BrowserModel& p) { p.move(-1, false); };
    const Act down = [](BrowserModel& p) { p.move(1, false); };
    const Act shiftUp = [](BrowserModel& p) { p.move(-1, true); };
    const Act shiftDown = [](BrowserModel& p) { p.move(1, true); };
    const Act home = [](BrowserModel& p) { p.moveToEdge(true, false); };
    const Act end = [](BrowserModel& p) { p.moveToEdge(false, false); };
    const Act shiftHome = [](BrowserModel& p) { p.moveToEdge(true, true); };
    const Act all = [](BrowserModel& p) { p.selectAll(); };
    // One case: the acts run in order from an empty selection, then ids are the rows expected
    // chosen. A case that should end on the Shared with me row sets shared and expects no ids.
    struct Case {
        const char* what;
        QList<Act> acts;
        QStringList ids;
        bool shared = false;
    };
    // A Ctrl click also moves the anchor. In the Ctrl+Shift case the clicks are 0, then 4, then 2:
    // the anchor is 4 by then, so rows 2 to 4 are taken and row 0 is dropped. Going up from row 1
    // takes two steps to reach Shared with me, by way of row 0.
    const QList<Case> cases{
        {"a plain click", {clickOn(2)}, {row(2)}},
        {"Ctrl adds", {clickOn(1), clickOn(3, Qt::ControlModifier)}, {row(1), row(3)}},
        {"Ctrl removes",
         {clickOn(1), clickOn(3, Qt::ControlModifier), clickOn(1, Qt::ControlModifier)},
         {row(3)}},
        {"Shift takes the range", {clickOn(1), clickOn(3, Qt::ShiftModifier)}, {row(1), row(2), row(3)}},
        {"Shift without an anchor is a plain click", {clickOn(3, Qt::ShiftModifier)}, {row(3)}},
        {"Ctrl+Shift takes the range from the anchor",
         {clickOn(0), clickOn(4, Qt::ControlModifier), clickOn(2, Qt::ControlModifier | Qt::ShiftModifier)},
         {row(2), row(3), row(4)}},
        {"down from nothing takes the first row", {down}, {row(0)}},
        {"up from nothing takes the last row", {up}, {row(4)}},
        {"down moves", {clickOn(1), down}, {row(2)}},
        {"down stops at the last row", {end, down}, {row(4)}},
        {"Shift+down extends", {clickOn(1), shiftDown, shiftDown}, {row(1), row(2), row(3)}},
        {"Shift+up from the first row stays in the rows", {clickOn(0), shiftUp}, {row(0)}},
        {"up from the first row chooses Shared with me", {clickOn(1), up, up}, {}, true},
        {"down from Shared with me takes the first row", {clickOn(0), up, down}, {row(0)}},
        {"Home and End", {clickOn(2), home}, {row(0)}},
        {"End", {clickOn(2), end}, {row(4)}},
        {"Shift+Home extends to the top", {clickOn(2), shiftHome}, {row(0), row(1), row(2)}},
        {"select all", {all}, {row(0), row(1), row(2), row(3), row(4)}},
        {"the list view's own set",
         {[](BrowserModel& p) {
             // A set has no order, yet the expected list is row 0 then row 4: the chosen entries
             // come back in row order.
             p.choose({row(4), row(0)});
         }},
         {row(0), row(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one panel, so each starts with no ids, anchor or cursor. "Shift without
        // an anchor" and "down from nothing" would otherwise depend on the case before them.
        panel.setSelection({});
        for (const Act& act : c.acts)
            act(panel);
        EXPECT_EQ(chosen(panel), c.ids);
        EXPECT_EQ(panel.sharedRowChosen(), c.shared);
        // The Shared with me row is chosen apart from the listed rows, so no anchor or cursor may
        // stay behind on a row. A following down then starts at row 0, as it does from nothing.
        if (c.shared) {
            EXPECT_FALSE(panel.selection().anchor.has_value());
            EXPECT_FALSE(panel.selection().cursor.has_value());
        }
    }

    // Keys go by the rows shown now: after a new listing the row above c.txt is the new one.
    panel.setSelection({});
    panel.click(panel.rows().at(2), Qt::NoModifier);
    // The rows become a0.txt, b0.txt, c.txt. The choice of c.txt lives through the new listing
    // because its id is still there, and its upper neighbour changes from Beta to b0.txt.
    panel.loadSample(kTop, {file("c.txt", 10), file("a0.txt", 1), file("b0.txt", 1)});
    EXPECT_EQ(chosen(panel), QStringList{"c.txt"});
    panel.move(-1, false);
    EXPECT_EQ(chosen(panel), QStringList{"b0.txt"});
    // The plain move up left the anchor on b0.txt, so extending down by one takes b0.txt and
    // c.txt.
    panel.move(1, true);
    EXPECT_EQ(chosen(panel), (QStringList{"b0.txt", "c.txt"}));

    // An empty list has nothing to choose.
    BrowserModel empty(host, BrowserModel::Side::remote);
    // The host still has "gd" in sharedWithMe, yet moving up in this empty subfolder must not
    // choose the Shared with me row.
    empty.loadSample(RemoteLocation(QStringLiteral("gd"), QStringLiteral("Empty")), {});
    empty.move(-1, false);
    empty.move(1, true);
    empty.selectAll();
    EXPECT_EQ(empty.selection(), ListSelection());
    EXPECT_FALSE(empty.sharedRowChosen());
}

TEST_F(Panel, OpeningTheSelection)
{
    // Two folders, or one file, open nothing.
    panel.choose({row(0), row(1)});
    panel.openSelection();
    EXPECT_EQ(panel.location(), kTop);
    panel.choose({row(2)});
    panel.openSelection();
    EXPECT_EQ(panel.location(), kTop);

    panel.choose({row(1)});
    panel.openSelection();
    EXPECT_EQ(panel.location(), kTop.child(QStringLiteral("Beta")));
    // Opening a folder puts the place just left on the back list. The two refused openings above
    // must have added nothing, or the list would hold more than kTop.
    EXPECT_EQ(panel.back(), QList<RemoteLocation>{kTop});

    // The panel now stands in Beta, so the sample is loaded again to return to the top before
    // choosing the Shared with me row.
    panel.loadSample(kTop, kSample);
    panel.chooseSharedWithMeRow();
    ASSERT_TRUE(panel.sharedRowChosen());
    panel.openSelection();
    // The remote and the empty path are those of kTop; only the last argument, true, tells the
    // shared place from the ordinary top.
    EXPECT_EQ(panel.location(), RemoteLocation(QStringLiteral("gd"), QString(), true));
    EXPECT_TRUE(panel.atSharedWithMeTop());
}

TEST(TypeAhead, KeystrokesWithinASecondBuildOnePrefix)
{
    FerrowTest::BrowserTestHost host;
    BrowserModel panel(host, BrowserModel::Side::remote);
    panel.loadSample(
        kTop, {file("zebra.txt", 1), file("Éclair.txt", 1), file("bezel.txt", 1), file("eagle.txt", 1)});
    ASSERT_EQ(panel.rows().size(), 4);
    // Gives the name only when exactly one entry is chosen. Otherwise it gives the count, such as
    // "(0)", so a failed check shows what was chosen instead.
    const auto chosenName = [&] {
        const auto entries = panel.selectedEntries();
        return entries.size() == 1 ? entries.first().name() : QStringLiteral("(%1)").arg(entries.size());
    };

    // Both eagle.txt and Éclair.txt begin with this letter; eagle.txt wins because it sorts first.
    panel.typeAhead(QStringLiteral("E"));
    EXPECT_EQ(chosenName(), QStringLiteral("eagle.txt"));
    // A gap of exactly one second keeps the buffer; case and accents do not count.
    host.manualClock.advance(seconds(1.0));
    panel.typeAhead(QStringLiteral("c"));
    EXPECT_EQ(panel.typed(), QStringLiteral("Ec"));
    EXPECT_EQ(chosenName(), QStringLiteral("Éclair.txt"));
    // 1.1 s starts anew.
    host.manualClock.advance(seconds(1.1));
    // Had the old text been kept, the buffer would be "EcZ", which begins no name, and the choice
    // would have stayed on Éclair.txt.
    panel.typeAhead(QStringLiteral("Z"));
    EXPECT_EQ(panel.typed(), QStringLiteral("Z"));
    EXPECT_EQ(chosenName(), QStringLiteral("zebra.txt"));
    // No name begins with the buffer: the selection stays and the buffer keeps its text.
    host.manualClock.advance(seconds(0.5));
    panel.typeAhead(QStringLiteral("q"));
    EXPECT_EQ(panel.typed(), QStringLiteral("Zq"));
    EXPECT_EQ(chosenName(), QStringLiteral("zebra.txt"));
    // A name is matched at its start only.
    host.manualClock.advance(seconds(2));
    // The two-second gap starts a new buffer, and "gle" occurs only inside eagle.txt, so zebra.txt
    // stays chosen.
    panel.typeAhead(QStringLiteral("gle"));
    EXPECT_EQ(chosenName(), QStringLiteral("zebra.txt"));
}

TEST(PanelFoot, ByteTexts)
{
    // Units step by 1000, with no decimals for KB, one for MB and two for GB, and trailing zeros
    // dropped. Rounding can carry into the next unit: 999,499 bytes give 999 KB, but 999,500 round
    // to 1000 KB and so read 1 MB. In the same way 999,999,999 bytes become 1 GB.
    const QList<QPair<qint64, QString>> cases{
        {0, "Zero bytes"},       {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1 KB"},          {1499, "1 KB"},          {1500, "2 KB"},
        {999'499, "999 KB"},     {999'500, "1 MB"},       {1'000'000, "1 MB"},
        {1'450'000, "1.5 MB"},   {12'340'000, "12.3 MB"}, {2'345'678'901, "2.35 GB"},
        {2'000'000'000, "2 GB"}, {999'999'999, "1 GB"},   {5'100'000'000'000, "5.1 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(BrowserModel::byteText(bytes), text) << bytes;
}

TEST_F(Panel, FootTexts)
{
    struct Case {
        const char* what;
        QStringList ids;
        QString filter;
        QString summary, shortText, shortest;
    };
    // c.txt and d.txt add up to 10 + 1500 = 1510 bytes, shown as 2 KB. Folders add no bytes, so a
    // choice of folders alone has no size part, while a chosen file of 0 bytes still shows one.
    // The filter "alp" finds Alpha, so case does not count.
    const QList<Case> cases{
        {"nothing chosen", {}, {}, "5 items", "5 items", "5 items"},
        {"files chosen", {row(2), row(3)}, {}, "2 of 5 selected (2 KB)", "2 of 5 (2 KB)", "2 · 2 KB"},
        {"folders chosen", {row(0), row(1)}, {}, "2 of 5 selected", "2 of 5", "2"},
        {"folders and a file",
         {row(0), row(1), row(2)},
         {},
         "3 of 5 selected (10 bytes)",
         "3 of 5 (10 bytes)",
         "3 · 10 bytes"},
        {"a 0-byte file",
         {row(4)},
         {},
         "1 of 5 selected (Zero bytes)",
         "1 of 5 (Zero bytes)",
         "1 · Zero bytes"},
        {"a filter", {}, "txt", "3 items of 5", "3 items of 5", "3 items of 5"},
        {"a filter leaving one", {}, "alp", "1 item of 5", "1 item of 5", "1 item of 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the filter and the choice are set for every case, even when empty, so nothing
        // carries over from the case before.
        panel.setFilter(c.filter);
        panel.choose(QSet<QString>(c.ids.begin(), c.ids.end()));
        EXPECT_EQ(panel.summary(), c.summary);
        EXPECT_EQ(panel.summaryShort(), c.shortText);
        EXPECT_EQ(panel.summaryShortest(), c.shortest);
        // The remote panel never tells free space.
        EXPECT_FALSE(panel.summaryWithSpace().has_value());
    }

    // No folder has been loaded here, so even a known free-space figure must not bring out any
    // text.
    BrowserModel closed(host, BrowserModel::Side::local);
    closed.setSampleFreeBytes(1000);
    EXPECT_EQ(closed.summary(), QString());
    EXPECT_EQ(closed.summaryShort(), QString());
    EXPECT_EQ(closed.summaryShortest(), QString());
    EXPECT_FALSE(closed.summaryWithSpace().has_value());
}

TEST(PanelFoot, ACutLocalListingSaysHowMuchIsShown)
{
    FerrowTest::BrowserTestHost host;
    BrowserListers listers = BrowserListers::standard();
    // The coroutine captures nothing and takes the place by value, so its frame owns what it reads
    // however long the caller's objects live.
    listers.local = [](RemoteLocation place, ContinuousClock&) -> QCoro::Task<LocalFolder::Listing> {
        LocalFolder::Listing out;
        out.entries.append(RemoteEntry(std::nullopt, place.child(QStringLiteral("a")), false, 1));
        out.entries.append(RemoteEntry(std::nullopt, place.child(QStringLiteral("b")), false, 1));
        // This counts the entries left out, not the total: 2 listed + 123,456 more = the 123,458
        // in the text.
        out.more = 123'456;
        co_return out;
    };
    listers.freeSpace = [](const QString&) { return std::optional<qint64>(3'000'000'000); };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    panel.go(LocalFolder::place(QStringLiteral("/big")));
    ASSERT_TRUE(spinUntil([&] { return panel.rows().size() == 2; }));
    EXPECT_EQ(panel.summary(), QStringLiteral("2 items (only the first 2 of 123,458 are shown)"));
    // The free space arrives separately from the listing, so rows being there does not mean the
    // figure is. Until it comes summaryWithSpace() is empty, and dereferencing it would be
    // undefined.
    ASSERT_TRUE(spinUntil([&] { return panel.summaryWithSpace().has_value(); }));
    EXPECT_EQ(*panel.summaryWithSpace(),
              QStringLiteral("2 items (only the first 2 of 123,458 are shown), 3 GB available"));
}

TEST(FreeSpace, ReadOffTheMainThreadAtMostEveryFiveSecondsPerFolder)
{
    FerrowTest::BrowserTestHost host;
    // Counter, flag and semaphore are shared with the lister by shared_ptr, so a read still
    // running on a pool thread keeps them alive. The first two are atomic because that thread
    // writes them while the test reads them.
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto onMain = std::make_shared<std::atomic<bool>>(false);
    // The first two reads wait for the test: a disk quicker than the main thread must not answer
    // before the panel is asked what it knows meanwhile.
    auto permits = std::make_shared<QSemaphore>(0);
    QThread* main = QThread::currentThread();
    BrowserListers listers = BrowserListers::standard();
    listers.freeSpace = [reads, onMain, main, permits](const QString& path) -> std::optional<qint64> {
        if (QThread::currentThread() == main)
            *onMain = true;
        const int n = ++*reads;
        if (n <= 2)
            permits->acquire();
        if (path == QStringLiteral("/none"))
            return std::nullopt;
        // The figure tells which read it came from: the first gives 1000, the second 2000. A stale
        // answer can thus be told from a fresh one.
        return 1000 * n;
    };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    // A test that stops early leaves no disk read waiting, before the panel waits for its work.
    struct Unblock {
        // Locals are destroyed in reverse order, so this object, declared after the panel,
        // releases first. Two permits are enough, since only the first two reads ever wait.
        std::shared_ptr<QSemaphore> permits;
        ~Unblock() { permits->release(2); }
    } unblock{permits};
    panel.loadSample(LocalFolder::place(QStringLiteral("/data")), {});
    // The first round of events lets queued work reach the pool, waitForDone() lets the reads
    // finish, and the second round delivers their results to the panel. Release a permit before
    // calling this while one of the first two reads is waiting, or waitForDone() blocks for good.
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        DiskThreads::pool().waitForDone();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    };

    // Until the first figure comes there is no free-space text; many reads start one look at the disk.
    EXPECT_FALSE(panel.freeBytes().has_value());
    EXPECT_FALSE(panel.summaryWithSpace().has_value());
    // One permit is enough because the two questions above share a single read.
    permits->release();
    ASSERT_TRUE(spinUntil([&] { return panel.summaryWithSpace().has_value(); }));
    EXPECT_EQ(*panel.summaryWithSpace(), QStringLiteral("0 items, 1 KB available"));
    host.manualClock.advance(seconds(4.9));
    EXPECT_EQ(panel.freeBytes(), 1000);
    settle();
    EXPECT_EQ(*reads, 1);

    // After five seconds the old figure answers while the disk is read again.
    host.manualClock.advance(seconds(0.2));
    // The clock now stands 4.9 + 0.2 = 5.1 s past the first figure. This call returns the old
    // value and also starts the second read, which is held until the permit below.
    EXPECT_EQ(panel.freeBytes(), 1000);
    permits->release();
    settle();
    EXPECT_EQ(*reads, 2);
    EXPECT_EQ(panel.freeBytes(), 2000);

    // Another folder reads at once, and knows nothing until its figure comes.
    panel.loadSample(LocalFolder::place(QStringLiteral("/none")), {});
    // The figure for /data was read only just now, so this shows the five-second limit is kept for
    // each folder. Being the third read, it needs no permit.
    EXPECT_FALSE(panel.freeBytes().has_value());
    settle();
    EXPECT_EQ(*reads, 3);
    // A volume without a figure is asked no more often.
    EXPECT_FALSE(panel.summaryWithSpace().has_value());
    settle();
    EXPECT_EQ(*reads, 3);

    // A sample figure never reads the disk.
    panel.setSampleFreeBytes(5);
    // Sixty seconds is far past the limit, so a real figure would be read again here.
    host.manualClock.advance(seconds(60));
    EXPECT_EQ(panel.freeBytes(), 5);
    settle();
    EXPECT_EQ(*reads, 3);
    // Checked last so that it covers all three reads.
    EXPECT_FALSE(*onMain);
}
