// The freedesktop Trash through GIO, on real files: what lands in files/ and info/, the old place
// recorded percent-encoded, free names for a second item of one name, an item renamed rather than
// copied, and refusals that leave the item where it was.

#include "Ferrow/Services/Trash.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;

namespace {

// GLib reads HOME and XDG_DATA_HOME once per process, so both point into a throw-away folder before
// anything can ask: the items made below lie on the home folder's disk, and go to this home trash.
struct PrivateHome {
    QTemporaryDir dir;
    PrivateHome()
    {
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        setenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))).constData(), 1);
        setenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), 1);
    }
    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString trash() const { return dir.filePath(QStringLiteral("data/Trash")); }
};
const PrivateHome& privateHome()
{
    static PrivateHome home;
    return home;
}
const PrivateHome& earlyHome = privateHome();

// One item of the trash as a file manager reads it: the .trashinfo's decoded Path and the name the
// item carries in files/.
struct Trashed {
    QString name;
    QString rawPath;
    QString path;
    QString date;
};

QList<Trashed> trashed()
{
    QList<Trashed> out;
    const QDir info(privateHome().trash() + QStringLiteral("/info"));
    for (const QString& file : info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files, QDir::Name)) {
        QFile f(info.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (lines.value(0) != QStringLiteral("[Trash Info]"))
            continue;
        Trashed item;
        item.name = file.chopped(QStringLiteral(".trashinfo").size());
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("Path=")))
                item.rawPath = line.mid(5);
            else if (line.startsWith(QStringLiteral("DeletionDate=")))
                item.date = line.mid(13);
        }
        item.path = QUrl::fromPercentEncoding(item.rawPath.toUtf8());
        out.append(item);
    }
    return out;
}

QString write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(privateHome().trash()).removeRecursively();
        QFile::remove(privateHome().trash());
        ASSERT_TRUE(work.isValid());
    }
    void TearDown() override
    {
        QDir(privateHome().trash()).removeRecursively();
        QFile::remove(privateHome().trash());
    }
    QString at(const QString& name) const { return work.filePath(name); }

    QTemporaryDir work{privateHome().home() + QStringLiteral("/work-XXXXXX")};
};

} // namespace

TEST_F(TrashTest, AnItemLiesInFilesBesideAnInfoFileThatNamesItsOldPlacePercentEncoded)
{
    const QString item = write(at(QStringLiteral("a b%c #ü.txt")), "content");

    Trash::move(item);

    EXPECT_FALSE(QFileInfo::exists(item));
    const QList<Trashed> items = trashed();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].name, QStringLiteral("a b%c #ü.txt"));
    EXPECT_EQ(items[0].rawPath,
              QFileInfo(work.path()).absoluteFilePath() + QStringLiteral("/a%20b%25c%20%23%C3%BC.txt"));
    EXPECT_EQ(items[0].path, item);
    EXPECT_TRUE(QDateTime::fromString(items[0].date, Qt::ISODate).isValid()) << items[0].date.toStdString();
    EXPECT_EQ(read(privateHome().trash() + QStringLiteral("/files/") + items[0].name), "content");
}

TEST_F(TrashTest, ASecondItemOfOneNameGetsAFreeNameAndBothOldPlacesAreKept)
{
    const QString first = write(at(QStringLiteral("one/report.txt")), "first");
    const QString second = write(at(QStringLiteral("two/report.txt")), "second");

    Trash::move(first);
    Trash::move(second);

    const QList<Trashed> items = trashed();
    ASSERT_EQ(items.size(), 2);
    EXPECT_NE(items[0].name, items[1].name);
    QHash<QString, QByteArray> byOldPlace;
    for (const Trashed& item : items)
        byOldPlace.insert(item.path, read(privateHome().trash() + QStringLiteral("/files/") + item.name));
    EXPECT_EQ(byOldPlace.value(first), "first");
    EXPECT_EQ(byOldPlace.value(second), "second");
}

TEST_F(TrashTest, AFolderIsRenamedIntoTheTrashWholeAndALinkGoesWithoutItsTarget)
{
    write(at(QStringLiteral("folder/inner/deep.txt")), "deep");
    const QString folder = at(QStringLiteral("folder"));
    const ino_t inode = inodeOf(folder);
    const QString target = write(at(QStringLiteral("target.txt")), "target");
    const QString link = at(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));

    Trash::move(folder);
    Trash::move(link);

    EXPECT_FALSE(QFileInfo::exists(folder));
    // The same inode: renamed, never copied and deleted.
    EXPECT_EQ(inodeOf(privateHome().trash() + QStringLiteral("/files/folder")), inode);
    EXPECT_EQ(read(privateHome().trash() + QStringLiteral("/files/folder/inner/deep.txt")), "deep");
    EXPECT_TRUE(QFileInfo(privateHome().trash() + QStringLiteral("/files/link.txt")).isSymLink());
    EXPECT_EQ(read(target), "target");
}

