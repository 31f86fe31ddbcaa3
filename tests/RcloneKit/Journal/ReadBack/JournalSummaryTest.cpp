#include "RcloneKit/Journal/ReadBack/JournalSummary.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// 2026-12-16T22:40:40.123Z plus the given seconds.
constexpr qint64 kBaseMs = 1'797'460'840'123;

QByteArray lineAt(int seconds, const char* level, const QByteArray& body)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(kBaseMs + seconds * 1000LL, Qt::UTC)
                              .toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) +
                          u"+00:00"_s;
    return stamp.toLatin1() + " [42] " + level + " " + body + "\n";
}

// Info lines up to exactly `size` bytes.
QByteArray padTo(QByteArray bytes, qsizetype size)
{
    const QByteArray plain = lineAt(50, "INFO ", "transfer.progress pad=");
    while (bytes.size() < size) {
        const qsizetype room = size - bytes.size();
        QByteArray l = plain;
        l.insert(l.size() - 1, QByteArray(room < 2 * plain.size() + 60 ? room - plain.size() : 60, 'p'));
        bytes += l;
    }
    return bytes;
}

class JournalSummaryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void put(int slot, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(JournalFiles::slotName(slot)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    JournalSummary read() const { return JournalSummary::read(m_dir.path()); }

    QTemporaryDir m_dir;
};

QDateTime at(int seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kBaseMs + seconds * 1000LL, Qt::UTC);
}

} // namespace

TEST_F(JournalSummaryTest, AnEmptyFolderGivesTheInitialSummary)
{
    EXPECT_EQ(read(), JournalSummary());
    EXPECT_EQ(JournalSummary::read(m_dir.filePath(u"missing"_s)), JournalSummary());
}

TEST_F(JournalSummaryTest, PassesOverContextLinesBurstSummariesAndATornLastLine)
{
    put(0, lineAt(1, "WARN ", "transfer.end state=failed kind=upload bytes=12") +
               lineAt(2, "ERROR", "transfer.file n=1 ctx=1") +
               lineAt(3, "WARN ", "journal.dropped entry=transfer.progress count=140 seconds=10") +
               lineAt(4, "INFO ", "app.quit reason=quit") +
               lineAt(5, "ERROR", "app.crash what=torn").chopped(1));
    const JournalSummary s = read();
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->time, at(1));
    EXPECT_EQ(s.lastProblem->what, u"transfer.end state=failed kind=upload");
    EXPECT_EQ(s.files, 1);
}

TEST_F(JournalSummaryTest, AProblemOnlyInAnOlderFileIsFoundAndEveryFileCounts)
{
    const QByteArray current = lineAt(10, "INFO ", "app.launch launch=ab12cd34");
    const QByteArray older =
        lineAt(1, "ERROR", "rclone.cmd ok=0 verb=copy status=7 cause=fatal") + lineAt(2, "INFO ", "app.quit");
    put(0, current);
    put(1, older);
    const JournalSummary s = read();
    EXPECT_EQ(s.files, 2);
    EXPECT_EQ(s.bytes, current.size() + older.size());
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->what, u"rclone.cmd cause=fatal verb=copy status=7");
    EXPECT_EQ(s.lastProblem->time, at(1));
}

TEST_F(JournalSummaryTest, OnlyTheLast256KiBOfAFileAreSearched)
{
    // 300,000 bytes: the search starts at byte 37,856, inside a line whose rest would read as an
    // error of its own; that first piece is dropped, and the warning before it is out of reach.
    QByteArray big = lineAt(1, "WARN ", "remote.list what=far_back");
    big = padTo(big, 37'000);
    QByteArray straddling = lineAt(2, "INFO ", "ui.note msg=\"");
    straddling += QByteArray(37'856 - big.size() - straddling.size(), 'q');
    straddling += lineAt(3, "ERROR", "fake.problem\"");
    big += straddling;
    ASSERT_EQ(big.indexOf("2026", 37'856), 37'856);
    big = padTo(big, 300'000);
    ASSERT_EQ(big.size(), 300'000);
    put(0, big);
    put(1, lineAt(0, "WARN ", "account.detect cause=offline"));
    JournalSummary s = read();
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->what, u"account.detect cause=offline");
    EXPECT_EQ(s.bytes, 300'000 + lineAt(0, "WARN ", "account.detect cause=offline").size());

    // Exactly 262,144 bytes are read whole, the first line with them.
    const QByteArray exact = padTo(lineAt(1, "WARN ", "remote.list what=first_line"), 262'144);
    ASSERT_EQ(exact.size(), 262'144);
    put(0, exact);
    s = read();
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->what, u"remote.list what=first_line");
}

TEST_F(JournalSummaryTest, LooksOnlyAtTheSlotsOfTheLimits)
{
    put(0, lineAt(1, "INFO ", "app.launch"));
    put(6, lineAt(1, "ERROR", "app.crash what=slot6"));
    JournalSummary s = read();
    EXPECT_EQ(s.files, 1);
    EXPECT_FALSE(s.lastProblem);

    JournalWriter::Limits seven;
    seven.files = 7;
    s = JournalSummary::read(m_dir.path(), seven);
    EXPECT_EQ(s.files, 2);
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->what, u"app.crash what=slot6");
}

TEST_F(JournalSummaryTest, ALineOfInvalidUtf8IsReadWithReplacementCharacters)
{
    put(0, lineAt(1, "WARN ", "ui.oops note=caf\xC3\x28"));
    const JournalSummary s = read();
    ASSERT_TRUE(s.lastProblem);
    EXPECT_EQ(s.lastProblem->what, u"ui.oops caf\uFFFD("_s);
}
