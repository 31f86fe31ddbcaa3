// The speed test's local files: test files cut from the piece, sharing the first file's blocks, the
// piece from the random source and its failure, and where the scratch lives.

#include "RcloneKit/Tuning/TuneFiles.h"
#include "support/QStringPrinter.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so that a missing file is
// never mistaken for an empty one where a size of 0 is expected.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed stat is reported but does not stop the test. The struct starts zeroed, so the caller
// then compares zeros and not leftover memory.
struct stat statOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Gives each test its own temporary folder with a 1000-byte piece in it, and keeps the same bytes
// in memory to build expected contents from. A failed assertion in SetUp keeps the test body from
// running.
class TuneFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        piece = dir.filePath(u"piece.bin"_s);
        QByteArray bytes(1000, Qt::Uninitialized);
        // The pattern repeats after 256 bytes, and 1000 is not a multiple of that, so the join
        // between two pieces is visible. After byte 999 the run starts again at 3, where simply
        // carrying on would give 91. Bytes taken from the wrong offset therefore show up.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        pieceBytes = bytes;
        QFile file(piece);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString folder(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString piece;
    QByteArray pieceBytes;
};

} // namespace

TEST_F(TuneFilesTest, FilesAreThePieceRepeatedAndCutToTheirSize)
{
    const struct {
        const char* name;
        int count;
        qint64 bytes;
        QByteArray expected;
    } rows[] = {
        {"empty", 3, 0, QByteArray()},
        {"shorter", 1, 10, QByteArray()},
        {"exact", 2, 1000, QByteArray()},
        // 2.5 pieces: the piece twice and then its first half.
        {"longer", 4, 2500, QByteArray()},
    };
    for (const auto& row : rows) {
        const QString at = folder(QString::fromUtf8(row.name));
        TuneFiles::makeFiles(at, row.count, row.bytes, piece);
        QByteArray expected;
        // Whole pieces are added until there is enough, then the end is cut: for 2500 bytes, three
        // pieces make 3000 and 500 go. For size 0 the loop does not run.
        while (expected.size() < row.bytes)
            expected += pieceBytes;
        expected.truncate(row.bytes);
        // The whole folder is listed, so a stray extra file fails the test too. The padded numbers
        // make name order the same as index order.
        const QStringList names = QDir(at).entryList(QDir::Files, QDir::Name);
        QStringList wanted;
        for (int i = 0; i < row.count; ++i)
            wanted.append(TuneFiles::fileName(i));
        EXPECT_EQ(names, wanted) << row.name;
        for (const QString& name : names)
            EXPECT_EQ(contents(QDir(at).filePath(name)), expected) << row.name << " " << name.toStdString();
    }
    EXPECT_EQ(TuneFiles::fileName(7), u"f007.bin"_s);
    EXPECT_EQ(TuneFiles::fileName(123), u"f123.bin"_s);
}

TEST_F(TuneFilesTest, ManyLargeFilesTakeTheDiskRoomOfOne)
{
    const QString at = folder(u"many"_s);
    const qint64 size = qint64(4) << 20;
    TuneFiles::makeFiles(at, 16, size, piece);
    const struct stat first = statOf(QDir(at).filePath(TuneFiles::fileName(0)));
    QSet<ino_t> inodes;
    for (int i = 0; i < 16; ++i) {
        const struct stat st = statOf(QDir(at).filePath(TuneFiles::fileName(i)));
        EXPECT_EQ(st.st_size, size);
        inodes.insert(st.st_ino);
    }
    // Every name is a link to the one written file.
    EXPECT_EQ(inodes.size(), 1);
    EXPECT_EQ(first.st_nlink, 16u);
    // st_blocks counts units of 512 bytes. Reaching the full size shows that the first file really
    // holds its data and is not sparse.
    EXPECT_GE(first.st_blocks * 512, size);
}

TEST_F(TuneFilesTest, TheLastTrysFirstFileIsCutOrWrittenOnForTheNext)
{
    const QString stock = folder(u"stock.bin"_s);
    // Builds the expected bytes from the start each time, so an error made while reusing the stock
    // file cannot carry over into the expectation.
    const auto expected = [&](qint64 size) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += pieceBytes;
        bytes.truncate(size);
        return bytes;
    };
    // Sizes that grow across the piece's end, shrink, and grow again from inside a piece.
    const qint64 sizes[] = {1500, 4200, 700, 999, 2001, 2001, 0, 1000};
    int round = 0;
    for (const qint64 size : sizes) {
        // Each round needs a new folder, because makeFiles refuses to write over files that exist.
        const QString at = folder(u"t%1"_s.arg(++round));
        TuneFiles::makeFiles(at, 3, size, piece, stock);
        // The stock is used up by becoming the first file. In the first round there is none yet,
        // and that is accepted.
        EXPECT_FALSE(QFile::exists(stock));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(contents(QDir(at).filePath(TuneFiles::fileName(i))), expected(size))
                << size << " " << i;
        // The first file has to be moved out before the folder is removed, or the next round would
        // have nothing to reuse.
        EXPECT_TRUE(TuneFiles::keepFirst(at, stock));
        EXPECT_TRUE(QDir(at).removeRecursively());
        EXPECT_EQ(contents(stock), expected(size)) << size;
    }
    EXPECT_FALSE(TuneFiles::keepFirst(folder(u"nothing-here"_s), stock));
}

