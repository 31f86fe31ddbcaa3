// A remote panel's folder operations on both real rclone programs, on a local remote and over SFTP
// served on 127.0.0.1: new folders, renames, deletions through the transfer queue and downloads into
// a chosen folder, then the same refused by a read-only server, each shown in the rows at once and
// put right by the listing once rclone has answered.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "RcloneKit/Core/RcloneLocator.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// Makes the parent folders too, so a test can name a deep path directly. A failed assertion here
// leaves only this helper; the calling test runs on with the failure recorded.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that is missing or cannot be opened reads as empty, so comparing with expected content
// also checks that the file is there.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(row.name());
    return out;
}

// Gives a copy, which stays usable after the panel lists again and its rows change. A missing name
// is recorded as a failure and an empty entry returned, so the test goes on.
RemoteEntry rowNamed(const BrowserModel& panel, const QString& name)
{
    for (const RemoteEntry& row : panel.rows())
        if (row.name() == name)
            return row;
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
}

// Empty both when no sheet is open and when the open sheet is of another kind, so callers assert
// it before reading the title or the detail.
std::optional<BrowserSheet::Failure> failureOf(const BrowserModel& panel)
{
    if (panel.sheet())
        if (const auto* f = panel.sheet()->as<BrowserSheet::Failure>())
            return *f;
    return std::nullopt;
}

// The counterpart of failureOf for refusals the panel words itself; a failure sheet gives an empty
// result here.
std::optional<QString> messageOf(const BrowserModel& panel)
{
    if (panel.sheet())
        if (const auto* m = panel.sheet()->as<BrowserSheet::Message>())
            return m->text;
    return std::nullopt;
}

// A file under the path's own bytes, which need not be valid UTF-8.
void writeNative(const QByteArray& path, const QByteArray& content)
{
    FILE* file = std::fopen(path.constData(), "wb");
    ASSERT_NE(file, nullptr) << path.toStdString();
    std::fwrite(content.constData(), 1, std::size_t(content.size()), file);
    std::fclose(file);
}

// Opens the path by its raw bytes like writeNative, since a QString could not carry them. The file
// is read in pieces of up to 256 bytes until a read gives none; a missing file gives an empty
// result.
QByteArray readNative(const QByteArray& path)
{
    QByteArray out;
    if (FILE* file = std::fopen(path.constData(), "rb")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            out.append(buffer, qsizetype(n));
        std::fclose(file);
    }
    return out;
}

