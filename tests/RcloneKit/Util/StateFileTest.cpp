#include "RcloneKit/Util/StateFile.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"
#include "support/FifoRescue.h"
#include "support/OddFiles.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::asideBeside;
using FerrowTest::makeOdd;
using FerrowTest::Odd;
using FerrowTest::typeAt;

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

// What a killed save leaves beside a state file goes at the next launch, and nothing a user made: the
// program's own temporary names the program and its process, which no copy of the user's is called; a
// name of the older form ("<name>.XXXXXX", QSaveFile's, which QSettings still makes where the file
// system has no unnamed temporaries) goes only when it is no whole file of its kind and older than any
// save takes.
TEST(StateFile, RemovesWhatAKilledWriteLeftBesideAndNothingAUserMade)
{
    QTemporaryDir dir;
    const QString state = dir.filePath(u"quota.json"_s);
    ASSERT_EQ(StateFile::write(state, "{}"), std::nullopt);
    QProcess gone;
    gone.start(u"true"_s);
    ASSERT_TRUE(gone.waitForFinished());
    const QString dead = QString::number(gone.processId() ? gone.processId() : 999999);
    const QString alive = QString::number(::getppid());
    const QString other = dir.filePath(u"uploads.json"_s);
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QByteArray whole = "{\"day\":\"2026-12-19\"}";
    const QByteArray torn = "{\"day\":\"2026-1";
    const struct {
        const char* name;
        QString path;
        QByteArray bytes;
        bool aged;
        bool removed;
    } cases[] = {
        {"a save's temporary of a process gone", state + u".ferrow-"_s + dead + u"-0a1b2c3d"_s, torn, false,
         true},
        {"a whole one of a process gone", state + u".ferrow-"_s + dead + u"-0a1b2c3e"_s, whole, false, true},
        {"one of this process, not being written",
         state + u".ferrow-"_s + QString::number(::getpid()) + u"-0a1b2c3f"_s, torn, false, true},
        {"one of a process still alive", state + u".ferrow-"_s + alive + u"-0a1b2c3d"_s, torn, true, false},
        {"an old torn save of the older form", state + u".q7RtZ2"_s, torn, true, true},
        {"an old empty one", state + u".AbC123"_s, "", true, true},
        {"an old torn one of a second state file", other + u".x9Y8z7"_s, "[{\"id\":", true, true},
        {"a torn one younger than a save takes", state + u".Yo4ng1"_s, torn, false, false},
        {"the user's copy, .backup", state + u".backup"_s, whole, true, false},
        {"the user's copy, .before", state + u".before"_s, whole, true, false},
        {"the user's copy, .2025ok", state + u".2025ok"_s, whole, true, false},
        {"the user's copy of the second file", other + u".backup"_s, "[]", true, false},
        {"five characters", state + u".abcde"_s, torn, true, false},
        {"seven characters", state + u".abcdefg"_s, torn, true, false},
        {"not letters or digits", state + u".abc-12"_s, torn, true, false},
        {"a pid that is no number", state + u".ferrow-x1-0a1b2c3d"_s, torn, true, false},
        {"a set-aside file", dir.filePath(u"quota.unreadable-20261219-031500.json"_s), torn, true, false},
        {"another file's temporary", dir.filePath(u"notes.txt.AbC123"_s), torn, true, false},
        {"the name in other letters", dir.filePath(u"QUOTA.JSON.AbC123"_s), torn, true, false},
    };
    for (const auto& c : cases) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        file.write(c.bytes);
        if (c.aged) {
            ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime)) << c.name;
        }
    }
    // A folder of that shape is nobody's temporary file.
    ASSERT_TRUE(QDir().mkpath(state + u".Folder"_s));

    int removed = 0;
    for (const auto& c : cases)
        removed += c.removed ? 1 : 0;
    EXPECT_EQ(StateFile::removeLeftovers({state, other, QString()}), removed);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(state + u".Folder"_s).isDir());
    EXPECT_EQ(readAll(state), "{}");
}

