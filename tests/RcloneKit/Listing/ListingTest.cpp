/*
 * Checks how the JSON that rclone's lsjson prints becomes a list of entries, and when it must be
 * refused as a whole. The bytes given to Listing::parse come from real rclone runs on a temporary
 * tree, from recorded runs, from hand-written JSON and from one real record multiplied. Results
 * are reduced to a Shape, so a whole listing is compared in one assertion, order included. The
 * remaining tests cover the journal note for dropped names, parsing on another thread, and
 * cancelling, where a shell script takes the place of rclone and leaves marker files to show how
 * far it got.
 */
#include "RcloneKit/Listing/Listing.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"

#include "support/FakePrograms.h"
#include "support/Fixtures.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using RcloneKit::CancelToken;
using RcloneKit::RcloneError;
using RcloneKit::RcloneService;
using RcloneKit::RcloneSettings;
using RcloneKit::RemoteEntry;
using RcloneKit::RemoteLocation;
namespace Listing = RcloneKit::Listing;
namespace ListingCommands = RcloneKit::ListingCommands;

namespace {

// ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
// calling test runs on without the file. The bytes are flushed when `file` closes at the end of
// the scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The part of a RemoteEntry that can be written down in advance. A time differs from run to run,
// so `dated` records only that there was one; `size` tells an empty file (0) from an entry with no
// known size (nullopt).
struct Shape {
    QString id;
    QString path;
    bool isDir;
    std::optional<qint64> size;
    bool dated;
    bool operator==(const Shape&) const = default;
};

// Keeps the order of the entries, so comparing two results also compares order. A test that does
// not care about order must sort first.
std::vector<Shape> shapes(const QList<RemoteEntry>& entries)
{
    std::vector<Shape> out;
    for (const RemoteEntry& e : entries)
        out.push_back({e.id, e.location.path, e.isDir, e.size, e.modified.has_value()});
    return out;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, which is why it sits
// in the same namespace as Shape.
void PrintTo(const Shape& s, std::ostream* os)
{
    *os << s.id.toStdString() << " " << s.path.toStdString() << (s.isDir ? " dir" : " file") << " size "
        << (s.size ? std::to_string(*s.size) : "-") << (s.dated ? " dated" : " undated");
}

// The parent for the hand-written listings: a record named "a" gets the id and path "f/a".
const RemoteLocation folder(QStringLiteral("work"), QStringLiteral("f"));

} // namespace

class RealListing : public FerrowTest::BothRclones {};

TEST_P(RealListing, ReadsNestedFolders)
{
    FerrowTest::TempRcloneConfig config;
    const QString data = config.dataFolder();
    ASSERT_TRUE(QDir(data).mkpath(QStringLiteral("top/mid dle/deep")));
    writeFile(data + QStringLiteral("/top/a.txt"), "hello");
    writeFile(data + QStringLiteral("/top/mid dle/b"), QByteArray(1234, 'x'));
    // An empty file, so that a size of 0 is seen to come through as 0 and not as an unknown size.
    // The name also holds a space and a letter outside ASCII.
    writeFile(data + QStringLiteral("/top/mid dle/deep/é c"), "");
    writeFile(data + QStringLiteral("/top/mid dle/-rf"), "1");

    // The second path ends in a slash and the third starts with two, yet the expected ids hold
    // neither: "//top/mid dle/deep" after the data folder still gives ".../top/mid dle/deep/é c".
    // Each expected list is sorted by id, with "-rf" before "b" because '-' has the lower code.
    const struct {
        QString path;
        std::vector<Shape> expected;
    } cases[] = {
        {data + QStringLiteral("/top"),
         {{data + "/top/a.txt", data + "/top/a.txt", false, 5, true},
          {data + "/top/mid dle", data + "/top/mid dle", true, std::nullopt, true}}},
        {data + QStringLiteral("/top/mid dle/"),
         {{data + "/top/mid dle/-rf", data + "/top/mid dle/-rf", false, 1, true},
          {data + "/top/mid dle/b", data + "/top/mid dle/b", false, 1234, true},
          {data + "/top/mid dle/deep", data + "/top/mid dle/deep", true, std::nullopt, true}}},
        {data + QStringLiteral("//top/mid dle/deep"),
         {{data + "/top/mid dle/deep/é c", data + "/top/mid dle/deep/é c", false, 0, true}}},
    };
    for (const auto& c : cases) {
        const RemoteLocation location(QStringLiteral("local"), c.path);
        const auto answer = FerrowTest::runRealRclone(
            config, {QStringLiteral("lsjson"), location.argument(), QStringLiteral("--no-mimetype")},
            program());
        // A failed run stops the test here, with rclone's own output in the message, since parsing
        // would only add a second and less telling failure.
        ASSERT_EQ(answer.status, 0) << answer.output.toStdString();
        auto entries = Listing::parse(answer.output, answer.status, location);
        // Puts the entries in the order of the expected lists, so the test does not depend on the
        // order in which rclone names them.
        std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.id < b.id; });
        EXPECT_EQ(shapes(entries), c.expected) << c.path.toStdString();
        for (const RemoteEntry& e : entries) {
            EXPECT_EQ(e.location.remote, QStringLiteral("local"));
            // Holds for the paths with stray slashes too, so a location spelled with them must
            // equal the one reached from a child.
            EXPECT_EQ(e.location.parent(), location);
            EXPECT_EQ(e.name(), QFileInfo(e.location.path).fileName());
            const QDateTime onDisk = QFileInfo(e.location.path).lastModified().toUTC();
            // The disk may hold a finer time than milliseconds, and the two sides may cut or round
            // it differently, so a difference of 1 ms is allowed.
            EXPECT_LE(std::abs(e.modified->msecsTo(onDisk)), 1) << e.id.toStdString();
        }
    }
}

