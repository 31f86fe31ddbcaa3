#include "VeyLogKit/Chunk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace VeyLogKit;

namespace {

constexpr std::string_view kSid = "0123456789abcdef";
constexpr std::string_view kEnvelope = R"({"sv":1,"app":"ferrow","sid":"0123456789abcdef"})";
constexpr std::int64_t kData = Chunk::fileSize - Chunk::headerSize;

class ChunkTest : public ::testing::Test {
protected:
    std::string pathOf(std::int64_t index, std::int64_t t0 = 42) const
    {
        return QFile::encodeName(m_dir.path()).toStdString() + '/' + Chunk::fileName(t0, kSid, index);
    }

    std::unique_ptr<Chunk> make(std::int64_t index = 0, Chunk::Start start = {kEnvelope, 0, 0}) const
    {
        return Chunk::create(pathOf(index), start);
    }

    QStringList folderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    static QByteArray bytesOf(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeAt(const std::string& path, off_t offset, const void* bytes, size_t length)
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes, length, offset), static_cast<ssize_t>(length));
        ::close(fd);
    }

    static void writeInt(const std::string& path, off_t offset, std::int64_t value)
    {
        writeAt(path, offset, &value, sizeof value);
    }

    QTemporaryDir m_dir;
};

// A record line of about 170 bytes whose text follows from its sequence number alone, so that a reader
// can tell a whole line from a torn one.
std::string recordLine(std::int64_t q)
{
    std::string line = R"({"q":)" + std::to_string(q) + R"(,"k":"step","n":"app.sync.done","f":{"pad":")";
    line.append(static_cast<size_t>(100 + q % 23), static_cast<char>('a' + q % 26));
    line += R"("}})";
    return line;
}

} // namespace

TEST_F(ChunkTest, NamesRoundTripAndForeignNamesAreRefused)
{
    EXPECT_EQ(Chunk::fileName(42, kSid, 3), "42-0123456789abcdef-3.veylog");
    EXPECT_EQ(Chunk::parseName("42-0123456789abcdef-3.veylog"), (Chunk::Name{42, std::string(kSid), 3}));
    EXPECT_EQ(Chunk::parseName(Chunk::fileName(1734567890123, kSid, 17)),
              (Chunk::Name{1734567890123, std::string(kSid), 17}));
    // Empty parts between hyphens are dropped, as the names are cut.
    EXPECT_EQ(Chunk::parseName("42--0123456789abcdef-3.veylog"), (Chunk::Name{42, std::string(kSid), 3}));
    for (const std::string_view foreign :
         {"42-0123456789abcdef-3.log", "42-0123456789abcdef.veylog", "42-0123456789abcdef-x.veylog",
          "4x-0123456789abcdef-3.veylog", "42-0123456789abcdef-3-4.veylog", ".veylog",
          "42-0123456789abcdef-3.veylog.cut-0123456789abcdef", "99999999999999999999-a-1.veylog"})
        EXPECT_FALSE(Chunk::parseName(foreign)) << foreign;
}

TEST_F(ChunkTest, CreateWritesTheHeaderAndAFileOnlyTheOwnerReads)
{
    const auto chunk = make(2, {kEnvelope, 1500, 98765});
    ASSERT_TRUE(chunk);
    struct stat info {};
    ASSERT_EQ(::stat(chunk->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, Chunk::fileSize);
    const QByteArray bytes = bytesOf(chunk->path());
    EXPECT_EQ(bytes.left(8), QByteArray("VYLOGv01"));
    EXPECT_EQ(bytes.mid(64, static_cast<qsizetype>(kEnvelope.size())).toStdString(), kEnvelope);

    const auto opened = Chunk::open(chunk->path());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->envelope(), kEnvelope);
    EXPECT_EQ(opened->sid(), kSid);
    EXPECT_EQ(opened->t0(), 42);
    EXPECT_EQ(opened->index(), 2);
    EXPECT_EQ(opened->nextSequence(), 1500);
    EXPECT_EQ(opened->lastTime(), 98765);
    EXPECT_EQ(opened->used(), 0);
    EXPECT_EQ(opened->records(), 0);

    // An envelope longer than the header holds is never written: there is no file at all.
    const std::string tooLong(static_cast<size_t>(Chunk::maxEnvelope + 1), 'x');
    EXPECT_FALSE(Chunk::create(pathOf(3), {tooLong, 0, 0}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pathOf(3))));
    EXPECT_TRUE(Chunk::create(pathOf(4), {std::string(static_cast<size_t>(Chunk::maxEnvelope), 'x'), 0, 0}));
}

