// Downloads, drags and drops of a panel, and the listings again that finished transfers ask for:
// where a download goes, what a drag records and carries, when one dropped URL stands for every row
// of a drag, what a drop leaves out, and which finished jobs make which panel list its place again.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

RemoteEntry file(const RemoteLocation& in, const QString& name)
{
    return RemoteEntry(std::nullopt, in.child(name), false, 10);
}

RemoteEntry folder(const RemoteLocation& in, const QString& name)
{
    return RemoteEntry(std::nullopt, in.child(name), true);
}

QStringList paths(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& url : urls)
        out.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return out;
}

// Listers that answer at once and count what they were asked.
struct CountingListers {
    QHash<RemoteLocation, QList<RemoteEntry>> remoteAnswers;
    QHash<RemoteLocation, int> asked;

    BrowserListers listers()
    {
        BrowserListers out = BrowserListers::standard();
        out.remote = [this](RcloneService, RemoteLocation place,
                            CancelToken) -> QCoro::Task<QList<RemoteEntry>> {
            ++asked[place];
            co_return remoteAnswers.value(place);
        };
        out.local = [this](RemoteLocation place, ContinuousClock&) -> QCoro::Task<LocalFolder::Listing> {
            ++asked[place];
            co_return LocalFolder::Listing();
        };
        return out;
    }
};

class Panels : public ::testing::Test {
protected:
    Panels()
    {
        host.rclone = RcloneService(RcloneSettings());
        host.addRemote(QStringLiteral("r"));
    }
    void make()
    {
        remote = std::make_unique<BrowserModel>(host, BrowserModel::Side::remote, counting.listers());
        local = std::make_unique<BrowserModel>(host, BrowserModel::Side::local, counting.listers());
        BrowserModel::link(*remote, *local);
    }
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] { return !remote->refreshing() && !local->refreshing(); }));
    }

    FerrowTest::BrowserTestHost host;
    CountingListers counting;
    std::unique_ptr<BrowserModel> remote;
    std::unique_ptr<BrowserModel> local;
    const RemoteLocation work{QStringLiteral("r"), QStringLiteral("Work")};
};

} // namespace