FERROW_ON_BOTH_RCLONES(RealListing);

// Nested folders as each real rclone lists them (fixtures/rclone-runs/record.sh): 1.60.1 gives a
// folder the size -1, newer releases the size the local file system reports; neither is a folder size.
TEST(Listing, ReadsTheRecordedListingsOfEachVersion)
{
    const QDir runs(FerrowTest::Fixtures::path("rclone-runs"));
    const QStringList versions = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Without this, an empty or misplaced fixtures folder would make the loops below run zero
    // times and the test pass.
    ASSERT_GE(versions.size(), 2);
    const QString tree = QStringLiteral("/tmp/work/tree");
    const struct {
        const char* name;
        QString folder;
        std::vector<Shape> expected;
    } cases[] = {
        {"lsjson-top",
         tree,
         {{tree + "/a.txt", tree + "/a.txt", false, 6, true},
          {tree + "/sub dir", tree + "/sub dir", true, std::nullopt, true}}},
        {"lsjson-nested",
         tree + "/sub dir",
         {{tree + "/sub dir/b.bin", tree + "/sub dir/b.bin", false, 1234, true},
          {tree + "/sub dir/deep", tree + "/sub dir/deep", true, std::nullopt, true}}},
        {"missing-folder", QStringLiteral("/tmp/work/not-there"), {}},
    };
    // The modification time that each recorded entry carries, files and folders alike. The .123
    // shows that the fraction of a second survives parsing.
    const QDateTime recorded =
        QDateTime::fromString(QStringLiteral("2024-05-01T10:20:30.123Z"), Qt::ISODateWithMs);
    for (const QString& version : versions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(version.toStdString() + " " + c.name);
            // Joins version, case and ending into one fixture path, such as
            // "rclone-runs/<version>/lsjson-top.status". It captures the loop variables by
            // reference, so it is made anew for each case.
            const auto read = [&](const char* ending) {
                return FerrowTest::Fixtures::bytes(QStringLiteral("rclone-runs/") + version + u'/' +
                                                   QLatin1String(c.name) + QLatin1String(ending));
            };
            const RemoteLocation location(QStringLiteral("local"), c.folder);
            const int status = read(".status").trimmed().toInt();
            // An empty expected list marks the case that must fail, not an empty folder. Its
            // recorded status is 3, rclone's exit code for a folder that was not found.
            if (c.expected.empty()) {
                EXPECT_EQ(status, 3);
                EXPECT_THROW(Listing::parse(read(".out"), status, location), RcloneError);
                continue;
            }
            // Not sorted here, unlike the live runs: the recorded order is fixed, so the expected
            // lists follow it and parse must keep it.
            const QList<RemoteEntry> entries = Listing::parse(read(".out"), status, location);
            EXPECT_EQ(shapes(entries), c.expected);
            for (const RemoteEntry& e : entries)
                EXPECT_EQ(e.modified, recorded) << e.id.toStdString();
        }
    }
}