TEST_F(ChunkTest, AppendStopsAtTheRecordCapAndAtTheLastByte)
{
    const auto chunk = make();
    ASSERT_TRUE(chunk);
    for (int i = 0; i < Chunk::maxRecords; ++i)
        ASSERT_TRUE(chunk->append("{}")) << i;
    EXPECT_FALSE(chunk->append("{}"));
    EXPECT_EQ(chunk->records(), 500);
    EXPECT_EQ(chunk->nextSequence(), 500);
    EXPECT_EQ(chunk->used(), 1500);

    // The line feed needs a byte too: a line ending exactly at the last byte does not fit.
    const auto bytes = make(1);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->append(std::string(static_cast<size_t>(kData), 'x')));
    EXPECT_EQ(bytes->used(), 0);
    EXPECT_TRUE(bytes->append(std::string(static_cast<size_t>(kData - 1), 'x')));
    EXPECT_EQ(bytes->used(), kData);
    EXPECT_FALSE(bytes->append(""));
}

// Threads take room for their lines in turn and copy them in at their own pace: a line copied in
// before the ones ahead of it is not in the file until they are published, a process killed then
// leaves it out (and the file takes its next line in its place), and the counters move past each line
// only in the order the room was taken.
TEST_F(ChunkTest, LinesPlacedOutOfTurnCountOnlyOnceEveryLineBeforeThemIsPublished)
{
    auto chunk = make(0, {kEnvelope, 7, 100});
    ASSERT_TRUE(chunk);
    Chunk::Tail tail = chunk->tail();
    const auto first = chunk->take(tail, 5, 100);
    const auto second = chunk->take(tail, 6, 103);
    const auto third = chunk->take(tail, 5, 103);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second->at, 6);
    EXPECT_EQ(third->after.nextSequence, 10);
    EXPECT_FALSE(first->newTime);
    EXPECT_TRUE(second->newTime);
    EXPECT_FALSE(third->newTime);

    chunk->place(*third, "thi", "rd");
    chunk->place(*second, "sec", "ond");
    EXPECT_EQ(chunk->used(), 0);
    EXPECT_TRUE(chunk->lines(0).empty());
    chunk->place(*first, "first", {});
    chunk->publish(*first);
    EXPECT_EQ(chunk->lines(0), (std::vector<Chunk::Line>{{"first", 6}}));
    EXPECT_EQ(chunk->records(), 1);
    EXPECT_EQ(chunk->nextSequence(), 8);
    EXPECT_EQ(chunk->lastTime(), 100);

    // Killed here: the two lines copied in after the published one are not the file's.
    chunk.reset();
    const auto after = Chunk::open(pathOf(0));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->lines(0), (std::vector<Chunk::Line>{{"first", 6}}));
    EXPECT_EQ(after->records(), 1);
    ASSERT_TRUE(after->append("next"));
    EXPECT_EQ(after->lines(0), (std::vector<Chunk::Line>{{"first", 6}, {"next", 11}}));

    // Published in turn, each line moves the counters past itself alone.
    const auto again = make(1, {kEnvelope, 0, 0});
    ASSERT_TRUE(again);
    Chunk::Tail at = again->tail();
    const auto one = again->take(at, 3, 5);
    const auto two = again->take(at, 3, 5);
    ASSERT_TRUE(one && two);
    again->place(*two, "two", {});
    again->place(*one, "one", {});
    std::thread later([&] { again->publish(*two); });
    again->publish(*one);
    later.join();
    EXPECT_EQ(again->lines(0), (std::vector<Chunk::Line>{{"one", 4}, {"two", 8}}));
    EXPECT_EQ(again->records(), 2);
    EXPECT_EQ(again->nextSequence(), 2);
    EXPECT_EQ(again->lastTime(), 5);
}

TEST_F(ChunkTest, LinesAreTheWholeValidLinesBeforeTheEnd)
{
    const auto chunk = make();
    ASSERT_TRUE(chunk);
    ASSERT_TRUE(chunk->append("one"));
    ASSERT_TRUE(chunk->append("\xff\xfe not text"));
    ASSERT_TRUE(chunk->append("three"));
    ASSERT_TRUE(chunk->append("four"));
    // Offsets: "one\n" ends at 4, the bad line at 16, "three\n" at 22, "four\n" at 27.
    EXPECT_EQ(chunk->lines(0), (std::vector<Chunk::Line>{{"one", 4}, {"three", 22}, {"four", 27}}));
    EXPECT_EQ(chunk->lines(0, 20), (std::vector<Chunk::Line>{{"one", 4}}));
    EXPECT_EQ(chunk->lines(16, 22), (std::vector<Chunk::Line>{{"three", 22}}));
    EXPECT_EQ(chunk->lines(4, 1000), (std::vector<Chunk::Line>{{"three", 22}, {"four", 27}}));
    EXPECT_TRUE(chunk->lines(27).empty());
    EXPECT_TRUE(chunk->lines(-5).empty());
}