// Every test runs against real rclone processes with a config and folders of its own. The panels
// are held by pointer because they can be made only after SetUp has given the host its service and
// its queue.
class PanelOnRealRclone : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before the program is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // rclone keeps its cache and its lock files in the test's folders, never the user's.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + QStringLiteral("/cache")));
        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        // The XDG rules want a runtime folder that only its owner can enter, hence the mode 0700
        // set before the variable names it.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // The probe runs the program under test to learn its version. The feature set below is
        // derived from that version, so each program is driven with what it supports.
        const auto install = FerrowTest::runTask(
            RcloneLocator::probe(program(), RcloneLocator::probeLimit, RcloneInstall::Origin::found));
        ASSERT_TRUE(install.has_value());
        RcloneSettings settings;
        settings.executable = install->url;
        settings.configPath = config.configPath();
        settings.features = RcloneFeatures::of(install->version);
        // The service is set before the panels and the queue are made, as a panel without rclone
        // fails at once.
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
        host.addRemote(QStringLiteral("sftp"), QStringLiteral("sftp"));
        host.queue = std::make_unique<TransferQueue>();
        // The service is fetched from the host at each call, so the queue uses whatever
        // host.rclone holds by then. The lambda keeps a pointer to the fixture, which TearDown
        // respects by dropping the queue first.
        host.queue->serviceProvider = [this] { return host.rclone; };
        // A fixed answer replaces the real disk, so the check for room gives the same result on
        // every machine.
        host.queue->readDisk = [](const QString&) {
            return std::optional<DiskRoom::Disk>(DiskRoom::Disk{
                QStringLiteral("/"), QStringLiteral("test disk"), 900'000'000'000, 1'000'000'000'000});
        };
        // This is the folder the picker answers with when a download names none.
        host.chosenFolder = downloads.path();
        remote = std::make_unique<BrowserModel>(host, BrowserModel::Side::remote);
        local = std::make_unique<BrowserModel>(host, BrowserModel::Side::local);
        BrowserModel::link(*remote, *local);
        ASSERT_TRUE(downloads.isValid());
    }
    void TearDown() override
    {
        // The panels go before the queue because they work with it through the host. The variables
        // are cleared last, so that the next test does not inherit paths into folders that are
        // about to vanish.
        remote.reset();
        local.reset();
        host.queue.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // The root the SFTP server shows. The folder "box" in it is therefore "box" for the sftp
    // remote, while the local remote needs its full path.
    QString served() const { return config.dataFolder() + QStringLiteral("/served"); }
    // The sizes matter to the tests: a.txt and b.txt hold 1 byte each, c.txt holds 3 and
    // sub/inner.txt holds 5. The folders come into being through write.
    void fill()
    {
        write(served() + QStringLiteral("/box/a.txt"), "a");
        write(served() + QStringLiteral("/box/b.txt"), "b");
        write(served() + QStringLiteral("/box/c.txt"), "ccc");
        write(served() + QStringLiteral("/box/sub/inner.txt"), "inner");
    }
    // All three must be quiet: the panel's own operation, its listing and the queue. A finished
    // job can start a listing, so one of them alone does not tell that the rows are final.
    bool settled() const
    {
        return !remote->busy() && !remote->refreshing() && host.queue->activeCount() == 0;
    }
    // A listing that fails never reaches the loaded phase, so the wait runs out and prints the
    // phase's text.
    void open(const RemoteLocation& place)
    {
        remote->go(place);
        ASSERT_TRUE(
            spinUntil([&] { return settled() && remote->phase() == BrowserModel::Phase::loaded(); }, 20s))
            << remote->phase().text.toStdString();
    }
    void waitSettled()
    {
        // One more turn of the loop, for the listing a finished job has asked for.
        ASSERT_TRUE(spinUntil([&] { return settled(); }, 30s));
        QCoreApplication::processEvents();
        // The turn of the loop may have started a new listing, so quiet is waited for again.
        ASSERT_TRUE(spinUntil([&] { return settled(); }, 30s));
    }

    // A folder, a rename, a deletion and a download at `place`, the folder "box" of `disk`.
    void everyOperation(const RemoteLocation& place, const QString& disk);

    // The config and the folders are declared before the host and the panels, so they are
    // destroyed after them.
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir downloads;
    FerrowTest::BrowserTestHost host;
    std::unique_ptr<BrowserModel> remote;
    std::unique_ptr<BrowserModel> local;
};

// Both arguments name one folder, as rclone sees it and as the file system does, so each change
// made through the panel is checked on the disk without rclone. It expects the tree as fill leaves
// it, no jobs in the queue and no earlier opening of the picker, because it counts both from zero.
void PanelOnRealRclone::everyOperation(const RemoteLocation& place, const QString& disk)
{
    SCOPED_TRACE(place.remote.toStdString());
    open(place);
    ASSERT_EQ(rowNames(*remote), (QStringList{"sub", "a.txt", "b.txt", "c.txt"}));

    remote->requestNewFolder();
    remote->createFolder(QStringLiteral("Fresh"));
    // Checked before the event loop has run again: the new row is shown ahead of rclone's answer,
    // already in its sorted place among the folders.
    EXPECT_EQ(rowNames(*remote), (QStringList{"Fresh", "sub", "a.txt", "b.txt", "c.txt"}));
    // Still busy, so the row above cannot have come from a listing.
    EXPECT_TRUE(remote->busy());
    waitSettled();
    EXPECT_FALSE(remote->sheet());
    EXPECT_TRUE(QFileInfo(disk + QStringLiteral("/Fresh")).isDir());

    // The entry is looked up by its present name, since rename needs the row and not just a text.
    remote->rename(rowNamed(*remote, QStringLiteral("a.txt")), QStringLiteral("renamed.txt"));
    EXPECT_TRUE(rowNames(*remote).contains(QStringLiteral("renamed.txt")));
    waitSettled();
    EXPECT_FALSE(remote->sheet());
    // The content has moved along, and the check after it makes sure the old name is gone, which a
    // copy would have left behind.
    EXPECT_EQ(read(disk + QStringLiteral("/renamed.txt")), "a");
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/a.txt")));

    // The capture starts here, so the events of the deletion and the download below are taken from
    // it.
    FerrowTest::JournalCapture journal;
    // One file and one folder, to tell the journal's two counts apart: 2 items, of which 1 is a
    // folder.
    const QList<RemoteEntry> doomed{rowNamed(*remote, QStringLiteral("b.txt")),
                                    rowNamed(*remote, QStringLiteral("sub"))};
    remote->requestDelete(doomed);
    // requestDelete only asks; nothing is removed until confirmDelete is called with the entries.
    ASSERT_TRUE(remote->sheet() && remote->sheet()->is<BrowserSheet::Delete>());
    remote->confirmDelete(doomed);
    EXPECT_FALSE(remote->sheet());
    // Both rows are gone before any job has finished. The renamed file now sorts after c.txt.
    EXPECT_EQ(rowNames(*remote), (QStringList{"Fresh", "c.txt", "renamed.txt"}));
    // The file and the folder become a job each, whereas two files share one, as the read-only
    // test shows.
    EXPECT_EQ(host.queue->jobs().size(), 2);
    EXPECT_TRUE(host.transfersShown);
    const auto deleted = journal.take(QStringLiteral("ui.delete"));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(deleted[0], "items").toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(deleted[0], "folders").toInt(), 1);
    waitSettled();
    for (const auto& job : host.queue->jobs())
        EXPECT_EQ(job->state(), TransferJob::State::done()) << job->state().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/sub")));
    // The listing made after the jobs agrees with what was shown at once, so no row comes back.
    EXPECT_EQ(rowNames(*remote), (QStringList{"Fresh", "c.txt", "renamed.txt"}));

    // The panel of this computer shows nothing yet: the picker chooses the folder.
    host.queue->clearFinished();
    // Written straight to the disk, so that the download of Fresh has a file to bring along. The
    // row of the folder is enough to ask for it.
    write(disk + QStringLiteral("/Fresh/inside.txt"), "inside");
    // No target folder is given, which is what leads to the picker.
    remote->download(
        {rowNamed(*remote, QStringLiteral("c.txt")), rowNamed(*remote, QStringLiteral("Fresh"))});
    ASSERT_EQ(host.pickerOpenedAt.size(), 1);
    EXPECT_EQ(host.appSettings->lastDownloadFolder(), downloads.path());
    // What the items will write is read on the disk threads before they are queued.
    ASSERT_TRUE(spinUntil([&] { return !host.queue->jobs().isEmpty(); }));
    waitSettled();
    for (const auto& job : host.queue->jobs())
        EXPECT_EQ(job->state(), TransferJob::State::done()) << job->state().text.toStdString();
    // The file lands directly in the chosen folder, and the folder arrives under its own name with
    // its content.
    EXPECT_EQ(read(downloads.filePath(QStringLiteral("c.txt"))), "ccc");
    EXPECT_EQ(read(downloads.filePath(QStringLiteral("Fresh/inside.txt"))), "inside");
    const auto downloaded = journal.take(QStringLiteral("ui.download"));
    // One event covers the whole request, though it becomes more than one job.
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(downloaded[0], "items").toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(downloaded[0], "to").text(), downloads.path());
}

} // namespace

