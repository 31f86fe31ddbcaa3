/*
 * Checks what starting a recorder makes of the store it finds: none yet, one left by an ended
 * session, or one with damaged files, links or FIFOs under its names. Earlier sessions are either
 * ended for real in a child process or laid out by hand as files. A test then starts a recorder in
 * its own process, waits for its queue, since part of the start runs there, and compares files,
 * modes and record lines. Both clocks are fixture members, which makes ages and record times
 * exact.
 */
#include "VeyLogKit/Recorder.h"

#include "VeyLogKit/Grammar.h"
#include "support/FifoRescue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace VeyLogKit;
using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kT0 = 1'734'000'000'000;
// 24 * 60 * 60 * 1000: times here are in milliseconds.
constexpr std::int64_t kDay = 86'400'000;

class RecorderStartTest : public ::testing::Test {
protected:
    // Two levels below the temporary folder and neither made yet, so a first start has to create
    // both.
    std::string store() const { return QFile::encodeName(m_dir.path()).toStdString() + "/VeyLog/ferrow"; }
    std::string pathOf(const std::string& name) const { return store() + '/' + name; }

    RecorderConfig config(std::int64_t now = kT0 + 60'000)
    {
        // The clocks below read the members through this, so a later call of config also moves the
        // time of a recorder already running, and no recorder may outlive the fixture.
        m_now = now;
        RecorderConfig c;
        c.app = "ferrow";
        c.version = "1.4.2";
        c.build = "77";
        c.directory = store();
        c.now = [this] { return m_now; };
        c.sessionClock = [this] { return m_elapsed; };
        return c;
    }

    // A session in a child process over the same store; answers its sid once it is ready to be killed.
    std::string endSession(std::int64_t t0, std::int64_t elapsed, const QStringList& actions)
    {
        QProcess child;
        child.start(
            QStringLiteral(FERROW_KIT_SESSION),
            QStringList{QString::fromStdString(store()), QString::number(t0), QString::number(elapsed)} +
                actions);
        std::string line;
        // Ends when a line is there or the child has stopped. A wait that times out just goes
        // round again, and a child that never started leaves the line empty.
        while (child.state() != QProcess::NotRunning && !child.canReadLine())
            child.waitForReadyRead(1000);
        line = child.readLine().trimmed().toStdString();
        // A kill gives the child no chance to tidy up, so the store stays as a sudden death leaves
        // it. Waiting for its end makes sure the process is gone before a new recorder opens the
        // same store.
        child.kill();
        child.waitForFinished();
        EXPECT_TRUE(line.starts_with("ready ")) << line;
        // The sid follows the six characters of "ready ". An empty answer means the child failed.
        return line.size() > 6 ? line.substr(6) : std::string();
    }

    static std::vector<std::string> linesOf(const std::string& path)
    {
        std::vector<std::string> texts;
        // A chunk that cannot be opened reads as one without lines, so tests that must tell the
        // two apart open the chunk themselves.
        if (const auto chunk = Chunk::open(path))
            for (const auto& line : chunk->lines(0))
                texts.push_back(line.text);
        return texts;
    }

    static std::optional<std::string> fileText(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        // No value means the file could not be opened; an empty file gives an empty string.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll().toStdString();
    }

    static unsigned modeOf(const std::string& path)
    {
        struct stat info {};
        // The mask leaves the permission bits and drops the file type. A missing file gives 0,
        // which no expected mode equals.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    QTemporaryDir m_dir;
    std::int64_t m_now = kT0;
    std::int64_t m_elapsed = 0;
};

} // namespace

TEST_F(RecorderStartTest, AFirstStartMakesTheStoreAndWritesALaunchRecord)
{
    // Kept outside the block so that they outlast the first recorder and can be compared with the
    // second start.
    std::string iid, salt;
    {
        const auto recorder = Recorder::start(config(kT0));
        ASSERT_TRUE(recorder);
        recorder->waitForQueue();
        // The folder and the two identifier files are open to their owner alone.
        EXPECT_EQ(modeOf(store()), 0700u);
        iid = fileText(pathOf("iid")).value_or("");
        salt = fileText(pathOf("salt")).value_or("");
        EXPECT_TRUE(Grammar::isHex(iid, 32)) << iid;
        EXPECT_TRUE(Grammar::isHex(salt, 64)) << salt;
        EXPECT_EQ(modeOf(pathOf("iid")), 0600u);
        EXPECT_EQ(modeOf(pathOf("salt")), 0600u);
        EXPECT_EQ(recorder->envelope().iid, iid);
        EXPECT_EQ(recorder->envelope().t0, kT0);
        EXPECT_EQ(recorder->envelope().ver, "1.4.2");

        const std::string name = Chunk::fileName(kT0, recorder->envelope().sid, 0);
        EXPECT_EQ(recorder->currentName(), name);
        const auto chunk = Chunk::open(pathOf(name));
        ASSERT_TRUE(chunk);
        // A chunk in use has its full size from the start, however few records it holds. It is cut
        // down when a later session opens the store.
        EXPECT_EQ(chunk->size(), Chunk::fileSize);
        EXPECT_EQ(chunk->envelope(), recorder->envelope().json());
        // "none" tells a first start from one after a clean or unclean end.
        EXPECT_EQ(linesOf(pathOf(name)),
                  std::vector<std::string>{R"({"q":0,"t":0,"k":"launch","f":{"prev":"none"}})"});
        EXPECT_EQ(recorder->phase(), Phase::launching);
        EXPECT_FALSE(recorder->previous());
        EXPECT_TRUE(recorder->olderNames().empty());
        EXPECT_TRUE(recorder->isDirty()) << "a launch record waits for the next send";
        recorder->markExit();
    }
    // The installation keeps its identity and salt; the session is new.
    const auto again = Recorder::start(config(kT0 + 1000));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->envelope().iid, iid);
    EXPECT_EQ(again->salt(), salt);
    again->waitForQueue();
    // The first session's file, kept by the second start.
    EXPECT_EQ(again->olderNames().size(), 1u);
}