TEST_F(ChunkTest, OpenRefusesShortForeignAndDamagedFiles)
{
    struct Row {
        const char* why;
        off_t offset;
        std::int64_t value;
    };
    const Row rows[] = {
        {"envelope longer than the header", 56, 4033},
        {"negative envelope length", 56, -1},
        {"negative used", 8, -1},
        {"negative sent", 16, -1},
        {"negative urgent sent", 24, std::numeric_limits<std::int64_t>::min()},
        {"negative records", 32, -7},
        {"negative sequence", 40, -1},
        {"negative last time", 48, -1},
    };
    std::int64_t index = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(make(index));
        writeInt(pathOf(index), row.offset, row.value);
        EXPECT_FALSE(Chunk::open(pathOf(index))) << row.why;
        ++index;
    }

    ASSERT_TRUE(make(index));
    writeAt(pathOf(index), 0, "VYLOGv02", 8);
    EXPECT_FALSE(Chunk::open(pathOf(index))) << "wrong magic";

    ASSERT_TRUE(make(++index, {"\xc3(", 0, 0}));
    EXPECT_FALSE(Chunk::open(pathOf(index))) << "envelope not UTF-8";

    ASSERT_TRUE(make(++index));
    ASSERT_EQ(::truncate(pathOf(index).c_str(), 4095), 0);
    EXPECT_FALSE(Chunk::open(pathOf(index))) << "shorter than the header";
    ASSERT_EQ(::truncate(pathOf(index).c_str(), 4096), 0);
    EXPECT_TRUE(Chunk::open(pathOf(index))) << "a header alone";

    EXPECT_FALSE(Chunk::open(pathOf(99))) << "missing";

    // A used count past the data area is lowered to it, and appends then find no room.
    ASSERT_TRUE(make(++index));
    writeInt(pathOf(index), 8, kData + 4096);
    const auto lowered = Chunk::open(pathOf(index));
    ASSERT_TRUE(lowered);
    EXPECT_EQ(lowered->used(), kData);
    EXPECT_FALSE(lowered->append("x"));
}

// Files the kit never wrote cost no more than its own: one longer than a new file is refused, and a
// data area of line feeds or of one-byte lines gives at most a full file's records.
TEST_F(ChunkTest, HostileFilesCostNoMoreThanAFullOne)
{
    ASSERT_TRUE(make(0));
    ASSERT_EQ(::truncate(pathOf(0).c_str(), 100 * 1024 * 1024), 0);
    EXPECT_FALSE(Chunk::open(pathOf(0))) << "100 MB";
    ASSERT_EQ(::truncate(pathOf(0).c_str(), Chunk::fileSize), 0);
    EXPECT_TRUE(Chunk::open(pathOf(0))) << "as long as a new file";

    struct Row {
        const char* why;
        std::string data;
        std::size_t lines;
    };
    std::string tiny;
    for (std::int64_t i = 0; i < kData / 2; ++i)
        tiny += "x\n";
    const Row rows[] = {
        {"line feeds only", std::string(static_cast<std::size_t>(kData), '\n'), 0},
        {"one-byte lines", tiny, static_cast<std::size_t>(Chunk::maxRecords)},
    };
    std::int64_t index = 1;
    for (const Row& row : rows) {
        ASSERT_TRUE(make(index));
        writeAt(pathOf(index), Chunk::headerSize, row.data.data(), row.data.size());
        writeInt(pathOf(index), 8, static_cast<std::int64_t>(row.data.size()));
        const auto chunk = Chunk::open(pathOf(index));
        ASSERT_TRUE(chunk) << row.why;
        EXPECT_EQ(chunk->lines(0).size(), row.lines) << row.why;
        ++index;
    }
}

TEST_F(ChunkTest, FuzzedHeadersNeverCrashAndOpenOnlyWithinBounds)
{
    const std::uint32_t seed = std::random_device{}();
    std::cout << "fuzz seed " << seed << '\n';
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    const std::int64_t interesting[] = {0,
                                        1,
                                        -1,
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min(),
                                        kData,
                                        kData + 1,
                                        4032,
                                        4033,
                                        499,
                                        500,
                                        501,
                                        1 << 20};
    const auto chunk = make();
    ASSERT_TRUE(chunk);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(chunk->append(recordLine(i)));
    const std::string path = chunk->path();
    for (int round = 0; round < 400; ++round) {
        for (off_t offset = 8; offset <= 56; offset += 8) {
            std::int64_t value = rng() % 3 == 0 ? static_cast<std::int64_t>(rng()) << (rng() % 40)
                                                : interesting[rng() % std::size(interesting)];
            if (rng() % 4 != 0)
                writeInt(path, offset, value);
        }
        const auto opened = Chunk::open(path);
        if (!opened)
            continue;
        EXPECT_GE(opened->used(), 0);
        EXPECT_LE(opened->used(), opened->dataSize());
        EXPECT_LE(opened->envelope().size(), static_cast<size_t>(Chunk::maxEnvelope));
        for (const auto& line : opened->lines(opened->sent(), opened->urgentSent()))
            EXPECT_LE(line.end, opened->used());
        opened->lines(0);
        opened->append("{}");
    }
}