// The sweep knows a whole file of each kind it judges: a picture up to its end, any JSON document.
TEST(StateFile, AnOldSaveOfTheOlderFormStaysWhenItIsAWholeFileOfItsKind)
{
    QTemporaryDir dir;
    const QString pictures = dir.filePath(u"cache/Ferrow/Pictures"_s);
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'p') +
                           QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const struct {
        QString name;
        QByteArray bytes;
        bool removed;
    } rows[] = {
        {u"index.json.Ab12Cd"_s, "{\"0a\":\"x\"}", false}, {u"index.json.Ab12Ce"_s, "[1, 2]", false},
        {u"index.json.Ab12Cf"_s, "{\"0a\":", true},        {u"0a0b0c0d.png.Pi3tur"_s, png, false},
        {u"0a0b0c0d.png.Pi3tus"_s, png.chopped(3), true},  {u"0a0b0c0d.png.Pi3tut"_s, "not a picture", true},
    };
    for (const auto& row : rows) {
        QFile file(QDir(pictures).filePath(row.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bytes);
        ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    StateFile::removeLeftovers(
        {QDir(pictures).filePath(u"index.json"_s), QDir(pictures).filePath(u"0a0b0c0d.png"_s)});
    for (const auto& row : rows)
        EXPECT_EQ(QFileInfo::exists(QDir(pictures).filePath(row.name)), !row.removed)
            << row.name.toStdString();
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

namespace {

// What a hostile or unlucky set-up puts where a state file belongs.
struct OddCase {
    Odd odd;
    const char* name;
    // What the notice calls it.
    QString kind;
};

const OddCase kOddCases[] = {
    {Odd::fifo, "a FIFO", u"fifo"_s},
    {Odd::folder, "a folder", u"folder"_s},
    {Odd::socket, "a socket", u"socket"_s},
    {Odd::linkToZero, "a link to /dev/zero", u"link"_s},
    {Odd::hugeSparse, "a huge sparse file", u"huge"_s},
};

// Every notice the routine gives while it lives.
class Notices {
public:
    Notices()
    {
        StateFile::listen([this](const StateFile::Notice& notice) {
            const std::lock_guard lock(m_mutex);
            m_notices.append(notice);
        });
    }
    ~Notices() { StateFile::listen({}); }
    QList<StateFile::Notice> take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_notices, {});
    }

private:
    std::mutex m_mutex;
    QList<StateFile::Notice> m_notices;
};

// A folder for each place, named as the real one ends.
QString placeFolder(const QTemporaryDir& dir, const StateFile::Entry& entry)
{
    switch (entry.place) {
    case StateFile::Place::data:
        return dir.filePath(u"share/Ferrow"_s);
    case StateFile::Place::settings:
        return dir.filePath(u"config/Ferrow"_s);
    case StateFile::Place::logs:
        return dir.filePath(u"state/Ferrow/logs"_s);
    case StateFile::Place::pictures:
        return dir.filePath(u"cache/Ferrow/Pictures"_s);
    case StateFile::Place::updates:
        return dir.filePath(u"App Update"_s);
    case StateFile::Place::stage:
        return dir.filePath(u"stage"_s);
    }
    return {};
}

// The entry's one path, a picture under a key of its own.
QString pathOf(const QTemporaryDir& dir, const StateFile::Entry& entry)
{
    if (QLatin1StringView(entry.name) == u"<key>.png") {
        const QString folder = placeFolder(dir, entry);
        QDir().mkpath(folder);
        QFile(QDir(folder).filePath(u"0123abcd.png"_s)).open(QIODevice::WriteOnly);
        const QStringList paths = StateFile::pathsOf(entry, folder);
        QFile::remove(QDir(folder).filePath(u"0123abcd.png"_s));
        return paths.value(0);
    }
    return StateFile::pathsOf(entry, placeFolder(dir, entry)).value(0);
}

} // namespace

