/*
 * Checks what AppUpdateFolders keeps on disk: the tried and ready markers, the folders and their
 * permissions, the choice of where copies go, and the log with its echo in the journal. Each test
 * works in a temporary folder of its own, puts files there with write(), and looks at the outcome
 * through read() or the class's own readers. Paths and marker formats are spelled out as literals,
 * so a change of layout has to be made here as well.
 */
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Makes the parent folders first, since opening a file does not. The file is closed on return, so
// the bytes are on disk for the next reader. A failed assertion leaves only this function, and the
// calling test goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both read as empty, so tests that care about absence ask
// QFileInfo::exists() instead.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(AppUpdateFolders, ReadsTheMarkersOrNothing)
{
    QTemporaryDir dir;
    const AppUpdateFolders folders(dir.filePath(u"App Update"_s));
    EXPECT_FALSE(folders.tried());
    EXPECT_FALSE(folders.stagedVersion());
    // Reading makes nothing.
    EXPECT_FALSE(QFileInfo::exists(folders.home()));

    // White space around the version is dropped, but its text is kept as written: "1.4" does not
    // become "1.4.0". The last row would trim to a good version, so it is the length that makes it
    // read as nothing.
    const struct {
        QByteArray tried;
        std::optional<QString> reads;
    } triedRows[] = {
        {"1.4.0\n", u"1.4.0"_s},
        {"  1.4 \r\n", u"1.4"_s},
        {"x", std::nullopt},
        {"", std::nullopt},
        // A marker of a few bytes is never read whole when it has grown past any version's length.
        {"1.4.0" + QByteArray(70'000, ' '), std::nullopt}};
    for (const auto& row : triedRows) {
        write(folders.home() + u"/tried"_s, row.tried);
        const auto tried = folders.tried();
        EXPECT_EQ(tried ? std::optional(tried->text()) : std::nullopt, row.reads) << row.tried.constData();
    }
    folders.setTried(*AppVersion::from(u"2.0"_s));
    EXPECT_EQ(read(folders.home() + u"/tried"_s), "2.0");
    folders.clearTried();
    // The second call finds no marker and must pass quietly.
    folders.clearTried();
    EXPECT_FALSE(folders.tried());

    // The version has to be a string, so the number 1.5 is refused, and so is an empty digest.
    // "ab" is accepted, so reading does not check a digest's length. Spaces are legal inside JSON,
    // so the last row is refused for its size and not for its syntax.
    const struct {
        QByteArray ready;
        std::optional<QString> reads;
    } readyRows[] = {
        {R"({"version":"1.5","sha256":"ab","tree":"cd"})", u"1.5"_s},
        // A mark without the signed package's digest and the tree's proves nothing.
        {R"({"version":"1.5"})", std::nullopt},
        {R"({"version":"1.5","sha256":"ab"})", std::nullopt},
        {R"({"version":"1.5","sha256":"","tree":"cd"})", std::nullopt},
        {R"({"version":1.5,"sha256":"ab","tree":"cd"})", std::nullopt},
        {"not json", std::nullopt},
        {R"(["1.5"])", std::nullopt},
        {R"({"version":"1.5.x","sha256":"ab","tree":"cd"})", std::nullopt},
        {R"({"version":"1.5","sha256":"ab","tree":"cd")" + QByteArray(70'000, ' ') + "}", std::nullopt}};
    // No app lies in the stage during these rows, yet the good mark reads as 1.5: stagedVersion()
    // goes by the mark alone.
    for (const auto& row : readyRows) {
        write(folders.stage() + u"/ready.json"_s, row.ready);
        const auto staged = folders.stagedVersion();
        EXPECT_EQ(staged ? std::optional(staged->text()) : std::nullopt, row.reads) << row.ready.constData();
    }
    const AppUpdateFolders::Staged mark{*AppVersion::from(u"1.6.0"_s), QString(64, u'a'), QString(64, u'b')};
    ASSERT_TRUE(folders.markStaged(mark));
    // QJsonObject keeps its keys sorted, so the exact bytes can be compared whatever order the
    // fields were set in.
    EXPECT_EQ(read(folders.stage() + u"/ready.json"_s), "{\"sha256\":\"" + QByteArray(64, 'a') +
                                                            "\",\"tree\":\"" + QByteArray(64, 'b') +
                                                            "\",\"version\":\"1.6.0\"}");
    EXPECT_EQ(folders.staged(), mark);
    folders.cleanStage();
    EXPECT_FALSE(QFileInfo::exists(folders.stage()));
}

// In Qt's permission flags the last two hex digits stand for group and others, so masking with
// 0x0077 must leave nothing. Every folder made on the way is checked, since setting the mode on
// the deepest one alone would leave a and a/b at the mercy of the umask.
TEST(AppUpdateFolders, MakesEveryMissingFolderOwnerOnly)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath(u"a/b/c"_s);
    AppUpdateFolders::make(deep);
    for (const QString& path : {dir.filePath(u"a"_s), dir.filePath(u"a/b"_s), deep})
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFile::Permissions()) << path.toStdString();
    // A file in the way is left alone and nothing throws.
    write(dir.filePath(u"file"_s), "x");
    AppUpdateFolders::make(dir.filePath(u"file/below"_s));
    EXPECT_TRUE(QFileInfo(dir.filePath(u"file"_s)).isFile());
}

TEST(AppUpdateFolders, TheStandardLayoutKeepsCopiesBesideTheInstall)
{
    QTemporaryDir dir;
    // The folder opt has to exist for copies to go beside the install; the last case below uses a
    // parent that does not.
    QDir().mkpath(dir.filePath(u"opt/Ferrow"_s));
    const AppUpdateConfig config;
    const AppUpdateFolders beside =
        AppUpdateFolders::standard(dir.filePath(u"data"_s), dir.filePath(u"opt/Ferrow"_s), config);
    EXPECT_EQ(beside.home(), dir.filePath(u"data/Ferrow/App Update"_s));
    EXPECT_EQ(beside.stage(), dir.filePath(u"opt/.Ferrow-update/stage"_s));
    EXPECT_EQ(beside.stagedApp(config), dir.filePath(u"opt/.Ferrow-update/stage/Ferrow"_s));
    EXPECT_EQ(beside.work(), dir.filePath(u"opt/.Ferrow-update/work"_s));
    EXPECT_EQ(beside.logFile(), dir.filePath(u"data/Ferrow/App Update/update.log"_s));

    // A spool another user could have made, or may write into, is never used: the copies then stay in
    // the data folder, and the folder found is left as it was.
    QDir().mkpath(dir.filePath(u"opt/.Ferrow-update"_s));
    // The first mode opens the folder to everyone, the second only to others and the third only to
    // the group, so either kind of access is enough to rule the folder out.
    for (const QFile::Permissions open :
         {QFile::Permissions(0x7777), QFile::Permissions(0x7707), QFile::Permissions(0x7770)}) {
        QFile::setPermissions(dir.filePath(u"opt/.Ferrow-update"_s), open);
        const AppUpdateFolders shared =
            AppUpdateFolders::standard(dir.filePath(u"data"_s), dir.filePath(u"opt/Ferrow"_s), config);
        EXPECT_EQ(shared.stage(), dir.filePath(u"data/Ferrow/App Update/stage"_s)) << int(open);
        EXPECT_TRUE(AppUpdateFolders::folderProblem(dir.filePath(u"opt/.Ferrow-update"_s)));
    }
    // The same folder is accepted once it is owner-only again, so the choice is made afresh on
    // each call to standard().
    QFile::setPermissions(dir.filePath(u"opt/.Ferrow-update"_s), QFile::Permissions(0x7700));
    EXPECT_EQ(
        AppUpdateFolders::standard(dir.filePath(u"data"_s), dir.filePath(u"opt/Ferrow"_s), config).stage(),
        beside.stage());
    // A link in the spool's place is no folder of ours either.
    QDir(dir.filePath(u"opt/.Ferrow-update"_s)).removeRecursively();
    // link() fails where something already exists, so the real folder has to be removed first.
    QFile::link(dir.filePath(u"data"_s), dir.filePath(u"opt/.Ferrow-update"_s));
    EXPECT_EQ(
        AppUpdateFolders::standard(dir.filePath(u"data"_s), dir.filePath(u"opt/Ferrow"_s), config).stage(),
        dir.filePath(u"data/Ferrow/App Update/stage"_s));

    // Where nothing can be put beside the install, the copies stay in the data folder.
    const AppUpdateFolders away =
        AppUpdateFolders::standard(dir.filePath(u"data"_s), dir.filePath(u"missing/Ferrow"_s), config);
    EXPECT_EQ(away.stage(), dir.filePath(u"data/Ferrow/App Update/stage"_s));
}

TEST(AppUpdateFolders, EachNoteIsOneLineAndTheLogIsCutPastItsLimit)
{
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    const AppUpdateFolders folders(dir.filePath(u"App Update"_s));
    folders.log(u"version 1.4 is here and checked"_s);
    const QByteArray first = read(folders.logFile());
    // A line is a UTC time to the second, a number in brackets, the note and one newline.
    const QRegularExpression line(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\[\\d+\\] version 1.4 is here and checked\\n$"_s);
    EXPECT_TRUE(line.match(QString::fromUtf8(first)).hasMatch()) << first.constData();
    EXPECT_EQ(QFileInfo(folders.logFile()).permissions() & 0x0077, QFile::Permissions());
    const auto notes = journal.named(u"update.app_note"_s);
    ASSERT_EQ(notes.size(), 1);

    // Exactly at the limit the next note only appends; one byte more and the log keeps its last 32 KiB.
    const QByteArray note = AppUpdateFolders::logLine(u"n"_s);
    // The size is judged before the note is added. 65,536 bytes stay whole and grow by one note,
    // while 65,537 bytes shrink to the last 32,768 plus the note.
    for (const qint64 size : {65'536, 65'537}) {
        QByteArray before(size, 'a');
        for (qsizetype i = 0; i < before.size(); i += 100)
            before[i] = '\n';
        write(folders.logFile(), before);
        folders.log(u"n"_s);
        const QByteArray after = read(folders.logFile());
        // The cut goes by bytes and not by lines. What is kept starts at byte 32,769, while the
        // newlines sit at multiples of 100, so the first line kept is a partial one.
        const QByteArray kept = size > 65'536 ? before.right(32'768) : before;
        EXPECT_EQ(after.size(), kept.size() + note.size()) << size;
        EXPECT_TRUE(after.startsWith(kept)) << size;
        EXPECT_TRUE(after.endsWith("] n\n")) << size;
    }
}

// The quiet flag skips the file, and not even the home folder is made. In the second case a plain
// file stands where the folder should be, so the log cannot be written, and the file must survive.
TEST(AppUpdateFolders, AQuietNoteOrABlockedFolderStillReachesTheJournal)
{
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    const AppUpdateFolders quiet(dir.filePath(u"quiet"_s));
    quiet.log(u"quiet note"_s, true);
    EXPECT_FALSE(QFileInfo::exists(quiet.home()));

    write(dir.filePath(u"blocked"_s), "a file where the folder would be");
    const AppUpdateFolders blocked(dir.filePath(u"blocked"_s));
    blocked.log(u"blocked note"_s);
    EXPECT_TRUE(QFileInfo(dir.filePath(u"blocked"_s)).isFile());

    QStringList seen;
    // An event without fields becomes an empty string, because first() may not be called on an
    // empty list; the comparison below then fails instead of the program crashing.
    for (const JournalEvent& event : journal.named(u"update.app_note"_s))
        seen.append(event.fields.isEmpty()
                        ? QString()
                        : event.fields.first().key + u'=' + event.fields.first().value.text());
    EXPECT_EQ(seen, (QStringList{u"note=quiet note"_s, u"note=blocked note"_s}));
}