TEST_F(ChunkTest, CutShrinksTheFileToItsLinesAndFlushesIt)
{
    const auto chunk = make(0, {kEnvelope, 7, 11});
    ASSERT_TRUE(chunk);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(chunk->append(recordLine(i)));
    chunk->setSent(recordLine(0).size() + 1);
    static int flushes = 0;
    flushes = 0;
    const auto cut = chunk->cut(kSid, [](int fd) {
        ++flushes;
        return ::fsync(fd);
    });
    ASSERT_TRUE(cut);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(chunk->path())).size(), 4096 + chunk->used());
    EXPECT_EQ(cut->size(), 4096 + chunk->used());
    EXPECT_EQ(cut->lines(0), chunk->lines(0));
    EXPECT_EQ(cut->sent(), chunk->sent());
    EXPECT_EQ(cut->nextSequence(), 37);
    EXPECT_EQ(cut->lastTime(), 11);
    EXPECT_EQ(cut->envelope(), kEnvelope);
    // A compacted file has no room left.
    EXPECT_FALSE(cut->append("{}"));
    EXPECT_EQ(folderEntries(), QStringList{QString::fromStdString(chunk->name())});
}

TEST_F(ChunkTest, AFailedCutLeavesTheChunkAsItWasAndNoTemporaryFile)
{
    const auto chunk = make();
    ASSERT_TRUE(chunk);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(chunk->append(recordLine(i)));
    const QByteArray before = bytesOf(chunk->path());

    EXPECT_FALSE(chunk->cut(kSid, [](int) { return -1; }));
    EXPECT_EQ(bytesOf(chunk->path()), before);
    EXPECT_EQ(folderEntries(), QStringList{QString::fromStdString(chunk->name())});

    // A folder the process may not write into. The cut runs in a child that gives up root first,
    // since root writes into any folder; the mapping is inherited, so the child cuts this very chunk.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::_exit(chunk->cut(kSid) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut into a read-only folder answered a chunk";
    EXPECT_EQ(bytesOf(chunk->path()), before);
    EXPECT_EQ(folderEntries(), QStringList{QString::fromStdString(chunk->name())});
}

// A child appends in a loop and is killed at a moment chosen by the seed. Whatever moment it was, the
// file holds only whole lines below `used`, counts exactly those, and the session's sequence goes on.
TEST_F(ChunkTest, AProcessKilledWhileAppendingLeavesOnlyWholeCountedLines)
{
    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("FERROW_KIT_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    std::cout << "crash loop seed " << seed << " (FERROW_KIT_SEED repeats it)\n";
    SCOPED_TRACE(::testing::Message() << "FERROW_KIT_SEED=" << seed);
    std::mt19937 rng(seed);
    constexpr std::int64_t kFirst = 1000;

    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string path = pathOf(round);
        auto chunk = Chunk::create(path, {kEnvelope, kFirst, 0});
        ASSERT_TRUE(chunk);
        const std::int64_t killAt = rng() % (Chunk::maxRecords + 1);
        const unsigned spin = rng() % 4000;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes through the mapping it inherited, as the recorder would through its own.
            for (std::int64_t q = kFirst;; ++q) {
                if (!chunk->append(recordLine(q)))
                    for (;;)
                        ::pause();
                for (unsigned i = 0; i < spin; ++i)
                    asm volatile("" ::: "memory");
            }
        }
        while (chunk->records() < killAt) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the appending child ended by itself";
            std::this_thread::yield();
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        chunk.reset();

        const auto after = Chunk::open(path);
        ASSERT_TRUE(after);
        const auto lines = after->lines(0);
        ASSERT_EQ(static_cast<std::int64_t>(lines.size()), after->records());
        std::int64_t end = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].text, recordLine(kFirst + static_cast<std::int64_t>(i))) << "line " << i;
            end = lines[i].end;
        }
        EXPECT_EQ(end, after->used());
        const std::int64_t next = after->nextSequence();
        EXPECT_GE(next, kFirst + after->records());
        EXPECT_LE(next, kFirst + after->records() + 1);
        if (after->records() < Chunk::maxRecords) {
            ASSERT_TRUE(after->append(recordLine(next)));
            EXPECT_EQ(after->lines(end), (std::vector<Chunk::Line>{{recordLine(next), after->used()}}));
        }
        ::unlink(path.c_str());
    }
}
