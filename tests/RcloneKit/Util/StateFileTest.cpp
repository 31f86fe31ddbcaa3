#include "RcloneKit/Util/StateFile.h"
#include "support/FifoRescue.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QDateTime at = QDateTime(QDate(2026, 12, 19), QTime(3, 15, 0), Qt::UTC);

} // namespace

TEST(StateFile, LivesInThePrivateDataFolder)
{
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(StateFile::path(u"running-jobs.json"_s),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  u"/Ferrow/running-jobs.json"_s);
}

TEST(StateFile, WritesWholeFilesOnlyThisUserCanRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"deep/Ferrow/running-jobs.json"_s);
    ASSERT_EQ(StateFile::write(file, "[1]"), std::nullopt);
    ASSERT_EQ(StateFile::write(file, "[1,2]"), std::nullopt);
    EXPECT_EQ(readAll(file), "[1,2]");
    EXPECT_EQ(QFile::permissions(file) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(dir.filePath(u"deep/Ferrow"_s)) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(QDir(dir.filePath(u"deep/Ferrow"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"running-jobs.json"_s})
        << "no temporary file is left behind";

    EXPECT_TRUE(StateFile::remove(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(StateFile::remove(file)) << "a missing file is already removed";
}

TEST(StateFile, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    // A plain file where the folder should be refuses even root.
    const QString blocker = dir.filePath(u"Ferrow"_s);
    {
        QFile plain(blocker);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    const auto why = StateFile::write(blocker + u"/running-jobs.json"_s, "[]");
    ASSERT_TRUE(why.has_value());
    EXPECT_FALSE(why->isEmpty());
    EXPECT_EQ(readAll(blocker), "not a folder");
}

TEST(StateFile, NamesSetAsideFiles)
{
    struct Case {
        QString name;
        int attempt;
        QString expected;
    };
    const Case cases[] = {
        {u"running-jobs.json"_s, 1, u"running-jobs.unreadable-20261219-031500.json"_s},
        {u"running-jobs.json"_s, 2, u"running-jobs.unreadable-20261219-031500-2.json"_s},
        {u"quota.backup.json"_s, 3, u"quota.backup.unreadable-20261219-031500-3.json"_s},
        {u"state"_s, 1, u"state.unreadable-20261219-031500"_s},
        {u".hidden"_s, 1, u".hidden.unreadable-20261219-031500"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StateFile::asideName(u"/x/"_s + c.name, at, c.attempt), u"/x/"_s + c.expected)
            << c.name.toStdString();
    const QDateTime local = at.toTimeZone(QTimeZone(3600));
    EXPECT_EQ(StateFile::asideName(u"/x/a.json"_s, local), u"/x/a.unreadable-20261219-031500.json"_s)
        << "the stamp is UTC";
}

TEST(StateFile, SetsAsideWithoutEverOverwriting)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"running-jobs.json"_s);
    QStringList aside;
    for (const QByteArray& garbage :
         {QByteArray("garbage one"), QByteArray("garbage two"), QByteArray("three")}) {
        ASSERT_EQ(StateFile::write(file, garbage), std::nullopt);
        const auto moved = StateFile::setAside(file, at);
        ASSERT_TRUE(moved.has_value());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(readAll(*moved), garbage);
        aside.append(QFileInfo(*moved).fileName());
    }
    EXPECT_EQ(aside, (QStringList{u"running-jobs.unreadable-20261219-031500.json"_s,
                                  u"running-jobs.unreadable-20261219-031500-2.json"_s,
                                  u"running-jobs.unreadable-20261219-031500-3.json"_s}));
    EXPECT_EQ(readAll(dir.filePath(aside.first())), "garbage one");
    EXPECT_EQ(StateFile::setAside(file, at), std::nullopt) << "nothing to set aside";
}

// A kill between the temporary file of a write and its rename leaves that file beside the state
// file; the next launch removes it and nothing else.
TEST(StateFile, RemovesWhatAKilledWriteLeftBeside)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(u"quota.json"_s);
    ASSERT_EQ(StateFile::write(state, "{}"), std::nullopt);

    // Where the file system has no unnamed temporary files (O_TMPFILE: network and FUSE file systems),
    // QSaveFile names its temporary "<name>.XXXXXX" beside the target; a kill before the rename
    // leaves it there, holding a torn write.
    const QString leftover = state + u".q7RtZ2"_s;
    const QString other = dir.filePath(u"uploads.json"_s);
    const struct {
        const char* name;
        QString path;
        bool removed;
    } cases[] = {
        {"a save's temporary file", leftover, true},
        {"another leftover of the same file", state + u".AbC123"_s, true},
        {"a leftover of a second state file", other + u".x9Y8z7"_s, true},
        {"the state file itself", state, false},
        {"five characters", state + u".abcde"_s, false},
        {"seven characters", state + u".abcdefg"_s, false},
        {"not letters or digits", state + u".abc-12"_s, false},
        {"a set-aside file", dir.filePath(u"quota.unreadable-20261219-031500.json"_s), false},
        {"another file's temporary", dir.filePath(u"notes.txt.AbC123"_s), false},
        {"the name in other letters", dir.filePath(u"QUOTA.JSON.AbC123"_s), false},
    };
    for (const auto& c : cases) {
        if (c.path == state)
            continue;
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
    }
    // A folder of that shape is nobody's temporary file.
    ASSERT_TRUE(QDir().mkpath(state + u".Folder"_s));

    EXPECT_EQ(StateFile::removeLeftovers({state, other, QString()}), 3);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(state + u".Folder"_s).isDir());
    EXPECT_EQ(readAll(state), "{}");
}

TEST(StateFile, ReadsNoMoreThanItsCap)
{
    QTemporaryDir dir;
    const auto make = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const auto link = [&](const QString& target, const QString& name) {
        EXPECT_TRUE(QFile::link(dir.filePath(target), dir.filePath(name)));
        return dir.filePath(name);
    };
    const FerrowTest::FifoRescue fifo({dir.filePath(u"fifo.json"_s)});
    ASSERT_TRUE(fifo.made());
    using Kind = StateFile::Contents::Kind;
    const struct {
        const char* what;
        QString path;
        Kind kind;
        QByteArray bytes;
    } rows[] = {
        {"missing", dir.filePath(u"none.json"_s), Kind::missing, {}},
        {"under the cap", make(u"small.json"_s, "[1,2]"), Kind::read, "[1,2]"},
        {"exactly at the cap", make(u"at.json"_s, QByteArray(64, 'a')), Kind::read, QByteArray(64, 'a')},
        {"one byte past it", make(u"past.json"_s, QByteArray(65, 'b')), Kind::tooBig, QByteArray(64, 'b')},
        {"far past it", make(u"far.json"_s, "{\"k\":1," + QByteArray(1 << 20, ' ')), Kind::tooBig,
         "{\"k\":1," + QByteArray(57, ' ')},
        {"a folder in its place",
         [&] {
             QDir().mkpath(dir.filePath(u"folder.json"_s));
             return dir.filePath(u"folder.json"_s);
         }(),
         Kind::unreadable,
         {}},
        // Nothing but a plain file is read, and nothing else is waited on.
        {"a FIFO in its place", dir.filePath(u"fifo.json"_s), Kind::unreadable, {}},
        {"a link to a FIFO", link(u"fifo.json"_s, u"to-fifo.json"_s), Kind::unreadable, {}},
        {"a link to a plain file", link(u"small.json"_s, u"to-small.json"_s), Kind::read, "[1,2]"},
        {"a device", u"/dev/zero"_s, Kind::unreadable, {}},
    };
    for (const auto& row : rows) {
        const StateFile::Contents read = StateFile::read(row.path, 64);
        EXPECT_EQ(read.kind, row.kind) << row.what;
        EXPECT_EQ(read.bytes, row.bytes) << row.what;
    }
    EXPECT_FALSE(fifo.rescued()) << "a read waited on the FIFO";
    EXPECT_EQ(StateFile::read(dir.filePath(u"far.json"_s)).kind, Kind::read) << "the standard cap is larger";
}
