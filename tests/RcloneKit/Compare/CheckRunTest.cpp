// A check's report read while rclone still writes it.

#include "RcloneKit/Compare/CheckRun.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void append(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::Append)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | mode));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each read gives whole lines only, a line cut inside a letter of two bytes included, so the text read
// piece by piece is the text of the whole file; a file that became shorter is read from its start.
TEST(ReportTail, GivesEachLineOnceAndWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.txt"_s);
    CheckRun::ReportTail tail(path);
    bool restarted = true;
    EXPECT_EQ(tail.next(false, restarted), QString()); // not there yet
    EXPECT_FALSE(restarted);

    append(path, QByteArray());
    EXPECT_EQ(tail.next(false, restarted), QString());
    append(path, "= a.txt\n+ b");
    EXPECT_EQ(tail.next(false, restarted), u"= a.txt\n"_s);
    append(path, "\xc3");
    EXPECT_EQ(tail.next(false, restarted), QString());
    append(path, "\xa9.txt\n= c\n* bad\xff\n= d");
    EXPECT_EQ(tail.next(false, restarted), u"+ bé.txt\n= c\n* bad\uFFFD\n"_s);
    EXPECT_FALSE(restarted);
    EXPECT_EQ(tail.next(false, restarted), QString());
    EXPECT_EQ(tail.next(true, restarted), u"= d"_s);
    EXPECT_EQ(tail.next(true, restarted), QString());

    append(path, "= new\n", QIODevice::Truncate);
    EXPECT_EQ(tail.next(false, restarted), u"= new\n"_s);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(tail.next(true, restarted), QString());
    EXPECT_FALSE(restarted);
}

} // namespace