TEST_P(PanelOnRealRclone, EveryOperationOnALocalRemoteAndOverSftp)
{
    fill();
    everyOperation(RemoteLocation(QStringLiteral("local"), served() + QStringLiteral("/box")),
                   served() + QStringLiteral("/box"));
    // A fatal assertion inside everyOperation ends only that function. Without this check the
    // second pass would start from a half-finished state.
    if (HasFatalFailure())
        return;

    host.queue->clearFinished();
    // The second pass expects exactly one opening again, so the first one must not be counted.
    host.pickerOpenedAt.clear();
    QDir(served()).removeRecursively();
    // The files of the first pass would otherwise still be there and could pass for downloads of
    // the second. The folder itself goes too and is made again at the same path, which the picker
    // still answers with.
    QDir(downloads.path()).removeRecursively();
    QDir().mkpath(downloads.path());
    fill();
    // The server lives until the end of the test, and its root is served(), so the place below is
    // just "box".
    FerrowTest::ServedSftp sftp(config, served(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    everyOperation(RemoteLocation(QStringLiteral("sftp"), QStringLiteral("box")),
                   served() + QStringLiteral("/box"));
}

TEST_P(PanelOnRealRclone, AReadOnlyServerTakesBackWhatThePanelShowedAtOnce)
{
    fill();
    // With this flag the server still lists and reads but refuses every change, which gives
    // failures from rclone itself and not from the panel's own checks.
    FerrowTest::ServedSftp sftp(config, served(), program(), QStringLiteral("sftp"),
                                {QStringLiteral("--read-only")});
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    open(RemoteLocation(QStringLiteral("sftp"), QStringLiteral("box")));
    // Each refused operation must bring the rows back to exactly this list.
    const QStringList before{"sub", "a.txt", "b.txt", "c.txt"};
    ASSERT_EQ(rowNames(*remote), before);

    remote->requestNewFolder();
    remote->createFolder(QStringLiteral("Nope"));
    // The row appears although the server is going to refuse it: the panel does not know that yet.
    EXPECT_EQ(rowNames(*remote), (QStringList{"Nope", "sub", "a.txt", "b.txt", "c.txt"}));
    waitSettled();
    // The invented row is taken back once the refusal has arrived.
    EXPECT_EQ(rowNames(*remote), before);
    ASSERT_TRUE(failureOf(*remote));
    EXPECT_EQ(failureOf(*remote)->title, QStringLiteral("Could not make the folder"));
    // The title is the panel's and is compared exactly; for the detail it is enough that there is
    // one.
    EXPECT_FALSE(failureOf(*remote)->detail.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(served() + QStringLiteral("/box/Nope")));

    // The old failure sheet would otherwise satisfy the check for the next one.
    remote->setSheet(std::nullopt);
    remote->rename(rowNamed(*remote, QStringLiteral("a.txt")), QStringLiteral("z.txt"));
    waitSettled();
    ASSERT_TRUE(failureOf(*remote));
    EXPECT_EQ(failureOf(*remote)->title, QStringLiteral("Could not rename"));
    EXPECT_EQ(rowNames(*remote), before);
    EXPECT_EQ(read(served() + QStringLiteral("/box/a.txt")), "a");

    remote->setSheet(std::nullopt);
    const QList<RemoteEntry> doomed{rowNamed(*remote, QStringLiteral("a.txt")),
                                    rowNamed(*remote, QStringLiteral("b.txt"))};
    // Confirmed directly, without requestDelete: the entries passed here are what is deleted, not
    // those of an open sheet.
    remote->confirmDelete(doomed);
    EXPECT_EQ(rowNames(*remote), (QStringList{"sub", "c.txt"}));
    waitSettled();
    // Two files go into a single job, so its failure concerns both rows.
    ASSERT_EQ(host.queue->jobs().size(), 1);
    EXPECT_EQ(host.queue->jobs().first()->state().is, TransferJob::State::Case::failed);
    // The failed job's place is listed again, and the rows are back.
    EXPECT_EQ(rowNames(*remote), before);
    EXPECT_EQ(read(served() + QStringLiteral("/box/b.txt")), "b");
}

// The rows are what the last listing saw: an item another device made at the new name since then is
// neither replaced by a file's rename nor merged with by a folder's (which would overwrite the files
// both hold), on a local remote and over SFTP.
TEST_P(PanelOnRealRclone, ARenameOntoAnItemMadeSinceTheListingIsRefused)
{
    // One server serves both passes; the tree below its root is emptied and filled again for each.
    FerrowTest::ServedSftp sftp(config, served(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    const QString box = served() + QStringLiteral("/box");
    for (const RemoteLocation& place : {RemoteLocation(QStringLiteral("local"), box),
                                        RemoteLocation(QStringLiteral("sftp"), QStringLiteral("box"))}) {
        SCOPED_TRACE(place.remote.toStdString());
        QDir(served()).removeRecursively();
        fill();
        // This listing is the panel's last knowledge of the folder when the first case makes its
        // item.
        open(place);
        // Each case's item is made after the listing the rename starts from (every rename lists again).
        struct Case {
            const char* from;
            const char* to;
            std::function<void()> madeSince;
        };
        // The cases are a file onto a file, a folder onto a folder and a file onto a folder, which
        // a plain move would treat differently: replace, merge and move into.
        const Case cases[] = {
            {"a.txt", "late.txt", [&] { write(box + QStringLiteral("/late.txt"), "late"); }},
            {"sub", "later",
             [&] {
                 // x.txt exists only in the target and inner.txt in both folders with different
                 // content, so a merge would show in the content of later/inner.txt and in sub
                 // losing its file.
                 write(box + QStringLiteral("/later/x.txt"), "x");
                 write(box + QStringLiteral("/later/inner.txt"), "the other device's");
             }},
            {"c.txt", "elsewhere", [&] { write(box + QStringLiteral("/elsewhere/y.txt"), "y"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.from);
            // Made after the listing and before the rename, so no row shows the item and only a
            // fresh look at the remote can find it.
            c.madeSince();
            remote->rename(rowNamed(*remote, QString::fromUtf8(c.from)), QString::fromUtf8(c.to));
            waitSettled();
            EXPECT_EQ(messageOf(*remote), QStringLiteral("There is already an item called ") +
                                              QString::fromUtf8(c.to) + QStringLiteral(" here."));
            // Each case has to bring its own message.
            remote->setSheet(std::nullopt);
        }
        EXPECT_EQ(read(box + QStringLiteral("/late.txt")), "late");
        EXPECT_EQ(read(box + QStringLiteral("/a.txt")), "a");
        EXPECT_EQ(read(box + QStringLiteral("/c.txt")), "ccc");
        // Exactly the two files made by the other device: nothing of sub was moved in.
        EXPECT_EQ(QDir(box + QStringLiteral("/later")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  (QStringList{"inner.txt", "x.txt"}));
        EXPECT_EQ(read(box + QStringLiteral("/later/inner.txt")), "the other device's");
        EXPECT_EQ(read(box + QStringLiteral("/sub/inner.txt")), "inner");
        // Had c.txt been moved into the folder, it would be listed here beside y.txt.
        EXPECT_EQ(QDir(box + QStringLiteral("/elsewhere")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{"y.txt"});
        // The refused renames listed the folder again, so the three new items are now rows next to
        // the unchanged old ones.
        EXPECT_EQ(rowNames(*remote),
                  (QStringList{"elsewhere", "later", "sub", "a.txt", "b.txt", "c.txt", "late.txt"}));

        // A free name still renames.
        remote->rename(rowNamed(*remote, QStringLiteral("sub")), QStringLiteral("free"));
        waitSettled();
        // Shows that the check refuses taken names only, and no longer once the name is free.
        EXPECT_EQ(messageOf(*remote), std::nullopt);
        EXPECT_EQ(read(box + QStringLiteral("/free/inner.txt")), "inner");
    }
}

// rclone shows a name that is not valid UTF-8 with U+FFFD for its bad bytes (Debian's escapes it in its
// answer, the newest replaces it and says so), and a command line cannot give those bytes back: once
// a real "twin\uFFFD" is there, a rename, a deletion or a download of the "twin\xe9" row would reach
// that other file. Each is refused with its sentence and nothing changes; the two rows side by side
// are twins whose sentence fits the remote.
TEST_P(PanelOnRealRclone, ANameRcloneShowsLossilyIsNeverActedOn)
{
    FerrowTest::ServedSftp sftp(config, served(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    const QString box = served() + QStringLiteral("/box");
    // A lone byte 0xE9 is not valid UTF-8, so the path is put together as bytes; through a QString
    // it would lose that byte.
    const QByteArray lossy = QFile::encodeName(box) + QByteArray("/twin\xe9");
    const QString shown = QStringLiteral("twin\uFFFD");
    struct Place {
        RemoteLocation at;
        // The part of the twin sentence that depends on the remote: files of a local remote can be
        // renamed in the file manager, those behind SFTP only where they are stored.
        const char* where;
    };
    for (const Place& place :
         {Place{RemoteLocation(QStringLiteral("local"), box), "in the file manager"},
          Place{RemoteLocation(QStringLiteral("sftp"), QStringLiteral("box")), "where it is stored"}}) {
        SCOPED_TRACE(place.at.remote.toStdString());
        QDir(served()).removeRecursively();
        fill();
        // Written before the folder is opened, so the listing has its row.
        writeNative(lossy, "bytes");
        open(place.at);
        const RemoteEntry row = rowNamed(*remote, shown);
        // The file really called by the shown name is made after the listing. The panel knows one
        // such row so far, so the refusals below come from the name itself and not from a pair of
        // twins.
        write(box + QLatin1Char('/') + shown, "real");
        const QString refusal = QStringLiteral("The name of ") + shown +
                                QStringLiteral(" holds bytes that are not text (shown as \uFFFD), and "
                                               "rclone may take it for another item. Rename it where it is "
                                               "stored first.");
        // The name is enough to refuse: the message is there as soon as the call returns, without
        // a wait for rclone.
        remote->rename(row, QStringLiteral("renamed.txt"));
        EXPECT_EQ(messageOf(*remote), refusal);
        remote->setSheet(std::nullopt);
        remote->requestDelete(QList<RemoteEntry>{row});
        EXPECT_EQ(messageOf(*remote), refusal);
        remote->confirmDelete({row});
        EXPECT_EQ(messageOf(*remote), refusal);
        remote->download({row}, downloads.path());
        EXPECT_EQ(messageOf(*remote), refusal);
        waitSettled();
        // Waiting first gives a job started by mistake the time to appear, and the files are
        // compared afterwards for the same reason.
        EXPECT_TRUE(host.queue->jobs().isEmpty());
        EXPECT_EQ(readNative(lossy), "bytes");
        EXPECT_EQ(read(box + QLatin1Char('/') + shown), "real");
        EXPECT_FALSE(QFileInfo::exists(box + QStringLiteral("/renamed.txt")));
        EXPECT_TRUE(QDir(downloads.path()).isEmpty());

        remote->setSheet(std::nullopt);
        // Only this listing brings in the second file, so from here on the two rows look alike.
        remote->refresh();
        waitSettled();
        QList<RemoteEntry> twins;
        for (const RemoteEntry& each : remote->rows())
            if (each.name() == shown)
                twins.append(each);
        ASSERT_EQ(twins.size(), 2);
        // With two rows of one name the twin sentence is shown, not the one about bytes that are
        // not text.
        remote->requestRename(QList<RemoteEntry>{twins[1]});
        EXPECT_EQ(messageOf(*remote), QStringLiteral("Two items here are shown as ") + shown +
                                          QStringLiteral(", so Ferrow cannot tell them apart. Rename one of "
                                                         "them ") +
                                          QLatin1String(place.where) + QStringLiteral(" first."));
        remote->setSheet(std::nullopt);
    }
}

// A folder is counted for the room with the bytes the panel found below it, and each queued plan
// carries what it will write (a file already there at its size writes nothing), so downloads still
// waiting count too.
TEST_P(PanelOnRealRclone, ADownloadCountsTheBytesItWillWrite)
{
    fill();
    // Switched on before the folder opens, so that the panel measures the folders of its listing.
    host.appSettings->setCalculateAllSizes(true);
    const QString box = served() + QStringLiteral("/box");
    open(RemoteLocation(QStringLiteral("local"), box));
    const RemoteEntry sub = rowNamed(*remote, QStringLiteral("sub"));
    // Folder sizes come in after the listing and are kept by the entry's id. Asking for the
    // download earlier would count sub without its size.
    ASSERT_TRUE(spinUntil([&] { return remote->folderSizes().contains(sub.id); }, 20s));
    // Same name and same size as the remote's b.txt, so this file counts as already downloaded.
    write(downloads.filePath(QStringLiteral("b.txt")), "b");

    remote->download({rowNamed(*remote, QStringLiteral("a.txt")), rowNamed(*remote, QStringLiteral("b.txt")),
                      rowNamed(*remote, QStringLiteral("c.txt")), sub},
                     downloads.path());
    // The room is asked about once for the whole request, not once for each item.
    ASSERT_EQ(host.roomEntries.size(), 1);
    QHash<QString, std::optional<qint64>> counted;
    for (const RemoteEntry& entry : host.roomEntries[0])
        counted.insert(entry.name(), entry.size);
    // The 5 bytes of sub/inner.txt, filled in from the panel's measured sizes.
    EXPECT_EQ(counted.value(QStringLiteral("sub")), std::optional<qint64>(5));
    // The plans come later than the call, once the target folder has been read.
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    QHash<QString, std::optional<qint64>> writes;
    // The plan that carries a list of files gets a fixed key here; a folder's plan is known by its
    // title.
    for (const JobPlan& plan : host.copied[0])
        writes.insert(plan.filesFrom ? QStringLiteral("files") : plan.title, plan.bytes);
    // The files' plan writes 1 byte for a.txt, 3 for c.txt and none for b.txt, which makes 4. The
    // folder is a plan of its own with 5.
    EXPECT_EQ(writes, (QHash<QString, std::optional<qint64>>{{QStringLiteral("files"), 4},
                                                             {QStringLiteral("sub"), 5}}));
    waitSettled();
    EXPECT_EQ(read(downloads.filePath(QStringLiteral("sub/inner.txt"))), "inner");
}

FERROW_ON_BOTH_RCLONES(PanelOnRealRclone);