TEST_F(RecorderStartTest, StoredIdentifiersThatAreNotLowerCaseHexAreMadeAnew)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    const std::string good(32, 'a');
    // Each bad row breaks one rule: upper case, one digit short, a newline after a good value, and
    // a letter beyond f at the right length of 30 + 2.
    const struct {
        std::string stored;
        bool kept;
    } rows[] = {{good, true},
                {std::string(32, 'A'), false},
                {std::string(31, 'a'), false},
                {good + "\n", false},
                {std::string(30, 'a') + "g0", false}};
    for (const auto& row : rows) {
        QFile file(QString::fromStdString(pathOf("iid")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.stored.data(), static_cast<qint64>(row.stored.size()));
        file.close();
        // The size is given in bytes and each byte takes two digits, hence 32 digits for 16.
        const auto value = Recorder::persistentHex(pathOf("iid"), 16);
        ASSERT_TRUE(value);
        EXPECT_TRUE(Grammar::isHex(*value, 32));
        // Checks both ways: a good value must come back unchanged, and a bad one must not come
        // back at all.
        EXPECT_EQ(*value == row.stored, row.kept) << row.stored;
        EXPECT_EQ(fileText(pathOf("iid")), value) << "the new value is stored";
    }
}

// A FIFO where the identity or the salt should be is never waited on: a start makes both anew as
// plain files and goes on.
TEST_F(RecorderStartTest, AFifoInPlaceOfTheIdentityIsReplacedWithoutWaiting)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // start that simply opened these names would hang.
    const FerrowTest::FifoRescue fifos(
        {QString::fromStdString(pathOf("iid")), QString::fromStdString(pathOf("salt"))});
    ASSERT_TRUE(fifos.made());
    const auto recorder = Recorder::start(config(kT0));
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    EXPECT_FALSE(fifos.rescued()) << "the start waited on a FIFO";
    for (const char* name : {"iid", "salt"}) {
        struct stat info {};
        ASSERT_EQ(::stat(pathOf(name).c_str(), &info), 0) << name;
        // The FIFO itself must be gone. A value held in memory beside a FIFO left in place would
        // not pass.
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    }
    // The envelope and the file must agree, or the next start would take on another identity.
    EXPECT_EQ(fileText(pathOf("iid")), recorder->envelope().iid);
    recorder->markExit();
}