TEST(Listing, TheExitStatusDecides)
{
    FerrowTest::TempRcloneConfig config;
    const RemoteLocation missing(QStringLiteral("local"), config.dataFolder() + QStringLiteral("/not-there"));
    const auto answer = FerrowTest::runRealRclone(config, {QStringLiteral("lsjson"), missing.argument()});
    // rclone 1.60.1 starts the array before it finds the folder missing.
    EXPECT_EQ(answer.status, 3);
    // Caught by hand rather than with EXPECT_THROW, because the error itself is examined: its
    // equality with failed(3, ...) and the sentence shown to the user.
    try {
        Listing::parse(answer.output, answer.status, missing);
        ADD_FAILURE() << "a missing folder listed";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error, RcloneError::failed(3, QString()));
        EXPECT_EQ(error.errorDescription(), QStringLiteral("That folder was not found."));
    }
    // The same bytes with a clean status are still no listing.
    EXPECT_THROW(Listing::parse(answer.output, 0, missing), RcloneError);
    // The counterpart of the line above: with status 0, an array that is opened and closed with
    // nothing in it is an empty folder, while one left unfinished is an error.
    EXPECT_TRUE(Listing::parse("[\n]\n", 0, missing).isEmpty());
}

TEST(Listing, RecordRules)
{
    // Twelve records, of which seven remain. Dropped are the empty name, ".", "..", "x/y" and the
    // escaped name, which decodes to one with a slash. A size of -1 or null means unknown, and a
    // folder gets no size even when 0 is given. A time that is null, absent, unreadable or exactly
    // the 1970 epoch leaves the entry undated. Unknown keys such as "Extra" are skipped, however
    // deeply nested.
    const QByteArray json = R"([
{"Path":"a","Name":"a","Size":3,"ModTime":"2024-05-01T10:20:30Z","IsDir":false},
{"Path":"a","Name":"a","Size":-1,"ModTime":"1970-01-01T00:00:00Z","IsDir":true},
{"Name":"a","Size":4},
{"Name":"","Size":1},
{"Name":"dir","Size":0,"IsDir":true,"ModTime":"garbage"},
{"Name":"n","Size":null,"ModTime":null,"IsDir":null,"Extra":{"deep":[1,2.5e3,true,null,"x\"y"]}},
{"Name":".","IsDir":true},
{"Name":"..","IsDir":true},
{"Name":"x/y","Size":1},
{"Name":"esc\u00e9\/\"","Size":1},
{"Name":"e\u0301"},
{"Name":"\u00e9"}
])";
    const auto entries = Listing::parse(json, folder);
    const QString nul(QChar(0));
    const std::vector<Shape> expected{
        {"f/a", "f/a", false, 3, true},
        {"f/a" + nul + "1", "f/a", true, std::nullopt, false},
        {"f/a" + nul + "2", "f/a", false, 4, false},
        {"f/dir", "f/dir", true, std::nullopt, false},
        {"f/n", "f/n", false, std::nullopt, false},
        {"f/e\u0301", "f/e\u0301", false, std::nullopt, false},
        {"f/\u00e9" + nul + "1", "f/\u00e9", false, std::nullopt, false},
    };
    EXPECT_EQ(shapes(entries), expected);
    EXPECT_EQ(entries.at(0).modified->toMSecsSinceEpoch(), 1714558830000);
    for (const RemoteEntry& e : entries)
        EXPECT_EQ(e.location.remote, QStringLiteral("work"));

    // At the root and under "/" the name is joined as a child is.
    EXPECT_EQ(Listing::parse(R"([{"Name":"x"}])", RemoteLocation(QStringLiteral("w"), QString())).at(0).id,
              QStringLiteral("x"));
    // The parent "/" already ends in the separator, so the result is "/x" and not "//x"; the empty
    // root above gives "x" with no slash in front.
    EXPECT_EQ(Listing::parse(R"([{"Name":"x"}])", RemoteLocation(QStringLiteral("w"), QStringLiteral("/")))
                  .at(0)
                  .id,
              QStringLiteral("/x"));
    // The third argument marks the folder as belonging to the shared-with-me view, and each entry
    // must inherit it from the folder it was listed in.
    const auto inView =
        Listing::parse(R"([{"Name":"x"}])", RemoteLocation(QStringLiteral("w"), QString(), true));
    EXPECT_TRUE(inView.at(0).location.sharedWithMe);
}

