// The answer of "lsjson" read while rclone still writes it gives the entries the whole answer gives,
// however the output is cut into pieces, and falls back to the whole answer when it has another shape.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Listing/Listing.h"

#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Cuts the answer into slices of `piece` bytes, feeds them in order and lets finish() give the
// entries. The last slice may be shorter, because mid() stops at the end of the data. `piece` must
// be above zero for a non-empty answer, or the loop would never advance.
QList<RemoteEntry> streamed(const QByteArray& answer, const RemoteLocation& in, qsizetype piece)
{
    Listing::StreamReader reader(in);
    for (qsizetype at = 0; at < answer.size(); at += piece)
        reader.feed(answer.mid(at, piece));
    return FerrowTest::runTask(reader.finish());
}

} // namespace

TEST(StreamReader, GivesWhatTheWholeAnswerGivesInAnyPieces)
{
    FerrowTest::TempRcloneConfig config;
    const QString data = config.dataFolder();
    QDir().mkpath(data + "/clips/sub");
    for (const char* name :
         {"a.mov", "b \"quoted\".txt", "caf\xc3\xa9.jpg", "cafe\xcc\x81.jpg", "back\\slash", "x,y"}) {
        QFile file(data + "/clips/" + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    const FerrowTest::RcloneAnswer answer =
        FerrowTest::runRealRclone(config, {"lsjson", "local:" + data + "/clips", "--no-mimetype"});
    ASSERT_EQ(answer.status, 0);
    const RemoteLocation in(QStringLiteral("local"), data + "/clips");
    const QList<RemoteEntry> whole = Listing::parse(answer.output, in);
    // Six files and the folder "sub". The two spellings of "café" differ in bytes, one with a
    // single accented letter and one with "e" plus a combining accent, so they must count as two
    // entries.
    ASSERT_EQ(whole.size(), 7);
    // Pieces of one byte split each escape and each multi-byte character between two feeds; the
    // last size hands over everything in one feed.
    for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64), answer.output.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(streamed(answer.output, in, piece), whole);
    }
}

TEST(StreamReader, OtherShapesAndBrokenAnswers)
{
    const RemoteLocation in(QStringLiteral("r"), QStringLiteral("f"));
    struct Row {
        const char* what;
        QByteArray answer;
        int entries; // -1: unreadable
    };
    const Row rows[] = {
        {"empty", "[]\n", 0},
        {"one line", "[{\"Name\":\"a\",\"Size\":1,\"IsDir\":false},{\"Name\":\"b\",\"IsDir\":true}]", 2},
        {"no last line feed", "[\n{\"Name\":\"a\",\"Size\":1},\n{\"Name\":\"b\"}\n]", 2},
        {"cut short", "[\n{\"Name\":\"a\",\"Size\":1},\n", -1},
        {"not a listing", "Failed to create file system\n", -1},
        {"a record without a name", "[\n{\"Size\":1}\n]\n", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Three bytes cut inside records, while 1000 is longer than any row and gives a single
        // feed.
        for (qsizetype piece : {qsizetype(3), qsizetype(1000)}) {
            if (row.entries < 0) {
                // The error may come from feed() or from finish(), as both run inside streamed().
                EXPECT_THROW(streamed(row.answer, in, piece), RcloneError);
                continue;
            }
            const QList<RemoteEntry> got = streamed(row.answer, in, piece);
            EXPECT_EQ(got.size(), row.entries);
            EXPECT_EQ(got, Listing::parse(row.answer, in));
        }
    }
}