TEST_F(TuneFilesTest, AFileWrittenAheadServesWhenItSparesTheMostWriting)
{
    const QString stock = folder(u"stock.bin"_s);
    const QString ahead = folder(u"ahead.bin"_s);
    const auto run = [&](qint64 size) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += pieceBytes;
        bytes.truncate(size);
        return bytes;
    };
    const auto place = [&](const QString& path, qint64 size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(run(size));
    };
    // A size of -1 means that file is not made. For 2500 bytes the 3000-byte file is cut and the
    // 5000 one is saved for a larger try. For 4000 bytes, going on from 2100 takes 1900 more
    // bytes, where 1200 would take 2800.
    const struct {
        const char* what;
        qint64 stockSize;
        qint64 aheadSize;
        qint64 wanted;
        // Which file stays for a later try.
        const char* left;
    } rows[] = {
        {"both big enough: the smaller is cut", 3000, 5000, 2500, "ahead"},
        {"both big enough, the other way round", 5000, 3000, 2500, "stock"},
        {"neither: the bigger is written on", 1200, 2100, 4000, "stock"},
        {"only the written-ahead one is there", -1, 2100, 1000, ""},
        {"only the stock is there", 1200, -1, 4000, ""},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A round can leave one of the two files behind, so both are cleared before the next one
        // is set up.
        QFile::remove(stock);
        QFile::remove(ahead);
        if (row.stockSize >= 0)
            place(stock, row.stockSize);
        if (row.aheadSize >= 0)
            place(ahead, row.aheadSize);
        const QString at = folder(u"r%1"_s.arg(++round));
        TuneFiles::makeFiles(at, 2, row.wanted, piece, stock, ahead);
        EXPECT_EQ(contents(QDir(at).filePath(TuneFiles::fileName(1))), run(row.wanted));
        // The file that was used is gone from its old path, and the other has to be still there.
        EXPECT_EQ(QFile::exists(stock), std::string(row.left) == "stock");
        EXPECT_EQ(QFile::exists(ahead), std::string(row.left) == "ahead");
    }
}

TEST_F(TuneFilesTest, TheWriterAheadWritesThePieceRunOnToItsTarget)
{
    TuneFiles::Ahead ahead(folder(u"ahead.bin"_s), piece);
    // Stopping before any start is allowed and reports 0 bytes.
    EXPECT_EQ(ahead.stop(), 0);
    ahead.start(2500);
    EXPECT_EQ(ahead.wait(), 2500);
    // Written on from where it ended, in the piece's run.
    ahead.start(4100);
    // The result is the file's whole length, 4100, and not the 1600 bytes added this time.
    EXPECT_EQ(ahead.wait(), 4100);
    QByteArray expected;
    while (expected.size() < 4100)
        expected += pieceBytes;
    expected.truncate(4100);
    EXPECT_EQ(contents(ahead.path()), expected);
    // A smaller target writes nothing more; a file taken away is begun anew.
    ahead.start(100);
    EXPECT_EQ(ahead.wait(), 4100);
    // The length has to come from the file on disk. A writer that trusted its last count of 4100
    // would write nothing for the new target of 10.
    ASSERT_TRUE(QFile::remove(ahead.path()));
    ahead.start(10);
    EXPECT_EQ(ahead.wait(), 10);
    // A stop ends it at a write's end: what it holds is still the run, never beyond the target.
    ahead.start(qint64(32) << 20);
    // How far the writer gets before the stop depends on timing, so the expected bytes are built
    // from the length it reports.
    const qint64 stopped = ahead.stop();
    EXPECT_LE(stopped, qint64(32) << 20);
    expected.clear();
    while (expected.size() < stopped)
        expected += pieceBytes;
    expected.truncate(stopped);
    EXPECT_EQ(contents(ahead.path()), expected);
}

TEST_F(TuneFilesTest, AFileThatIsThereAlreadyIsNotWrittenOver)
{
    const QString at = folder(u"again"_s);
    TuneFiles::makeFiles(at, 1, 10, piece);
    EXPECT_THROW(TuneFiles::makeFiles(at, 1, 10, piece), TuneFiles::FileError);
}

TEST_F(TuneFilesTest, ThePieceIsRandomBytesInAFolderForThisUserAlone)
{
    const QString at = folder(u"scratch/Ferrow-tune-1a2b3c4d"_s);
    // Neither folder in this path exists yet, so both have to be made, and the outer one must be
    // as private as the inner one.
    TuneFiles::writePiece(at, u"piece.bin"_s);
    const QByteArray made = contents(QDir(at).filePath(u"piece.bin"_s));
    EXPECT_EQ(made.size(), TuneFiles::pieceBytes);
    // A buffer that was never filled would still have the right size, so the start is compared
    // with zeros. Random bytes would practically never match.
    EXPECT_NE(made.left(4096), QByteArray(4096, '\0'));
    EXPECT_EQ(statOf(at).st_mode & 0777, 0700u);
    EXPECT_EQ(statOf(folder(u"scratch"_s)).st_mode & 0777, 0700u);
}

TEST_F(TuneFilesTest, AFailingRandomSourceIsItsOwnFailureAndWritesNoPiece)
{
    const QString at = folder(u"failing"_s);
    // Returning false is how a source reports failure. It leaves the buffer untouched.
    const SecureRandom::Source failing = [](std::span<std::byte>) { return false; };
    EXPECT_THROW(TuneFiles::writePiece(at, u"piece.bin"_s, failing), TuneFiles::RandomFailed);
    // The failure must not leave a file behind that a later step could take for a finished piece.
    EXPECT_FALSE(QFile::exists(QDir(at).filePath(u"piece.bin"_s)));
}

TEST(TuneScratch, TheScratchIsInTheCacheFolderNotInTmp)
{
    QTemporaryDir home;
    const FerrowTest::ScopedVariable cache("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    // In test mode Qt gives out separate test locations instead of the usual ones, so it is off
    // just while the folder is asked for and on again before the check.
    QStandardPaths::setTestModeEnabled(false);
    const QString scratch = TuneFiles::scratchFolder();
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(scratch, home.path() + u"/Ferrow/tune"_s);
}