TEST(Listing, WrongShapesFailWhole)
{
    // One bad record refuses the whole listing, so a shortened list is not taken for the full
    // folder. The cases cover cut-off or wrongly punctuated text, a wrong outer type, an absent or
    // non-text name, and wrong value types. 99999999999999999999 is valid JSON but above the
    // qint64 limit of 9223372036854775807. Faults count even under the unused key "X". Compare
    // RecordRules, where a null size or an unreadable time string is accepted.
    const char* bad[] = {
        "",
        "[",
        "[\n",
        "{}",
        R"([{"Size":1}])",
        R"([{"Name":1}])",
        R"([{"Name":null}])",
        R"([{"Name":"a","Size":"1"}])",
        R"([{"Name":"a","Size":1.5}])",
        R"([{"Name":"a","Size":99999999999999999999}])",
        R"([{"Name":"a","IsDir":"true"}])",
        R"([{"Name":"a","ModTime":5}])",
        R"([{"Name":"a"},])",
        R"([{"Name":"a"}] [])",
        R"([{"Name":"a"} {"Name":"b"}])",
        R"([{"Name":"a","X":tru}])",
        R"([{"Name":"a\q"}])",
        "[\"a\"]",
        R"([{"Name":"a","X":[1,}])",
    };
    for (const char* text : bad) {
        try {
            Listing::parse(QByteArray(text), folder);
            ADD_FAILURE() << "read: " << text;
        } catch (const RcloneError& error) {
            EXPECT_EQ(error, RcloneError::unreadable(QStringLiteral("the folder's listing"))) << text;
        }
    }
}

TEST(Listing, AHundredThousandEntriesParseWhole)
{
    // One record of real rclone output, repeated under 100,000 names.
    FerrowTest::TempRcloneConfig config;
    writeFile(config.dataFolder() + QStringLiteral("/NAME"), "0123456789");
    const auto answer =
        FerrowTest::runRealRclone(config, {QStringLiteral("lsjson"), "local:" + config.dataFolder()});
    ASSERT_EQ(answer.status, 0);
    // With one file in the folder, the output is "[", the record, "]", each on its own line, so
    // index 1 is the record and it has no comma after it. The next check confirms that before the
    // record is copied.
    const QByteArray line = answer.output.split('\n').at(1);
    ASSERT_TRUE(line.contains("\"Name\":\"NAME\""));
    QByteArray big = "[\n";
    for (int i = 0; i < 100000; ++i) {
        // QByteArray::replace changes its object, so each round works on a copy of `line`. It
        // replaces every "NAME" in the record; the key "Name" differs in case and is left alone.
        big += QByteArray(line).replace("NAME", "file " + QByteArray::number(i));
        // A comma follows each record but the last, because parse refuses a trailing comma.
        big += i + 1 < 100000 ? ",\n" : "\n";
    }
    big += "]\n";
    const auto entries =
        Listing::parse(big, 0, RemoteLocation(QStringLiteral("local"), QStringLiteral("/big")));
    ASSERT_EQ(entries.size(), 100000);
    // The id starts with "/big", not with the data folder: it is built from the location passed in
    // and the record's name. The size of 10 is the length of "0123456789".
    EXPECT_EQ(entries.at(99999).id, QStringLiteral("/big/file 99999"));
    EXPECT_EQ(entries.at(99999).size, 10);
    EXPECT_TRUE(entries.at(99999).modified);
}

TEST(Listing, NamesThatLeaveTheFolderAreNotedOnce)
{
    QTemporaryDir folderOfLogs;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(folderOfLogs.path());
    {
        // Binds the journal to this writer for the inner block only, so both parses are recorded
        // in the temporary folder and the binding has ended before the files are read.
        RcloneKit::Journal::Override bound(writer);
        const auto entries =
            Listing::parse(R"([{"Name":"."},{"Name":"secret/../x"},{"Name":".."},{"Name":"kept"}])",
                           RemoteLocation("work", "f"));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries.at(0).id, QStringLiteral("f/kept"));
        // A listing with nothing dropped must add no note, so the count of one below covers both
        // parses.
        Listing::parse(R"([{"Name":"plain"}])", RemoteLocation("work", "f"));
    }
    // Comes before the files are read, so that records the writer still holds are in them.
    writer->flush();
    QByteArray text;
    for (const QString& path : writer->files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        text += file.readAll();
    }
    // The three dropped names give a single note with count=3, not one note each. The names
    // themselves stay out of the journal, which is why "secret" must not appear.
    EXPECT_EQ(text.count("browse.names_left_out"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("count=3")) << text.toStdString();
    EXPECT_FALSE(text.contains("secret")) << text.toStdString();
}

