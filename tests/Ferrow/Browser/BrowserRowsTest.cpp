// Arranging a listing into rows, in place or in the background, the selection kept on rows that
// remain, and the sheets with their journal events and the twin-name guard.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/KindWords.h"
#include "RcloneKit/Async/AsyncEvent.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::spinUntil;

namespace {

// A remote lister that answers every listing with the entries it is given, when the test says so.
struct Lister {
    // Read at the moment the panel asks for a listing, so it must be set before that; the answer
    // works on its own copy.
    QList<RemoteEntry> next;
    // Shared with each waiting answer, so the event outlives this struct if an answer is still
    // suspended on it.
    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();

    // Static and with parameters by value, because a coroutine keeps its parameters in its frame
    // but not what references or a this pointer lead to.
    static QCoro::Task<QList<RemoteEntry>> answer(std::shared_ptr<AsyncEvent> gate,
                                                  QList<RemoteEntry> entries)
    {
        co_await gate->wait();
        co_return entries;
    }
    // Only the remote lister is replaced. The lambda keeps a pointer to this struct, so the struct
    // must outlive the panel that uses the listers.
    BrowserListers listers()
    {
        BrowserListers out = BrowserListers::standard();
        out.remote = [this](RcloneService, RemoteLocation, CancelToken) { return answer(gate, next); };
        return out;
    }
};

const RemoteLocation kFolder(QStringLiteral("gd"), QStringLiteral("Footage"));

// Five padded digits make the order of the names the order of the numbers: 7 gives IMG_00007.JPG.
// The size is the number as well.
QList<RemoteEntry> numbered(int count)
{
    QList<RemoteEntry> out;
    for (int i = 0; i < count; ++i)
        out.append(RemoteEntry(std::nullopt,
                               kFolder.child(QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))),
                               false, i));
    return out;
}

RemoteEntry file(const QString& name, qint64 size = 1)
{
    return RemoteEntry(std::nullopt, kFolder.child(name), false, size);
}

QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(row.name());
    return out;
}

class Rows : public ::testing::Test {
protected:
    // A service is needed even though the lister never runs rclone: without one a remote panel
    // fails before it asks for a listing.
    Rows()
    {
        host.rclone = RcloneService(RcloneSettings());
        host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    }
    void list(QList<RemoteEntry> entries)
    {
        lister.next = std::move(entries);
        // The gate is closed before the panel goes, so the listing is held until set() and cannot
        // finish within go().
        lister.gate->reset();
        panel.go(kFolder);
        lister.gate->set();
        // Waits for the listing only. A long one may still be settling, so tests with more than
        // 3000 entries wait for that themselves.
        ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    }

    FerrowTest::BrowserTestHost host;
    Lister lister;
    // Declared last because it is built from the host and the lister and must be destroyed before
    // them.
    BrowserModel panel{host, BrowserModel::Side::remote, lister.listers()};
};

} // namespace

TEST_F(Rows, UpTo3000EntriesAreArrangedAtOnceAndMoreInTheBackground)
{
    list(numbered(3000));
    // Not waited for: at the limit itself the rows are complete as soon as the listing is.
    EXPECT_FALSE(panel.settling());
    EXPECT_EQ(panel.rows().size(), 3000);

    lister.next = numbered(3001);
    // Handed over backwards, so the order of the rows checked below can only come from the
    // arranging.
    std::reverse(lister.next.begin(), lister.next.end());
    lister.gate->reset();
    panel.refresh();
    lister.gate->set();
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    // The listing is in; its rows come from a worker thread.
    EXPECT_EQ(panel.entries().size(), 3001);
    ASSERT_TRUE(spinUntil([&] { return !panel.settling(); }));
    ASSERT_EQ(panel.rows().size(), 3001);
    EXPECT_EQ(panel.rows().first().name(), QStringLiteral("IMG_00000.JPG"));
    EXPECT_EQ(panel.rows().last().name(), QStringLiteral("IMG_03000.JPG"));
}