TEST_F(Panels, ADownloadGoesToTheOpenLocalFolderElseTheDownloadFolderElseThePicker)
{
    QTemporaryDir disk;
    const QString open = disk.filePath(QStringLiteral("open"));
    const QString fallback = disk.filePath(QStringLiteral("fallback"));
    QDir().mkpath(open);
    QDir().mkpath(fallback);
    make();
    const QList<RemoteEntry> rows{file(work, QStringLiteral("cut.mov")),
                                  folder(work, QStringLiteral("Stills"))};
    remote->loadSample(work, rows);
    local->go(LocalFolder::place(open));
    settle();
    FerrowTest::JournalCapture journal;

    // The folders are looked at on the disk threads.
    remote->download(rows);
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    ASSERT_FALSE(host.copied[0].isEmpty());
    for (const JobPlan& plan : host.copied[0]) {
        EXPECT_EQ(plan.kind, JobPlan::Kind::download);
        EXPECT_TRUE(plan.destination == open || plan.destination.startsWith(open + QLatin1Char('/')))
            << plan.destination.toStdString();
    }
    EXPECT_TRUE(host.transfersShown);
    EXPECT_EQ(host.appSettings->lastDownloadFolder(), open);
    ASSERT_EQ(host.roomAsked.size(), 1);
    EXPECT_EQ(host.roomAsked[0], (QPair<qsizetype, QString>{2, open}));
    const auto events = journal.take(QStringLiteral("ui.download"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "items").toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "folders").toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "from").text(), work.argument());
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "to").text(), open);
    EXPECT_TRUE(host.pickerOpenedAt.isEmpty());

    // The open folder is gone: the download folder of the settings.
    QDir(open).removeRecursively();
    host.appSettings->setDownloadFolder(fallback);
    remote->download(rows);
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 2; }));
    EXPECT_TRUE(host.copied[1].first().destination.startsWith(fallback));

    // That one gone too: the picker opens where the last download went, and a cancel does nothing.
    QDir(fallback).removeRecursively();
    remote->download(rows);
    ASSERT_TRUE(spinUntil([&] { return host.pickerOpenedAt.size() == 1; }));
    EXPECT_EQ(host.pickerOpenedAt[0], fallback);
    EXPECT_EQ(host.copied.size(), 2);
    // Never downloaded anywhere: the download folder, even when it is not a folder.
    host.appSettings->setLastDownloadFolder(std::nullopt);
    remote->downloadChoosingFolder(rows);
    ASSERT_EQ(host.pickerOpenedAt.size(), 2);
    EXPECT_EQ(host.pickerOpenedAt[1], fallback);
    host.appSettings->setDownloadFolder(QString());
    host.chosenFolder = disk.path();
    remote->downloadChoosingFolder(rows);
    ASSERT_EQ(host.pickerOpenedAt.size(), 3);
    EXPECT_EQ(host.pickerOpenedAt[2], std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 3; }));
    EXPECT_TRUE(host.copied[2].first().destination.startsWith(disk.path()));

    // No room: the sentence, nothing queued, and the picker's next start has moved all the same.
    host.noRoom = QStringLiteral("There is not enough room.");
    remote->download(rows, fallback);
    EXPECT_EQ(remote->sheet(), BrowserSheet::message(QStringLiteral("There is not enough room.")));
    EXPECT_EQ(host.copied.size(), 3);
    EXPECT_EQ(host.appSettings->lastDownloadFolder(), fallback);

    // Twin names in a Drive folder, and a panel of this computer: nothing.
    host.noRoom.reset();
    remote->setSheet(std::nullopt);
    host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    const RemoteLocation drive(QStringLiteral("gd"), QStringLiteral("Work"));
    remote->loadSample(drive, {file(drive, QStringLiteral("a")), file(drive, QStringLiteral("a"))});
    remote->download(remote->rows(), disk.path());
    EXPECT_EQ(remote->sheet(),
              BrowserSheet::message(QStringLiteral(
                  "Two items here are called a, so rename one of them in Google Drive first.")));
    local->download(rows, disk.path());
    EXPECT_EQ(host.copied.size(), 3);
}

TEST_F(Panels, ALocalPanelAtTheTopOfItsDiskDownloadsIntoTheRoot)
{
    make();
    local->loadSample(LocalFolder::place(QString()), {});
    remote->loadSample(work, {file(work, QStringLiteral("x"))});
    remote->download(remote->rows());
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    EXPECT_EQ(host.copied[0].first().destination, QStringLiteral("/"));
}

TEST_F(Panels, ARemoteRowCarriesNoUrlAndALocalDragCarriesEveryRowItStandsFor)
{
    make();
    const RemoteLocation here = LocalFolder::place(QStringLiteral("/data/shoot"));
    const QList<RemoteEntry> mine{file(here, QStringLiteral("a.mov")), file(here, QStringLiteral("b.mov")),
                                  folder(here, QStringLiteral("c")), file(here, QStringLiteral("d.mov"))};
    local->loadSample(here, mine);
    remote->loadSample(work, {file(work, QStringLiteral("x")), file(work, QStringLiteral("y"))});

    remote->selectAll();
    EXPECT_EQ(remote->beginDrag(remote->rows().first(), 0s), nullptr);
    EXPECT_EQ(remote->dragging().entries.size(), 2);

    local->choose({mine[0].id, mine[1].id, mine[2].id});
    std::unique_ptr<QMimeData> data = local->beginDrag(mine[1], 0s);
    ASSERT_TRUE(data);
    EXPECT_EQ(paths(data->urls()), (QStringList{"/data/shoot/c", "/data/shoot/a.mov", "/data/shoot/b.mov"}));
    // A drag of a row that is not chosen stands for that row alone.
    std::unique_ptr<QMimeData> alone = local->beginDrag(mine[3], 1s);
    EXPECT_EQ(paths(alone->urls()), QStringList{"/data/shoot/d.mov"});
    EXPECT_EQ(local->dragging().entries, QList<RemoteEntry>{mine[3]});
}