TEST_F(TrashTest, RefusalsLeaveTheItemWhereItWasAndSayWhy)
{
    // A file where the home trash would be: no trash can be made on this disk.
    write(privateHome().trash(), "not a folder");
    const QString item = write(at(QStringLiteral("stays.txt")), "stays");
    const ino_t inode = inodeOf(item);

    try {
        Trash::move(item);
        FAIL() << "moved without a trash";
    } catch (const TrashError& e) {
        EXPECT_EQ(e.kind(), TrashError::Case::noTrash);
        EXPECT_EQ(e.word(), QStringLiteral("no_trash"));
        EXPECT_EQ(e.errorDescription(),
                  QStringLiteral("Its disk has no Trash that Ferrow can use, so it stays where it is."));
    }
    EXPECT_EQ(read(item), "stays");
    EXPECT_EQ(inodeOf(item), inode);
    EXPECT_EQ(read(privateHome().trash()), "not a folder");

    QFile::remove(privateHome().trash());
    try {
        Trash::move(at(QStringLiteral("never there.txt")));
        FAIL() << "moved nothing";
    } catch (const TrashError& e) {
        EXPECT_EQ(e.kind(), TrashError::Case::gone);
    }
    EXPECT_TRUE(trashed().isEmpty());
}

TEST_F(TrashTest, TheMoveOffTheMainThreadCarriesItsRefusalBack)
{
    const QString item = write(at(QStringLiteral("later.txt")), "later");
    FerrowTest::runTask(Trash::moveOffMain(item));
    EXPECT_FALSE(QFileInfo::exists(item));
    ASSERT_EQ(trashed().size(), 1);

    EXPECT_THROW(FerrowTest::runTask(Trash::moveOffMain(item)), TrashError);
}

// The Trash keeps "<name>.trashinfo" beside each item, written through "<name>.trashinfo.XXXXXX": a
// long name cannot go there with a note a file manager can read back, so it stays where it was, with a
// sentence of its own. Bytes count, not letters; GIO itself took 239 to 245 bytes and wrote an empty
// note.
TEST_F(TrashTest, ANameTooLongForTheTrashNoteStaysAndSaysSo)
{
    const QString e3 = QString::fromUtf8("\xE2\x82\xAC"); // three bytes in UTF-8
    const struct {
        const char* name;
        QString file;
        bool moves;
    } rows[] = {
        {"234 bytes", QString(234, u'a'), true},
        {"234 bytes in 78 letters", e3.repeated(78), true},
        {"235 bytes", QString(235, u'b'), false},
        {"240 bytes, which GIO took with an empty note", QString(240, u'c'), false},
        {"255 bytes", QString(255, u'd'), false},
        {"240 bytes in 80 letters", e3.repeated(80), false},
        {"a folder of 250 bytes", QString(250, u'e') + QStringLiteral("/inner.txt"), false},
    };
    QStringList moved;
    for (const auto& row : rows) {
        const QString item = write(at(row.file), "x");
        const QString top = at(row.file.section(u'/', 0, 0));
        try {
            Trash::move(top);
            EXPECT_TRUE(row.moves) << row.name;
            moved.append(top);
        } catch (const TrashError& e) {
            EXPECT_FALSE(row.moves) << row.name;
            EXPECT_EQ(e.kind(), TrashError::Case::nameTooLong) << row.name;
            EXPECT_EQ(e.word(), QStringLiteral("name_too_long"));
            EXPECT_EQ(e.errorDescription(),
                      QStringLiteral("Its name is too long for the Trash, so it stays where it is."));
        }
        EXPECT_EQ(QFileInfo::exists(item), !row.moves) << row.name;
    }
    // What went has a note that names its old place.
    QStringList noted;
    for (const Trashed& item : trashed())
        noted.append(item.path);
    noted.sort();
    moved.sort();
    EXPECT_EQ(noted, moved);

    // A second item of the longest name still gets a note of its own.
    const QString again = write(at(QStringLiteral("again/") + QString(234, u'a')), "y");
    Trash::move(again);
    EXPECT_EQ(trashed().size(), moved.size() + 1);
}