// Every file of the table is read, written, appended to and removed through the one routine, which
// takes only a regular file of this user's, never waits on what stands there and never holds more
// than its cap: anything else in a guarded file's place is moved aside, kept whole under a dated
// name, with one notice that names the file as the table does, and the routine goes on as if nothing
// had been there.
TEST(StateFile, EveryFileOfTheTableIsARegularFileOfOursOrIsMovedAsideWithOneNotice)
{
    Notices notices;
    using Kind = StateFile::Contents::Kind;
    const struct {
        const char* name;
        std::function<bool(const QString&)> use;
    } routines[] = {
        {"a read",
         [](const QString& path) {
             const StateFile::Contents read = StateFile::read(path, 1024);
             return read.kind == Kind::missing || (read.kind == Kind::tooBig && read.bytes.size() == 1024);
         }},
        {"a write",
         [](const QString& path) {
             return !StateFile::write(path, "{}").has_value() && readAll(path) == "{}" &&
                    typeAt(path) == S_IFREG;
         }},
        {"an append",
         [](const QString& path) {
             const int fd = StateFile::openToAppend(path);
             if (fd >= 0)
                 ::close(fd);
             return fd >= 0 && typeAt(path) == S_IFREG;
         }},
        {"a removal", [](const QString& path) { return StateFile::remove(path) && typeAt(path) == 0; }},
    };
    int guarded = 0;
    for (const StateFile::Entry& entry : StateFile::table()) {
        if (!entry.guarded)
            continue;
        ++guarded;
        for (const OddCase& odd : kOddCases) {
            for (const auto& routine : routines) {
                const QTemporaryDir dir;
                const QString path = pathOf(dir, entry);
                const std::string what = std::string(entry.name) + ", " + odd.name + ", " + routine.name;
                ASSERT_FALSE(path.isEmpty()) << what;
                ASSERT_EQ(StateFile::entryOf(path), &entry) << what;
                // A reader left waiting on the FIFO is freed after a while, and the test fails.
                QDir().mkpath(QFileInfo(path).path());
                std::optional<FerrowTest::FifoRescue> rescue;
                if (odd.odd == Odd::fifo)
                    rescue.emplace(QStringList{path});
                ASSERT_TRUE(rescue ? rescue->made() : makeOdd(odd.odd, path)) << what;
                const mode_t type = typeAt(path);
                // A huge file where a big one may stand is still ours: it is read as far as the
                // cap, and replaced, appended to or removed like any other. A lock, the key or the
                // marker is never so big.
                const bool moves = odd.odd != Odd::hugeSparse || entry.most < (qint64(2) << 30);

                EXPECT_TRUE(routine.use(path)) << what;

                EXPECT_FALSE(rescue && rescue->rescued()) << what << ": it waited on the FIFO";
                const QList<StateFile::Notice> told = notices.take();
                const QStringList aside = asideBeside(path);
                if (moves) {
                    ASSERT_EQ(told.size(), 1) << what;
                    EXPECT_EQ(told.first().name, QString::fromLatin1(entry.name)) << what;
                    EXPECT_EQ(told.first().kind, odd.kind) << what;
                    EXPECT_EQ(told.first().done, StateFile::Notice::Done::movedAside) << what;
                    ASSERT_EQ(aside.size(), 1) << what;
                    EXPECT_EQ(typeAt(QDir(QFileInfo(path).path()).filePath(aside.first())), type)
                        << what << ": what stood there is kept as it was";
                } else {
                    EXPECT_TRUE(told.isEmpty()) << what;
                    EXPECT_TRUE(aside.isEmpty()) << what;
                }
            }
        }
    }
    EXPECT_GE(guarded, 20);
}

// The table knows every writer's leftovers, and only those: a temporary that names a process still
// alive (another Ferrow making the key) stays.
TEST(StateFile, TheTableSweepsWhatEveryKilledWriterLeft)
{
    QTemporaryDir dir;
    QProcess gone;
    gone.start(u"true"_s);
    ASSERT_TRUE(gone.waitForFinished());
    const QString dead = QString::number(gone.processId() ? gone.processId() : 999999);
    const QString alive = QString::number(::getppid());
    const QString data = dir.filePath(u"share/Ferrow"_s);
    const QString logs = dir.filePath(u"state/Ferrow/logs"_s);
    const QString pictures = dir.filePath(u"cache/Ferrow/Pictures"_s);
    const struct {
        QString path;
        bool removed;
    } rows[] = {
        {data + u"/journal-tags.key.new-"_s + dead + u"-0a1b2c3d"_s, true},
        {data + u"/journal-tags.key.new-"_s + QString::number(::getpid()) + u"-0a1b2c3d"_s, true},
        {data + u"/journal-tags.key.new-"_s + alive + u"-0a1b2c3d"_s, false},
        {data + u"/journal-tags.key.new-"_s + dead + u"-0a1b2c3"_s, false},
        {data + u"/journal-tags.key.Ab12Cd"_s, false},
        {data + u"/uploads.json.Ab12Cd"_s, true},
        {data + u"/Corner/picture.png.Zx98Cv"_s, true},
        {logs + u"/running.marker.tmp-0a1b2c3d"_s, true},
        {logs + u"/running.marker.tmp-0a1b2c3"_s, false},
        {logs + u"/upload-state.json.Qw12Er"_s, true},
        // A picture the index does not name yet.
        {pictures + u"/00ff00ff.png.Pi3tur"_s, true},
        {pictures + u"/index.json.In4dex"_s, true},
        {pictures + u"/notakey.png.Pi3tur"_s, false},
        {data + u"/status-links.json.ferrow-"_s + dead + u"-0a1b2c3d"_s, true},
        {logs + u"/upload-state.json.ferrow-"_s + alive + u"-0a1b2c3d"_s, false},
        {data + u"/ferrow.lock.ferrow-"_s + dead + u"-0a1b2c3d"_s, true},
    };
    // Each as a write cut short leaves it, long enough ago that no save is still writing it.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const auto& row : rows) {
        QDir().mkpath(QFileInfo(row.path).path());
        QFile file(row.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << row.path.toStdString();
        ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime))
            << row.path.toStdString();
    }
    QStringList files;
    for (const StateFile::Entry& entry : StateFile::table()) {
        const QString place = entry.place == StateFile::Place::data       ? data
                              : entry.place == StateFile::Place::logs     ? logs
                              : entry.place == StateFile::Place::pictures ? pictures
                                                                          : QString();
        if (!place.isEmpty())
            files.append(StateFile::pathsOf(entry, place));
    }
    EXPECT_EQ(StateFile::removeLeftovers(files), 10);
    for (const auto& row : rows)
        EXPECT_EQ(QFileInfo::exists(row.path), !row.removed) << row.path.toStdString();
}

