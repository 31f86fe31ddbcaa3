/*
 * Checks how a folder on this computer is read into a WebListing: order, hidden names, links,
 * sizes, times, the cut at a limit and the sentences for folders that cannot be opened. Most tests
 * build a small tree in a temporary folder, call LocalListing::folder and compare the result. The
 * last two drive LocalListing::within, which sets a read on a worker thread against a time bound.
 * They use a ManualClock, so the bound passes only when the test advances it and no real seconds
 * are spent waiting.
 */
#include "RcloneKit/Listing/LocalListing.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Util/DiskThreads.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore>
#include <sys/stat.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// Creates the parent folders as needed, then sets the length with resize instead of writing data,
// since the tests look only at sizes.
void write(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(bytes));
}

QStringList names(const WebListing& listing)
{
    QStringList out;
    for (const WebEntry& entry : listing.entries)
        out.append(entry.name);
    return out;
}

// The pointer leads into `listing`, so it is good only while that listing lives unchanged. Null
// means that no entry has the name, which some tests expect.
const WebEntry* find(const WebListing& listing, const QString& name)
{
    for (const WebEntry& entry : listing.entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

} // namespace

TEST(LocalListing, ModificationTimesKeepTheNanosecondsOfTheDisk)
{
    // The page gets milliseconds rounded from the exact time: 1.5 ms past a second rounds up, which a
    // time already cut to whole milliseconds could not.
    QTemporaryDir root;
    write(root.path() + "/a.mov", 1);
    // utimensat takes the access time first and the modification time second; both are set to the
    // same value. This has to follow the write, which would otherwise stamp the file with the
    // current time.
    const struct timespec times[2] = {{1766188800, 1'500'000}, {1766188800, 1'500'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, qPrintable(root.path() + "/a.mov"), times, 0), 0);
    const WebListing listing = LocalListing::folder(root.path(), 500);
    ASSERT_EQ(listing.entries.size(), 1);
    // Compared down to the nanosecond: a time that had passed through milliseconds would come back
    // as 1 ms or 2 ms past the second, not 1.5.
    EXPECT_EQ(listing.entries[0].modified, WebTime(std::chrono::seconds(1766188800) + 1'500'000ns));
}

TEST(LocalListing, ReadsAFolderAsTheFileManagerShowsIt)
{
    QTemporaryDir root;
    const QString base = root.path();
    write(base + "/report 10.txt", 10);
    write(base + "/report 9.txt", 9);
    write(base + "/Banana.jpg", 3);
    write(base + "/apple.mov", 5);
    write(base + "/.hidden.txt", 1);
    QDir().mkpath(base + "/.git/objects");
    QDir().mkpath(base + "/Zeta");
    QDir().mkpath(base + "/alpha");
    QDir().mkpath(base + "/elsewhere/inner");
    // Links are judged by what they lead to: the one to a folder sorts among the folders and has
    // no size, and the one to a file shows the 5 bytes of apple.mov. A link that leads nowhere is
    // still listed, among the files.
    ASSERT_EQ(::symlink(qPrintable(base + "/elsewhere"), qPrintable(base + "/link to folder")), 0);
    ASSERT_EQ(::symlink(qPrintable(base + "/apple.mov"), qPrintable(base + "/link to file")), 0);
    ASSERT_EQ(::symlink(qPrintable(base + "/nowhere"), qPrintable(base + "/dangling")), 0);

    // Read with a trailing slash, which must be gone from `display` and `path`, and must not
    // double the slash in the entries' paths.
    const WebListing listing = LocalListing::folder(base + "/", 500);
    EXPECT_EQ(listing.display, base);
    EXPECT_EQ(listing.path, base);
    EXPECT_FALSE(listing.error.has_value());
    EXPECT_EQ(listing.more, 0);
    // Folders first, then files; digit runs by value, case ignored; nothing hidden.
    EXPECT_EQ(names(listing),
              (QStringList{"alpha", "elsewhere", "link to folder", "Zeta", "apple.mov", "Banana.jpg",
                           "dangling", "link to file", "report 9.txt", "report 10.txt"}));

    struct Row {
        const char* name;
        bool folder;
        std::optional<qint64> size;
    };
    const Row rows[] = {
        {"alpha", true, std::nullopt}, {"link to folder", true, std::nullopt}, {"apple.mov", false, 5},
        {"link to file", false, 5},    {"report 10.txt", false, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WebEntry* entry = find(listing, QString::fromUtf8(row.name));
        // Must stop the test when the name is absent, because the lines below dereference the
        // pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->isDirectory, row.folder);
        EXPECT_EQ(entry->size, row.size);
        EXPECT_EQ(entry->path, base + "/" + entry->name);
        EXPECT_TRUE(entry->modified.has_value());
    }
}

TEST(LocalListing, CutsAtTheLimitAndCountsTheRest)
{
    QTemporaryDir root;
    // 498 files, two folders and "zz last" make 501 entries, one more than the limit of 500. The
    // folders sort first and "file 0" to "file 497" fill the other 498 places, so "zz last" is the
    // one left out.
    for (int i = 0; i < 498; ++i)
        write(root.filePath(QStringLiteral("file %1").arg(i)), 1);
    QDir().mkpath(root.filePath("folder a"));
    QDir().mkpath(root.filePath("folder b"));
    write(root.filePath("zz last"), 1);

    const WebListing listing = LocalListing::folder(root.path(), 500);
    ASSERT_EQ(listing.entries.size(), 500);
    EXPECT_EQ(listing.more, 1);
    EXPECT_EQ(listing.entries.first().name, QStringLiteral("folder a"));
    EXPECT_EQ(listing.entries.last().name, QStringLiteral("file 497"));
    EXPECT_EQ(find(listing, "zz last"), nullptr);

    // A limit of 0 returns no entries but still counts all 501, so `more` is the number left out
    // and not a mere flag.
    const WebListing none = LocalListing::folder(root.path(), 0);
    EXPECT_TRUE(none.entries.isEmpty());
    EXPECT_EQ(none.more, 501);

    // Unordered reads for the panel still cut by the order, so what is left out is the same.
    const LocalListing::Read read = LocalListing::read(root.path(), 500, false);
    // `false` asks for items in no set order, so the test looks for the absent name and does not
    // check positions.
    EXPECT_EQ(read.more, 1);
    EXPECT_TRUE(std::none_of(read.items.begin(), read.items.end(),
                             [](const LocalListing::Item& i) { return i.name() == u"zz last"; }));
}

TEST(LocalListing, FoldersThatCannotBeReadSaySo)
{
    QTemporaryDir root;
    write(root.filePath("plain.txt"), 1);
    struct Row {
        QString path;
        QString sentence;
    };
    const QString gone = QStringLiteral("That folder is not on this computer any more.");
    // A path that is a plain file gets the same sentence as one that does not exist, since neither
    // is a folder that can be opened.
    QList<Row> rows{{root.filePath("missing"), gone}, {root.filePath("plain.txt"), gone}};
    // Root may read a folder whatever its permission bits say, so the locked case is added only
    // for other users.
    if (::geteuid() != 0) {
        QDir().mkpath(root.filePath("locked"));
        ::chmod(qPrintable(root.filePath("locked")), 0);
        rows.append(
            {root.filePath("locked"),
             QStringLiteral("The system did not let Ferrow open this folder. Check that you may read it.")});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const WebListing listing = LocalListing::folder(row.path, 500);
        EXPECT_TRUE(listing.entries.isEmpty());
        EXPECT_EQ(listing.more, 0);
        EXPECT_EQ(listing.error, row.sentence);
    }
    ::chmod(qPrintable(root.filePath("locked")), 0700);
    // Any error code without a sentence of its own gets this general one. EIO is passed in
    // directly because a disk fault cannot be staged in a temporary folder.
    EXPECT_EQ(LocalListing::words(EIO), QStringLiteral("Ferrow could not open this folder."));
}

TEST(LocalListing, PathsAreAnsweredInTheirStandardForm)
{
    // ".." is resolved in the text and cannot climb above the root, so "/.." gives "/". An empty
    // path also means the root.
    const QStringList cases[] = {
        {"/tmp/a/../b/", "/tmp/b"}, {"//tmp//x", "/tmp/x"}, {"", "/"}, {"/..", "/"}, {"/./", "/"}};
    for (const QStringList& c : cases)
        EXPECT_EQ(LocalListing::standardPath(c[0]), c[1]) << c[0].toStdString();
}

TEST(LocalListing, AFolderThatDoesNotAnswerIsCutOffAtTheBound)
{
    ManualClock clock;
    // Starts at 0, so the worker blocks in acquire until the test releases it, and the read cannot
    // answer before the bound.
    std::binary_semaphore release(0);
    std::atomic<bool> finished = false;
    std::optional<WebListing> got;
    // The coroutine's lambda outlives it: a temporary one would leave its captures dangling.
    auto body = [&]() -> QCoro::Task<void> {
        // Named: g++ 12 destroys a temporary's captures twice inside a co_await expression.
        std::function<WebListing()> work = [&] {
            release.acquire();
            WebListing late;
            late.display = QStringLiteral("late");
            finished = true;
            return late;
        };
        got = co_await LocalListing::within(clock, 20, QStringLiteral("/mnt/share"),
                                            QStringLiteral("/mnt/share"), std::move(work));
    };
    auto driver = body();
    // 19 of the 20 seconds: no answer may have come yet. The one further second below reaches the
    // bound exactly, and the answer then carries the display and path given to `within`, along
    // with the late words.
    clock.advance(19s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(got.has_value());
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->display, QStringLiteral("/mnt/share"));
    EXPECT_EQ(got->path, QStringLiteral("/mnt/share"));
    EXPECT_EQ(got->error, LocalListing::lateWords());

    // The read ends later; its answer is dropped and changes nothing.
    release.release();
    // `finished` is set just before the work returns, so the pool is waited for as well, and then
    // the event loop runs once more to give the late answer its chance to arrive. The wait also
    // keeps `release` and `finished`, which the work uses by reference, alive until the worker is
    // done with them.
    while (!finished)
        QThread::msleep(1);
    DiskThreads::pool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(got->display, QStringLiteral("/mnt/share"));
}

TEST(LocalListing, AQuickAnswerWinsAndTheBoundStops)
{
    ManualClock clock;
    QTemporaryDir root;
    write(root.filePath("one"), 1);
    std::optional<WebListing> got;
    const QString path = root.path();
    auto body = [&]() -> QCoro::Task<void> {
        // Takes the path by value, so the worker thread does not depend on the test's local
        // variable.
        std::function<WebListing()> work = [path] { return LocalListing::folder(path, 500); };
        got = co_await LocalListing::within(clock, 20, path, path, std::move(work));
    };
    auto driver = body();
    ASSERT_TRUE(spinUntil([&] { return got.has_value(); }));
    EXPECT_EQ(names(*got), QStringList{"one"});
    QCoreApplication::processEvents();
    // The clock was not advanced, so the answer came from the read. No sleeper may remain after
    // that, or each quick read would leave its 20 second wait behind.
    EXPECT_EQ(clock.sleepers(), 0u);
}