// One URL of a drag of this computer's rows, dropped within two minutes of its start, stands for
// every row of that drag, once; a cancelled drag widens nothing.
TEST_F(Panels, OneDroppedUrlStandsForEveryDraggedRowOnceAndWithinTwoMinutes)
{
    make();
    const RemoteLocation here = LocalFolder::place(QStringLiteral("/data/shoot"));
    const QList<RemoteEntry> mine{file(here, QStringLiteral("a.mov")), file(here, QStringLiteral("b.mov")),
                                  file(here, QStringLiteral("c.mov"))};
    local->loadSample(here, mine);
    remote->loadSample(work, {});
    local->selectAll();
    const QList<QUrl> one{QUrl::fromLocalFile(QStringLiteral("/data/shoot/b.mov"))};
    const QStringList all{"/data/shoot/a.mov", "/data/shoot/b.mov", "/data/shoot/c.mov"};

    struct Case {
        const char* name;
        std::chrono::seconds dropAfter;
        QList<QUrl> dropped;
        QStringList got;
    };
    const QList<Case> cases{
        {"within two minutes", 119s, one, all},
        {"two minutes on", 120s, one, {"/data/shoot/b.mov"}},
        {"two URLs",
         1s,
         {QUrl::fromLocalFile(QStringLiteral("/data/shoot/b.mov")),
          QUrl::fromLocalFile(QStringLiteral("/elsewhere"))},
         {"/data/shoot/b.mov", "/elsewhere"}},
        {"a URL of no dragged row", 1s, {QUrl::fromLocalFile(QStringLiteral("/elsewhere"))}, {"/elsewhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data = local->beginDrag(mine[1], 10s);
        // Dropped on the remote panel: the record of this computer's panel counts.
        EXPECT_EQ(paths(remote->filesDropped(c.dropped, 10s + c.dropAfter)), c.got);
        EXPECT_EQ(paths(remote->filesDropped(one, 10s + c.dropAfter)), QStringList{"/data/shoot/b.mov"});
    }

    // A drag of one row is never widened, and a cancelled drag is forgotten when its data goes.
    local->choose({mine[0].id});
    std::unique_ptr<QMimeData> single = local->beginDrag(mine[0], 0s);
    EXPECT_EQ(paths(local->filesDropped({QUrl::fromLocalFile(QStringLiteral("/data/shoot/a.mov"))}, 1s)),
              QStringList{"/data/shoot/a.mov"});
    local->selectAll();
    std::unique_ptr<QMimeData> cancelled = local->beginDrag(mine[0], 0s);
    EXPECT_EQ(local->dragging().entries.size(), 3);
    cancelled.reset();
    EXPECT_TRUE(local->dragging().entries.isEmpty());
    EXPECT_EQ(paths(remote->filesDropped(one, 1s)), QStringList{"/data/shoot/b.mov"});
}

TEST_F(Panels, ADropLeavesOutWhatIsNoFileOfThisComputerTheRootAndDotsAtTheEnd)
{
    make();
    const QList<QUrl> dropped{
        QUrl(QStringLiteral("https://example.com/file.txt")),
        QUrl::fromLocalFile(QStringLiteral("/")),
        QUrl(QStringLiteral("file:///")),
        QUrl(QStringLiteral("file:///data/..")),
        QUrl(QStringLiteral("file:///data/.")),
        QUrl(QStringLiteral("file:///data/../")),
        QUrl::fromLocalFile(QStringLiteral("/data/kept.txt")),
        QUrl(QStringLiteral("file:///data/folder/")),
        QUrl::fromLocalFile(QStringLiteral("/data/..name")),
        QUrl(QStringLiteral("file:///data/twin%E9")),
    };
    EXPECT_EQ(paths(remote->filesDropped(dropped, 0s)),
              (QStringList{"/data/kept.txt", "/data/folder/", "/data/..name"}));
    // Without a partner the drop is taken as it came, less the same.
    BrowserModel alone(host, BrowserModel::Side::remote, counting.listers());
    EXPECT_EQ(paths(alone.filesDropped(dropped, 0s)),
              (QStringList{"/data/kept.txt", "/data/folder/", "/data/..name"}));
}

TEST_F(Panels, RevealingShowsOnlyRowsOfThisComputer)
{
    QList<QStringList> shown;
    BrowserListers listers = counting.listers();
    listers.reveal = [&](const QStringList& p) { shown.append(p); };
    BrowserModel mac(host, BrowserModel::Side::local, listers);
    BrowserModel far(host, BrowserModel::Side::remote, listers);
    const RemoteLocation here = LocalFolder::place(QStringLiteral("/data"));
    mac.revealInFileManager({file(here, QStringLiteral("a")), file(here, QStringLiteral("b"))});
    mac.revealInFileManager({});
    far.revealInFileManager({file(work, QStringLiteral("a"))});
    EXPECT_EQ(shown, (QList<QStringList>{{"/data/a", "/data/b"}}));
}

// The local panel lists its folder again after any finished job; the remote panel only when a job
// changed its open place or an unfolded folder.
TEST_F(Panels, FinishedTransfersListAgainTheLocalPanelAlwaysAndTheRemoteOneWhereTheyChangedIt)
{
    host.queue = std::make_unique<TransferQueue>();
    host.queue->noteChanged({});
    make();
    EXPECT_EQ(remote->seenFinished(), 1);
    const RemoteLocation sub = work.child(QStringLiteral("Sub"));
    counting.remoteAnswers.insert(work,
                                  {folder(work, QStringLiteral("Sub")), file(work, QStringLiteral("f"))});
    counting.remoteAnswers.insert(sub, {file(sub, QStringLiteral("inner"))});
    const RemoteLocation here = LocalFolder::place(QStringLiteral("/data"));

    // Without a place only the count moves.
    host.queue->noteChanged({work});
    EXPECT_EQ(remote->seenFinished(), 2);
    EXPECT_TRUE(counting.asked.isEmpty());

    remote->go(work);
    local->go(here);
    settle();
    remote->unfold(remote->rows().first(), false);
    ASSERT_TRUE(spinUntil([&] { return remote->unfolding().isEmpty() && remote->rows().size() == 3; }));
    counting.asked.clear();

    struct Case {
        const char* name;
        QList<RemoteLocation> changed;
        int remoteListings;
    };
    const QList<Case> cases{
        {"another folder", {RemoteLocation(QStringLiteral("r"), QStringLiteral("Elsewhere"))}, 0},
        {"the same path of another remote", {RemoteLocation(QStringLiteral("s"), QStringLiteral("Work"))}, 0},
        {"the same path in Shared with me",
         {RemoteLocation(QStringLiteral("r"), QStringLiteral("Work"), true)},
         0},
        {"the open place", {work}, 1},
        {"an unfolded folder", {sub}, 1},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counting.asked.clear();
        host.queue->noteChanged(c.changed);
        settle();
        EXPECT_EQ(counting.asked.value(work), c.remoteListings);
        EXPECT_EQ(counting.asked.value(here), 1);
        EXPECT_EQ(remote->seenFinished(), host.queue->finishedCount());
        EXPECT_EQ(local->seenFinished(), host.queue->finishedCount());
    }
    // Two jobs ended before the panel answered: both are read.
    counting.asked.clear();
    host.queue->noteChanged({work});
    remote->transfersFinished();
    EXPECT_EQ(counting.asked.value(work), 1);
}