namespace {

// A file of another user's: made and given away when the test runs as root, else one of root's.
QString foreignFile(const QTemporaryDir& dir)
{
    if (::geteuid() != 0)
        return u"/etc/passwd"_s;
    const QString path = dir.filePath(u"others/theirs.json"_s);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("{\"theirs\":true}");
    file.close();
    return ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0 ? path : QString();
}

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// A state file kept with the user's dotfiles and linked in (GNU stow, home-manager) is the user's own:
// it is read through the link and appended to where it leads, and a save replaces it whole beside
// itself (a temporary in its folder renamed over it), the link staying as the user made it.
TEST(StateFile, ALinkToAFileOfThisUsersIsReadAndWrittenWhereItLeads)
{
    Notices notices;
    for (const char* name : {"uploads.json", "ferrow.json", "ferrow.log", "<key>.png"}) {
        SCOPED_TRACE(name);
        const StateFile::Entry* entry = StateFile::entryNamed(QLatin1StringView(name));
        ASSERT_TRUE(entry);
        QTemporaryDir dir;
        const QString path = pathOf(dir, *entry);
        const QString dotfiles = dir.filePath(u"dotfiles/ferrow"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()) && QDir().mkpath(dotfiles));
        const QString target = QDir(dotfiles).filePath(QFileInfo(path).fileName());
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[1]");
        }
        const QString link = QDir(QFileInfo(path).path()).relativeFilePath(target);
        ASSERT_EQ(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);

        const StateFile::Contents read = StateFile::read(path, 1024);
        EXPECT_EQ(read.kind, StateFile::Contents::Kind::read);
        EXPECT_EQ(read.bytes, "[1]");

        const ino_t before = inodeOf(target);
        ASSERT_EQ(StateFile::write(path, "[1,2]"), std::nullopt);
        EXPECT_EQ(QFileInfo(path).symLinkTarget(), target) << "the link stays";
        EXPECT_EQ(readAll(target), "[1,2]");
        EXPECT_NE(inodeOf(target), before) << "replaced whole by a rename, not written into";
        EXPECT_EQ(QFile::permissions(target) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(path).fileName()})
            << "the temporary lay beside the file and is gone";

        const int fd = StateFile::openToAppend(path, entry);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
        EXPECT_EQ(typeAt(path), S_IFLNK);
        EXPECT_EQ(readAll(target), "[1,2]\n");

        EXPECT_TRUE(StateFile::remove(path));
        EXPECT_EQ(typeAt(path), 0);
        EXPECT_EQ(readAll(target), "[1,2]\n") << "a removal takes the link, never the user's file";
        EXPECT_TRUE(asideBeside(path).isEmpty());
    }
    EXPECT_TRUE(notices.take().isEmpty());
}

