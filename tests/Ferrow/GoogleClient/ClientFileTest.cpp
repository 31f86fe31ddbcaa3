// Google's client file as the setup sheet reads it: only a regular file of at most 65,536 bytes is
// read, and never on the main thread, so a FIFO without a writer, /dev/zero or a huge file answers
// "not a file" at once instead of hanging the read or filling memory.
#include "Ferrow/GoogleClient/ClientFile.h"
#include "RcloneKit/Async/ManualClock.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const GoogleClient kClient{u"123-abcd"_s + GoogleClient::idSuffix(), u"GOCSPX-x"_s};

// Google's Desktop app file, padded with a key of blanks to exactly `size` bytes when given.
QByteArray desktopFile(std::optional<qsizetype> size = std::nullopt)
{
    const QByteArray head = R"({"installed":{"client_id":")" + kClient.id.toUtf8() +
                            R"(","client_secret":")" + kClient.secret.toUtf8() + R"("},"pad":")";
    const QByteArray tail = R"("})";
    const qsizetype blanks = size ? *size - head.size() - tail.size() : 0;
    return head + QByteArray(blanks, ' ') + tail;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(ClientFile, OnlyASmallRegularFileIsRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"client.fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    write(dir.filePath(u"client.json"_s), desktopFile());
    write(dir.filePath(u"full.json"_s), desktopFile(ClientFile::largest));
    write(dir.filePath(u"over.json"_s), desktopFile(ClientFile::largest + 1));
    write(dir.filePath(u"big.json"_s), desktopFile(70'000));
    write(dir.filePath(u"web.json"_s), R"({"web":{"client_id":"x","client_secret":"y"}})");
    QDir().mkpath(dir.filePath(u"folder.json"_s));
    ASSERT_TRUE(QFile::link(dir.filePath(u"client.json"_s), dir.filePath(u"link.json"_s)));

    const GoogleClient::Checked notAFile = GoogleClientProblem::notAFile;
    struct Row {
        const char* what;
        QUrl address;
        GoogleClient::Checked expected;
    };
    const Row rows[] = {
        {"Google's Desktop app file", QUrl::fromLocalFile(dir.filePath(u"client.json"_s)), kClient},
        {"a link to it, as a file dialog may give", QUrl::fromLocalFile(dir.filePath(u"link.json"_s)),
         kClient},
        {"a file of exactly 65,536 bytes", QUrl::fromLocalFile(dir.filePath(u"full.json"_s)), kClient},
        {"one byte more", QUrl::fromLocalFile(dir.filePath(u"over.json"_s)), notAFile},
        {"a file of 70,000 bytes", QUrl::fromLocalFile(dir.filePath(u"big.json"_s)), notAFile},
        {"a FIFO nobody writes to", QUrl::fromLocalFile(fifo), notAFile},
        {"a device that never ends", QUrl::fromLocalFile(u"/dev/zero"_s), notAFile},
        {"a folder", QUrl::fromLocalFile(dir.filePath(u"folder.json"_s)), notAFile},
        {"a file that is not there", QUrl::fromLocalFile(dir.filePath(u"gone.json"_s)), notAFile},
        {"a web link", QUrl(u"https://example.com/client.json"_s), notAFile},
        {"a web client's file is read and refused as one", QUrl::fromLocalFile(dir.filePath(u"web.json"_s)),
         GoogleClientProblem::webClient},
    };
    ManualClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A read that waited for a writer or read on without end would run out of this limit.
        const GoogleClient::Checked got =
            FerrowTest::runTask(ClientFile::take(clock, row.address), std::chrono::seconds(10));
        EXPECT_EQ(got, row.expected);
    }
}
