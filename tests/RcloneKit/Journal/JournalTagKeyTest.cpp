/*
 * Checks the secret key file that tags are computed with: it is created on first use, returned
 * unchanged afterwards, and kept readable by its owner only. The tests call loadOrCreate on paths
 * in a temporary folder and compare the returned bytes with the bytes on disk. They also cover
 * simultaneous creation, files that hold no valid key, links, and places where nothing can be
 * stored.
 */
#include "RcloneKit/Journal/JournalTagKey.h"

#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Uses lstat, so a link is judged itself and not its target. A missing entry gives 0, which fails
// the comparisons with 0600 and 0700.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(JournalTagKey, IsMadeOnceAndKeptForThisUserAlone)
{
    QTemporaryDir dir;
    // Neither data nor data/Ferrow exists yet, so the call has to create the folders as well as
    // the key.
    const QString path = dir.filePath(u"data/Ferrow/journal-tags.key"_s);
    const QByteArray key = JournalTagKey::loadOrCreate(path);
    EXPECT_EQ(key.size(), JournalTagKey::size);
    EXPECT_EQ(contents(path), key);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(u"data/Ferrow"_s)), 0700u);
    EXPECT_EQ(JournalTagKey::loadOrCreate(path), key);
    // Hidden files are listed too, so a temporary file left behind by the creation would show up
    // here.
    EXPECT_EQ(QDir(dir.filePath(u"data/Ferrow"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"journal-tags.key"_s});

    // A key others could read is closed to them and stays the same key.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(JournalTagKey::loadOrCreate(path), key);
    EXPECT_EQ(modeOf(path), 0600u);

    EXPECT_EQ(JournalTagKey::path(u"Ferrow"_s),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  u"/Ferrow/journal-tags.key"_s);
}

TEST(JournalTagKey, ProcessesMakingItAtOnceAgreeOnOneKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Ferrow/journal-tags.key"_s);
    // The slots exist before the threads start: each thread writes its own element and nothing
    // reallocates. They are read only after the joins.
    std::vector<QByteArray> keys(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i)
        threads.emplace_back([&, i] { keys[i] = JournalTagKey::loadOrCreate(path); });
    for (std::thread& t : threads)
        t.join();
    for (const QByteArray& key : keys)
        EXPECT_EQ(key, contents(path));
}

TEST(JournalTagKey, ReplacesWhatIsNoKeyAndNeverFollowsALink)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal-tags.key"_s);
    QFile shortFile(path);
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // Five bytes are not JournalTagKey::size, so the content is not accepted as a key.
    shortFile.write("short");
    shortFile.close();
    const QByteArray replaced = JournalTagKey::loadOrCreate(path);
    EXPECT_EQ(replaced.size(), JournalTagKey::size);
    EXPECT_EQ(contents(path), replaced);

    // A link planted in its place is replaced, never read or written through.
    const QString target = dir.filePath(u"elsewhere"_s);
    QFile planted(target);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    // The target has exactly the length of a key. Following the link would therefore return these
    // bytes, and the comparison below would notice.
    planted.write(QByteArray(JournalTagKey::size, 'p'));
    planted.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(target, path));
    const QByteArray own = JournalTagKey::loadOrCreate(path);
    EXPECT_NE(own, QByteArray(JournalTagKey::size, 'p'));
    EXPECT_EQ(contents(target), QByteArray(JournalTagKey::size, 'p'));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(JournalTagKey::loadOrCreate(path), own);

    // Where no file can be kept, each call has a fresh key of its own.
    const QString blocked = dir.filePath(u"elsewhere/journal-tags.key"_s);
    const QByteArray a = JournalTagKey::loadOrCreate(blocked);
    EXPECT_EQ(a.size(), JournalTagKey::size);
    EXPECT_NE(a, JournalTagKey::loadOrCreate(blocked));
}