// A link to anything but a file of this user's within its bound is not followed: it is moved aside,
// kept as the link it was, with one notice, what it leads to is never touched, and the store reads as
// if no file were there and tells what it found.
TEST(StateFile, ALinkToAnythingElseIsMovedAsideAndWhatItLeadsToIsLeftAlone)
{
    Notices notices;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"share/Ferrow"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const FerrowTest::FifoRescue fifo({dir.filePath(u"pipe"_s)});
    ASSERT_TRUE(fifo.made());
    const QString foreign = foreignFile(dir);
    ASSERT_FALSE(foreign.isEmpty());
    const QString big = dir.filePath(u"big.key"_s);
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'k'));
    }
    const QString small = dir.filePath(u"small"_s);
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345 ferrow\n");
    }
    const struct {
        const char* what;
        const char* file;
        QString target;
        qint64 cap;
        QString kind;
        // Whether a save refuses it too: a save replaces a big file of ours whole, as any other.
        bool saveRefuses;
    } rows[] = {
        {"a link to nothing", "uploads.json", dir.filePath(u"dotfiles/gone.json"_s), 1024, u"link"_s, true},
        {"a link to a FIFO", "uploads.json", dir.filePath(u"pipe"_s), 1024, u"link"_s, true},
        {"a link to a device", "quota.json", u"/dev/null"_s, 1024, u"link"_s, true},
        {"a link to another user's file", "uploads.json", foreign, 1024, u"link"_s, true},
        {"a link to a file past the read's cap", "uploads.json", big, 1024, u"huge"_s, false},
        {"the key's link, even to a file of ours", "journal-tags.key", small, 1024, u"link"_s, true},
        {"a lock's link, even to a file of ours", "ferrow.lock", small, 1024, u"link"_s, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = QDir(folder).filePath(QString::fromLatin1(row.file));
        // What the link leads to, looked at without opening a FIFO or a device.
        const auto looks = [&] {
            return typeAt(row.target) == S_IFREG ? readAll(row.target)
                                                 : QByteArray::number(uint(typeAt(row.target)));
        };
        const QByteArray before = looks();
        ASSERT_EQ(::symlink(QFile::encodeName(row.target).constData(), QFile::encodeName(path).constData()),
                  0);

        const StateFile::Contents read = StateFile::read(path, row.cap);
        EXPECT_EQ(read.kind, StateFile::Contents::Kind::missing);
        EXPECT_TRUE(read.bytes.isEmpty());
        ASSERT_TRUE(read.aside.has_value());
        EXPECT_EQ(typeAt(*read.aside), S_IFLNK);
        EXPECT_EQ(QFileInfo(*read.aside).symLinkTarget(), row.target);
        EXPECT_EQ(StateFile::foundAt(path), row.kind);
        const QList<StateFile::Notice> told = notices.take();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told.first().name, QString::fromLatin1(row.file));
        EXPECT_EQ(told.first().kind, row.kind);
        EXPECT_EQ(told.first().done, StateFile::Notice::Done::movedAside);

        // A save in its place makes a file of ours, and what the link led to stays as it was.
        if (row.saveRefuses) {
            ASSERT_EQ(
                ::symlink(QFile::encodeName(row.target).constData(), QFile::encodeName(path).constData()), 0);
            EXPECT_EQ(StateFile::write(path, "{}"), std::nullopt);
            EXPECT_EQ(typeAt(path), S_IFREG);
            EXPECT_EQ(readAll(path), "{}");
            EXPECT_EQ(notices.take().size(), 1);
        }
        EXPECT_EQ(looks(), before);
        EXPECT_FALSE(fifo.rescued()) << "nothing waited on the FIFO";
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
}

// Every save names its temporary after the program and the process writing it, a name no user gives
// a copy, so that the launch's sweep can tell it from anything a user made; the self-update's records
// are saved so too.
TEST(StateFile, ASaveNamesItsTemporaryAfterTheProgramAndItsProcess)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"share/Ferrow"_s);
    const QString updates = dir.filePath(u"share/Ferrow/App Update"_s);
    ASSERT_TRUE(QDir().mkpath(updates));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const QString& folder : {data, updates})
        ASSERT_GE(
            ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_FROM), 0);

    ASSERT_EQ(StateFile::write(data + u"/uploads.json"_s, "[]"), std::nullopt);
    ASSERT_EQ(StateFile::write(data + u"/uploads.json"_s, "[1]"), std::nullopt);
    RcloneKit::AppUpdateFolders(updates).setTried(*RcloneKit::AppVersion::from(u"2.0"_s));

    QStringList made;
    QStringList moved;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const QString name = QFile::decodeName(event->name);
            if ((event->mask & IN_CREATE) && !(event->mask & IN_ISDIR))
                made.append(name);
            if (event->mask & IN_MOVED_FROM)
                moved.append(name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    const QRegularExpression form(u"^(uploads\\.json|tried)\\.ferrow-%1-[0-9a-f]{8}$"_s.arg(::getpid()));
    ASSERT_EQ(made.size(), 3) << made.join(u", "_s).toStdString();
    for (const QString& name : std::as_const(made))
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(moved, made) << "each renamed into place";
    EXPECT_NE(made.at(0), made.at(1)) << "two saves never share a temporary";
}