TEST(Listing, ParsesOffTheMainThread)
{
    const auto entries = FerrowTest::runTask(Listing::parseOffMain(R"([{"Name":"a","Size":1}])", folder));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).id, QStringLiteral("f/a"));
    // An error raised while parsing on the other thread must reach the awaiting caller as the same
    // RcloneError that a direct call throws.
    EXPECT_THROW(FerrowTest::runTask(Listing::parseOffMain("{", folder)), RcloneError);
}

// A read the user walked away from (another folder opened, the window closed) stops its rclone at
// once rather than letting it run on, as a change is let finish: a listing stuck in a name lookup
// would otherwise outlive the quit's wait for its work.
TEST(Listing, ACancelledReadInterruptsItsRcloneAtOnce)
{
    using Read = std::function<QCoro::Task<void>(RcloneService, RemoteLocation, CancelToken)>;
    // Each wrapper drops what its command returns, so that all three fit one Task<void> signature.
    // The arguments are taken by value and live in the coroutine's frame while it is suspended.
    const struct {
        const char* what;
        Read read;
    } cases[] = {
        {"list",
         [](RcloneService s, RemoteLocation l, CancelToken t) -> QCoro::Task<void> {
             co_await ListingCommands::list(std::move(s), std::move(l), std::move(t));
         }},
        {"stat",
         [](RcloneService s, RemoteLocation l, CancelToken t) -> QCoro::Task<void> {
             co_await ListingCommands::stat(std::move(s), std::move(l), std::move(t));
         }},
        {"folder size",
         [](RcloneService s, RemoteLocation l, CancelToken t) -> QCoro::Task<void> {
             co_await ListingCommands::folderSize(std::move(s), std::move(l), std::move(t));
         }},
    };
    FerrowTest::FakePrograms programs;
    const QString ready = programs.folder() + QStringLiteral("/ready");
    const QString interrupted = programs.folder() + QStringLiteral("/interrupted");
    RcloneSettings settings;
    // The script sets its INT trap first and creates "ready" after it, so once "ready" exists an
    // interrupt is sure to be caught. The sleep runs in the background because a shell holds a
    // trap back until its foreground command ends, while `wait` is broken off at once. 130 is the
    // usual status for SIGINT, 128 + 2.
    settings.executable = programs.add(QStringLiteral("rclone"),
                                       "trap ': > \"" + interrupted.toUtf8() + "\"; exit 130' INT\n: > \"" +
                                           ready.toUtf8() + "\"\nsleep 30 &\nwait\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks left by the previous case would make this one cancel too early or pass without an
        // interrupt.
        QFile::remove(ready);
        QFile::remove(interrupted);
        CancelToken token;
        bool ended = false;
        auto run = [&]() -> QCoro::Task<void> {
            // A cancelled read may end by throwing, and here it matters only that it ends, so
            // every exception is swallowed and `ended` is set either way.
            try {
                co_await c.read(RcloneService(settings),
                                RemoteLocation(QStringLiteral("r"), QStringLiteral("a/b")), token);
            } catch (...) {
            }
            ended = true;
        };
        QCoro::Task<void> task = run();
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return QFileInfo::exists(ready); }));
        // Cancelled only after the script is known to be running; an earlier cancel could end the
        // read before there was a process to interrupt.
        token.cancel();
        // The limit of 20 seconds is shorter than the script's sleep of 30, so a read that merely
        // waited for rclone to finish would fail here. The "interrupted" mark then shows that
        // SIGINT arrived and the trap ran.
        EXPECT_TRUE(FerrowTest::spinUntil([&] { return ended; }, std::chrono::seconds(20)));
        EXPECT_TRUE(QFileInfo::exists(interrupted));
    }
}