// Each way an earlier session can end, ended for real by a child process over the same store.
TEST_F(RecorderStartTest, TheEndOfThePreviousSessionBecomesItsRecords)
{
    // One way for a session to end, with the actions that bring the child there and the traces the
    // next start must leave.
    struct Row {
        const char* how;
        QStringList actions;
        std::int64_t elapsed;
        std::string launch;              // the new session's launch record, after "k"
        std::optional<std::string> last; // the record added to the previous session's file
        std::optional<std::string> kick; // the early send asked for
    };
    // The hang row shows where its numbers come from: begun at 4000 and last seen at 9000, it
    // lasted 5000 ms, and its record is stamped 9000 rather than the child's clock of 8000. Its
    // expected text stops where the signature's value begins, which is why the check below
    // compares only the beginning of the record.
    const Row rows[] = {
        {"killed while launching",
         {},
         3000,
         R"("f":{"prev":"unclean","quick_deaths":1})",
         R"({"q":1,"t":3000,"k":"unclean","ph":"launching"})",
         "unclean"},
        {"killed in front",
         {u"front"_s},
         7000,
         R"("f":{"prev":"unclean"})",
         R"({"q":1,"t":7000,"k":"unclean","ph":"front"})",
         "unclean"},
        {"exited", {u"front"_s, u"exit"_s}, 7000, R"("f":{"prev":"clean"})", std::nullopt, std::nullopt},
        {"killed inside a hang",
         {u"front"_s, u"hang:4000:9000"_s},
         8000,
         R"("f":{"prev":"hang"})",
         R"({"q":1,"t":9000,"k":"hang","src":"marker","ms":5000,"fatal":true,"sig":")",
         "hang"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        // Each row needs a store with no other session in it, or the older names and the previous
        // session would be those of an earlier row.
        QDir(QString::fromStdString(store())).removeRecursively();
        const std::string sid = endSession(kT0, row.elapsed, row.actions);
        ASSERT_FALSE(sid.empty());
        const std::string previousFile = pathOf(Chunk::fileName(kT0, sid, 0));
        // Read before the new start, which adds its record to this same file.
        const auto before = linesOf(previousFile);

        // One hour after the old session began, well within a day, so its end still goes into its
        // own file and not into a late one.
        const auto recorder = Recorder::start(config(kT0 + 3'600'000));
        ASSERT_TRUE(recorder);
        recorder->waitForQueue();
        ASSERT_TRUE(recorder->previous());
        EXPECT_EQ(recorder->previous()->sid, sid);
        const auto current = linesOf(pathOf(recorder->currentName()));
        // The end of the old session must not show up as a record of the new one, whose launch
        // record just names it.
        ASSERT_EQ(current.size(), 1u);
        EXPECT_EQ(current[0], R"({"q":0,"t":0,"k":"launch",)" + row.launch + "}");

        const auto after = linesOf(previousFile);
        if (row.last) {
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_TRUE(after.back().starts_with(*row.last)) << after.back();
        } else {
            // A clean exit wrote its own record, so nothing is added and no early send is asked
            // for.
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(recorder->pendingWhy(), row.kick);
        EXPECT_EQ(recorder->olderNames(), std::vector<std::string>{Chunk::fileName(kT0, sid, 0)});
        // Opening the store compacts the earlier session's file to what it holds.
        const auto compacted = Chunk::open(previousFile);
        ASSERT_TRUE(compacted);
        // The unused room after the last record is gone: header plus used bytes is all that is
        // left.
        EXPECT_EQ(compacted->size(), Chunk::headerSize + compacted->used());
        recorder->markExit();
    }
}

TEST_F(RecorderStartTest, AnEndMoreThanADayOldGetsALateFileOfItsOwnSession)
{
    const std::string sid = endSession(kT0, 7000, {u"front"_s});
    const std::string first = pathOf(Chunk::fileName(kT0, sid, 0));
    const auto earlier = Chunk::open(first);
    ASSERT_TRUE(earlier);
    // Taken before the start, for comparison with the envelope of the late file.
    const std::string oldEnvelope = earlier->envelope();
    const std::int64_t now = kT0 + 2 * kDay;
    {
        const auto recorder = Recorder::start(config(now));
        ASSERT_TRUE(recorder);
        recorder->waitForQueue();
        // The late file is the next chunk of the old session: same start time and sid, index 1
        // after 0.
        const std::string lateName = Chunk::fileName(kT0, sid, 1);
        EXPECT_EQ(recorder->olderNames(), (std::vector<std::string>{Chunk::fileName(kT0, sid, 0), lateName}));
        const auto late = Chunk::open(pathOf(lateName));
        ASSERT_TRUE(late);
        EXPECT_EQ(late->envelope(), oldEnvelope) << "the late file speaks for the old session";
        // The record goes on with the old session's numbering and keeps its own time, q 1 at 7000
        // ms, although it is written two days later.
        EXPECT_EQ(linesOf(pathOf(lateName)),
                  std::vector<std::string>{R"({"q":1,"t":7000,"k":"unclean","ph":"front"})"});
        // The age rule counts the late file as written now.
        EXPECT_EQ(late->lastTime(), now - kT0);
        EXPECT_EQ(linesOf(first).size(), 1u) << "the old file is left as it was";
        recorder->markExit();
    }

    // Without any file left of the ended session, its end is recorded in this session, now.
    QDir(QString::fromStdString(store())).removeRecursively();
    endSession(kT0, 7000, {u"front"_s});
    // Only the chunk files are deleted. What else the child left in the store still tells the new
    // start how and in which phase that session ended.
    QDir folder(QString::fromStdString(store()));
    for (const QString& name : folder.entryList({u"*.veylog"_s}, QDir::Files))
        folder.remove(name);
    m_elapsed = 250;
    const auto recorder = Recorder::start(config(now));
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    // The launch record stands at 0 although the session clock already says 250, while the record
    // of the old end takes the clock's value.
    EXPECT_EQ(linesOf(pathOf(recorder->currentName())),
              (std::vector<std::string>{R"({"q":0,"t":0,"k":"launch","f":{"prev":"unclean"}})",
                                        R"({"q":1,"t":250,"k":"unclean","ph":"front"})"}));
}

TEST_F(RecorderStartTest, TheScanLeavesLiveSessionsAloneAndClearsWhatCannotBeRead)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    const std::string live = "1111111111111111";
    const std::string dead = "2222222222222222";
    // The chunk is closed again at once, as the pointer lives no longer than the comparison. The
    // file stays on the disk.
    const auto make = [&](std::int64_t t0, const std::string& sid, std::int64_t index) {
        return Chunk::create(pathOf(Chunk::fileName(t0, sid, index)), {"{}", 0, 0}) != nullptr;
    };
    // Made out of order on purpose, so that the order checked below, by start time and then by
    // index, has to come from the scan.
    ASSERT_TRUE(make(30, dead, 1));
    ASSERT_TRUE(make(30, dead, 0));
    ASSERT_TRUE(make(10, "3333333333333333", 0));
    ASSERT_TRUE(make(20, live, 0));
    ASSERT_TRUE(make(40, dead, 0));
    // A live session's file is never opened, so even a damaged one stays.
    ASSERT_TRUE(QFile::resize(QString::fromStdString(pathOf(Chunk::fileName(20, live, 0))), 100));
    // The same damage as to the live session's file above, but here the session has ended, so the
    // scan may act on it.
    ASSERT_TRUE(QFile::resize(QString::fromStdString(pathOf(Chunk::fileName(40, dead, 0))), 100));
    // Leftovers of a cut under way: that of the ended session goes and that of the live one stays,
    // as its owner may still be using it. A file with a foreign name is not touched.
    for (const std::string& name :
         {Chunk::fileName(30, dead, 0) + ".cut-" + dead, Chunk::fileName(20, live, 0) + ".cut-" + live,
          std::string("notes.txt")}) {
        QFile file(QString::fromStdString(pathOf(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(make(50, "4444444444444444", 0));

    // The second argument names the caller's own chunk. It is left out of the result yet stays on
    // the disk, and the live sid keeps its files out too.
    const auto chunks = Recorder::scanChunks(store(), Chunk::fileName(50, "4444444444444444", 0), {live});
    std::vector<std::string> names;
    for (const auto& chunk : chunks)
        names.push_back(chunk->name());
    EXPECT_EQ(names, (std::vector<std::string>{Chunk::fileName(10, "3333333333333333", 0),
                                               Chunk::fileName(30, dead, 0), Chunk::fileName(30, dead, 1)}));
    // Lists files and no folders, so a folder made by the scan would not show here.
    const QStringList left = QDir(QString::fromStdString(store())).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{QString::fromStdString(Chunk::fileName(10, "3333333333333333", 0)),
                                 QString::fromStdString(Chunk::fileName(20, live, 0)),
                                 QString::fromStdString(Chunk::fileName(20, live, 0) + ".cut-" + live),
                                 QString::fromStdString(Chunk::fileName(30, dead, 0)),
                                 QString::fromStdString(Chunk::fileName(30, dead, 1)),
                                 QString::fromStdString(Chunk::fileName(50, "4444444444444444", 0)),
                                 u"notes.txt"_s}));
}

// A file of an ended session that cannot be opened (one flipped bit of its magic, a file cut short) is
// kept aside rather than deleted, the newest four of them, and the start records how many it set aside.
TEST_F(RecorderStartTest, AChunkThatCannotBeOpenedIsSetAsideAndRecorded)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    std::vector<std::string> damaged;
    for (std::int64_t t0 = 10; t0 <= 60; t0 += 10) {
        const std::string name = Chunk::fileName(t0, "2222222222222222", 0);
        auto chunk = Chunk::create(pathOf(name), {"{}", 0, 0});
        ASSERT_TRUE(chunk);
        ASSERT_TRUE(chunk->append(R"({"q":0,"t":0,"k":"step","n":"app.sync.done"})"));
        // Closes the chunk so that the damage below is done to a file nobody has open.
        chunk.reset();
        QFile file(QString::fromStdString(pathOf(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One file is cut short, and the others get a flipped bit in their first byte. Reading
        // that byte moves the position, so it has to go back to 0 before the write.
        if (t0 == 30) {
            ASSERT_TRUE(file.resize(100));
        } else {
            char first = 0;
            ASSERT_TRUE(file.getChar(&first));
            ASSERT_TRUE(file.seek(0));
            ASSERT_TRUE(file.putChar(static_cast<char>(first ^ 0x01)));
        }
        file.close();
        // Older files are older on the disk too.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the close above has written out the changed byte, since that write would
        // otherwise put the present time back.
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + t0),
                                     QFileDevice::FileModificationTime));
        damaged.push_back(name);
    }

    auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    const QDir aside(QString::fromStdString(store() + "/aside"));
    QStringList kept;
    // Six files are damaged and four kept, so the two oldest, at index 0 and 1, are gone. The one
    // cut short, at index 2, is the oldest kept.
    for (std::size_t i = 2; i < damaged.size(); ++i)
        kept.append(QString::fromStdString(damaged[i]));
    EXPECT_EQ(aside.entryList(QDir::Files, QDir::Name), kept);
    // Kept or not, none may remain under its chunk name, where the next start would find it again.
    for (const std::string& name : damaged)
        EXPECT_FALSE(QFile::exists(QString::fromStdString(pathOf(name)))) << name;
    std::string recorded;
    for (const std::string& line : linesOf(pathOf(recorder->currentName())))
        if (line.find("veylog.chunk_aside") != std::string::npos)
            recorded = line;
    // Counts all six set aside, including the two that were then deleted to keep four.
    EXPECT_NE(recorded.find(R"("n":"veylog.chunk_aside","f":{"count":6})"), std::string::npos) << recorded;
}

// A link under a name the kit uses leads to someone's file elsewhere: the kit opens, cuts and
// replaces only regular files of its own, so each such file stays as it was, and the link goes (aside,
// or replaced by the kit's own file) as a link.
TEST_F(RecorderStartTest, LinksUnderTheKitsNamesLeaveTheFilesTheyLeadToAlone)
{
    const std::string elsewhere = QFile::encodeName(m_dir.path()).toStdString() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store() + "/crash-reports")));
    // Larger than a chunk and than any report, so a cut of it would show.
    const std::string theirs(5 * 1024 * 1024, 'v');
    // Chunk and report links are moved aside, while the marker, iid and salt names are needed
    // again at once and get a new file in place of the link.
    const struct {
        std::string name;
        bool keptAside;
    } rows[] = {{Chunk::fileName(kT0 - kDay, "aaaaaaaaaaaaaaaa", 0), true},
                {"crash-reports/kit-session-1-bbbbbbbbbbbbbbbb.ips", true},
                {"marker", false},
                {"iid", false},
                {"salt", false}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Named by the row's index, so the second loop finds the same target again.
        const std::string target = elsewhere + '/' + std::to_string(i);
        QFile file(QString::fromStdString(target));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(theirs.data(), static_cast<qint64>(theirs.size()));
        file.close();
        ASSERT_EQ(::symlink(target.c_str(), pathOf(rows[i].name).c_str()), 0) << rows[i].name;
    }

    RecorderConfig withReports = config();
    // Matches the beginning of the report's file name above, so that the link is taken for one of
    // this program's reports.
    withReports.processName = "kit-session";
    {
        const auto recorder = Recorder::start(withReports);
        ASSERT_TRUE(recorder);
        recorder->waitForQueue();
        // Crash reports are read on the recorder's queue. The raw pointer stays good because the
        // recorder lives until after the wait below.
        recorder->onQueue([r = recorder.get()] { r->recordCrashReports(); });
        recorder->waitForQueue();
        recorder->markExit();
        EXPECT_TRUE(Grammar::isHex(recorder->envelope().iid, 32));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::string left = fileText(elsewhere + '/' + std::to_string(i)).value_or("");
        // Compared as a plain condition, so that a failure reports a size instead of printing five
        // megabytes twice.
        EXPECT_TRUE(left == theirs) << "the file the link led to holds " << left.size() << " bytes";
        struct stat info {};
        if (rows[i].keptAside) {
            // lstat looks at the link itself. stat would follow it and answer for the target,
            // which still exists.
            EXPECT_NE(::lstat(pathOf(rows[i].name).c_str(), &info), 0);
            // For a name without a slash rfind gives npos, and adding 1 wraps to 0, so the whole
            // name is taken.
            const std::string name = rows[i].name.substr(rows[i].name.rfind('/') + 1);
            const std::string folder =
                rows[i].name.find('/') == std::string::npos ? store() : store() + "/crash-reports";
            // Each folder has its own aside folder: a report's link goes to the one inside
            // crash-reports.
            ASSERT_EQ(::lstat((folder + "/aside/" + name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
        } else {
            ASSERT_EQ(::lstat(pathOf(rows[i].name).c_str(), &info), 0);
            // The link was replaced, not written through: a new regular file stands here and the
            // target checked above is unchanged.
            EXPECT_TRUE(S_ISREG(info.st_mode));
        }
    }
}

TEST_F(RecorderStartTest, TheModeAndSeenFilesAreReadAsTheyStand)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    const auto write = [&](const char* name, const std::string& text) {
        QFile file(QString::fromStdString(pathOf(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    };
    // The stored word has to match exactly. A newline at the end, upper case or an empty file all
    // fall back to sending everything.
    const struct {
        const char* stored;
        SendMode mode;
    } rows[] = {{"errors", SendMode::errors},
                {"off", SendMode::off},
                {"errors\n", SendMode::all},
                {"OFF", SendMode::all},
                {"", SendMode::all}};
    // Holds a blank line and a repeated key, which must both vanish on reading. Written once
    // before the loop, so each of the starts has to find it usable.
    write("seen", "ips:1\n\nmk:2\nips:1");
    for (const auto& row : rows) {
        write("mode", row.stored);
        const auto recorder = Recorder::start(config());
        ASSERT_TRUE(recorder);
        recorder->waitForQueue();
        EXPECT_EQ(recorder->mode(), row.mode) << row.stored;
        EXPECT_EQ(recorder->seenReports(), (std::set<std::string>{"ips:1", "mk:2"}));
        recorder->markExit();
    }
}

TEST_F(RecorderStartTest, AStoreThatCannotBeMadeLeavesTheKitWithoutARecorder)
{
    // A plain file where the parent folder of the store should be, so the folder cannot be made.
    QFile blocker(m_dir.path() + u"/VeyLog"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Recorder::start(config()));
    RecorderConfig badApp = config();
    badApp.app = "Not A Slug";
    // A path that nothing blocks, which leaves the app name as the one reason to fail.
    badApp.directory = QFile::encodeName(m_dir.path()).toStdString() + "/other";
    EXPECT_FALSE(Recorder::start(badApp)) << "an envelope that fails its grammar opens no store";
}

TEST_F(RecorderStartTest, OneExitRecordAndRecordsRollOnToTheNextChunk)
{
    const auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    recorder->setPhase(Phase::front);
    m_elapsed = 10;
    // With the launch record as q 0 these become q 1 to 600. The wait inside the loop comes after
    // the next chunk is asked for and before the first one is full, so the roll does not depend on
    // how fast the other thread is.
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(recorder->append(Kind::exit, std::nullopt, nullptr, [](JSONWriter&) {}).outcome,
                  Appended::Outcome::stored);
        // The next chunks are prepared on the recorder's thread from the 400th record on.
        if (i == 450)
            recorder->waitForQueue();
    }
    const std::string sid = recorder->envelope().sid;
    EXPECT_EQ(recorder->currentName(), Chunk::fileName(recorder->envelope().t0, sid, 1));
    EXPECT_EQ(recorder->olderNames(),
              std::vector<std::string>{Chunk::fileName(recorder->envelope().t0, sid, 0)});
    const auto second = linesOf(pathOf(recorder->currentName()));
    // The first chunk took 500 records, q 0 to 499, which leaves q 500 to 600 for the second.
    ASSERT_EQ(second.size(), 101u);
    EXPECT_EQ(second.front(), R"({"q":500,"t":10,"k":"exit"})");

    m_elapsed = 20;
    recorder->markExit();
    // A second call must add nothing: 101 lines become 102, not 103.
    recorder->markExit();
    const auto lines = linesOf(pathOf(recorder->currentName()));
    EXPECT_EQ(lines.size(), 102u);
    // The record names the phase the session was in before the exit, and the recorder itself moves
    // on to exiting.
    EXPECT_EQ(lines.back(), R"({"q":601,"t":20,"k":"exit","ph":"front"})");
    EXPECT_EQ(recorder->phase(), Phase::exiting);
}