TEST_F(Rows, OfTwoQuickSortChangesTheLastOneHolds)
{
    // More than 3000 entries, so every change of the sort is worked out in the background.
    list(numbered(5000));
    ASSERT_TRUE(spinUntil([&] { return !panel.settling(); }));
    panel.setSort(EntrySort{SortKey::size, false});
    panel.setSort(EntrySort{SortKey::name, false});
    ASSERT_TRUE(spinUntil([&] { return panel.rows().first().name() == QStringLiteral("IMG_04999.JPG"); }));
    // The first arrangement, finishing after the second began, never writes.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(panel.rows().first().name(), QStringLiteral("IMG_04999.JPG"));
    EXPECT_EQ(panel.rows().last().name(), QStringLiteral("IMG_00000.JPG"));
}

TEST_F(Rows, FilterSortKindsAndTheSelection)
{
    list({file("b.mov", 30), file("a.jpg", 10), file("c.txt", 20),
          RemoteEntry(std::nullopt, kFolder.child("Z folder"), true)});
    // The folder leads although its name sorts last: folders come before files whatever the sort.
    EXPECT_EQ(rowNames(panel), (QStringList{"Z folder", "a.jpg", "b.mov", "c.txt"}));

    ListSelection chosen;
    chosen.click(kFolder.child("b.mov").path, {}, {});
    // Toggling adds to the selection, so both rows are chosen and the cursor is on c.txt, the one
    // the filter hides.
    chosen.click(kFolder.child("c.txt").path, {.toggle = true}, {});
    panel.setSelection(chosen);
    // The blanks around the text are dropped and the case is ignored, so " B " finds b.mov.
    panel.setFilter(QStringLiteral(" B "));
    EXPECT_EQ(rowNames(panel), QStringList{"b.mov"});
    // A chosen row that went away is no longer chosen, nor the cursor on it.
    EXPECT_EQ(panel.selection().ids, QSet<QString>{kFolder.child("b.mov").path});
    EXPECT_NE(panel.selection().cursor, kFolder.child("c.txt").path);
    panel.setFilter(QString());

    // Ascending by size: 10 for a.jpg, 20 for c.txt, 30 for b.mov, with the folder still ahead of
    // them.
    panel.setSort(EntrySort{SortKey::size, true});
    EXPECT_EQ(rowNames(panel), (QStringList{"Z folder", "a.jpg", "c.txt", "b.mov"}));
    panel.setSort(EntrySort{SortKey::kind, true});
    const QStringList kinds{KindWords::describe("jpg"), KindWords::describe("mov"),
                            KindWords::describe("txt")};
    EXPECT_EQ(KindWords::describe(QString()), QStringLiteral("Document"));
    // A slash cannot be part of a file's extension, so it can mark a folder without clashing with
    // a real one.
    EXPECT_EQ(KindWords::describe(QStringLiteral("/")), QStringLiteral("Folder"));
    EXPECT_EQ(KindWords::describe(QStringLiteral("zzqqunknown")), QStringLiteral("Document"));
    EXPECT_NE(kinds[0], QStringLiteral("Document"));
    EXPECT_EQ(rowNames(panel).first(), QStringLiteral("Z folder"));

    // An id expected by a later listing waits until a row has it.
    panel.setWantSelected(kFolder.child("new.txt").path);
    panel.rebuildRows();
    // Rebuilding the same entries does not bring the row, and must not drop the wish either.
    EXPECT_TRUE(panel.wantSelected().has_value());
    list({file("a.jpg"), file("new.txt")});
    EXPECT_FALSE(panel.wantSelected().has_value());
    EXPECT_EQ(panel.selection().ids, QSet<QString>{kFolder.child("new.txt").path});
}

TEST_F(Rows, SheetsAreJournaledWhenTheyChange)
{
    FerrowTest::JournalCapture journal;
    const auto message = BrowserModel::Sheet::message(QStringLiteral("No room."));
    panel.setSheet(message);
    // The same sheet again is no change and writes no event.
    panel.setSheet(message);
    panel.setSheet(BrowserModel::Sheet::message(QStringLiteral("Other.")));
    panel.setSheet(std::nullopt);
    panel.setSheet(BrowserModel::Sheet::failure(QStringLiteral("Could not rename"), QStringLiteral("Gone.")));
    const QList<RemoteEntry> three{file("a"), file("b"), file("c")};
    panel.setSheet(BrowserModel::Sheet(BrowserModel::Sheet::Delete{three}));
    panel.setSheet(BrowserModel::Sheet(BrowserModel::Sheet::NewFolder{}));
    panel.setSheet(std::nullopt);

    QStringList seen;
    for (const JournalEvent& event : journal.take()) {
        // Events of other areas are passed over, so the list below depends on the sheets alone.
        if (event.area != JournalArea::ui)
            continue;
        QString line = event.full();
        for (const JournalField& field : event.fields)
            line += QLatin1Char(' ') + field.key + QLatin1Char('=') +
                    (field.value.kind() == JournalValue::Kind::integer ? QString::number(field.value.toInt())
                                                                       : field.value.text());
        seen.append(line);
    }
    // Eight calls give five events: the repeated message and the two closings write none.
    EXPECT_EQ(seen, (QStringList{"ui.message text=No room.", "ui.message text=Other.",
                                 "ui.failure title=Could not rename detail=Gone.",
                                 "ui.sheet name=delete items=3", "ui.sheet name=new_folder"}));
    EXPECT_EQ(BrowserModel::Sheet(BrowserModel::Sheet::Delete{three}).id(),
              QStringLiteral("delete-3-") + three[0].id);
    // An empty list has no first entry to take an id from, so the id ends after the count.
    EXPECT_EQ(BrowserModel::Sheet(BrowserModel::Sheet::Delete{}).id(), QStringLiteral("delete-0-"));
    EXPECT_EQ(BrowserModel::Sheet(BrowserModel::Sheet::AddRemote{}).id(), QStringLiteral("add-remote"));
}

TEST_F(Rows, TheTwinGuardCountsExactNamesInTheirOwnList)
{
    // Google Drive lets one folder hold two items of one name.
    // rclone lists both; the second gets an id of its own, as the listing reader gives it.
    RemoteEntry twin = file("clip", 2);
    // A zero character cannot occur in a path, so the id made with it cannot match that of another
    // item.
    twin.id = twin.location.path + QChar(0) + QStringLiteral("1");
    list({file("a"), file("A"), file("clip"), twin});
    ASSERT_EQ(panel.rows().size(), 4);
    // "a" and "A" are both listed and differ only in case, which does not make them twins.
    EXPECT_FALSE(panel.refusesTwins({panel.rows().at(0)}));
    EXPECT_FALSE(panel.sheet().has_value());
    QList<RemoteEntry> clips;
    for (const RemoteEntry& row : panel.rows())
        if (row.name() == QStringLiteral("clip"))
            clips.append(row);
    ASSERT_EQ(clips.size(), 2);
    EXPECT_NE(clips[0].id, clips[1].id);
    // A single clip among the chosen rows is enough, because its double is looked for in the whole
    // list and not among the chosen.
    EXPECT_TRUE(panel.refusesTwins({panel.rows().at(0), clips[1]}));
    ASSERT_TRUE(panel.sheet().has_value());
    // The sentence names Google Drive because the remote was added with the type "drive".
    EXPECT_EQ(panel.sheet()->id(),
              QStringLiteral(
                  "message-Two items here are called clip, so rename one of them in Google Drive first."));
}

TEST_F(Rows, SamplesFillThePanelWithoutRunningAnything)
{
    FerrowTest::JournalCapture journal;
    BrowserModel sample(host, BrowserModel::Side::remote, lister.listers());
    // Given out of order on purpose: samples pass through the same arranging as a listing.
    sample.loadSample(kFolder, {file("b"), file("a")});
    EXPECT_EQ(rowNames(sample), (QStringList{"a", "b"}));
    EXPECT_EQ(sample.phase(), BrowserModel::Phase::loaded());
    // A sample leaves nothing in the cache that a later listing could mistake for a real answer.
    EXPECT_TRUE(sample.cache().isEmpty());
    sample.loadSampleFailure(kFolder, RcloneError::passwordNeeded());
    EXPECT_EQ(sample.phase(), BrowserModel::Phase::failed(RcloneError::passwordNeeded().errorDescription()));
    EXPECT_TRUE(journal.take(QStringLiteral("browse.listed")).isEmpty());
}
