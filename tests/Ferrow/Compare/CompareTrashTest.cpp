// The guarded move of a proven folder to the Trash: the places never moved, on the path as written and
// as its links resolve, and the model's attempt: a fresh scan first, a mover that may fail, and the
// sentences of every refusal.

#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareTestHost.h"
#include "Ferrow/Compare/TrashGuard.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::spinUntil;
using Kind = CompareVerdict::Kind;

namespace {

// GLib reads HOME and XDG_DATA_HOME once per process, so both point into a throw-away folder before
// anything can ask: the folders made below lie on the home folder's disk and go to this home trash.
struct PrivateHome {
    QTemporaryDir dir;
    PrivateHome()
    {
        QDir(dir.path()).mkpath(u"home"_s);
        QDir(dir.path()).mkpath(u"data"_s);
        setenv("HOME", QFile::encodeName(dir.filePath(u"home"_s)).constData(), 1);
        setenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)).constData(), 1);
    }
    QString trash() const { return dir.filePath(u"data/Trash"_s); }
};
const PrivateHome& privateHome()
{
    static PrivateHome home;
    return home;
}
const PrivateHome& earlyHome = privateHome();

const auto noMounts = [](const QString&) { return false; };

TEST(TrashGuard, PlacesNeverMovedOnBothSpellings)
{
    const QString home = u"/srv/people/me"_s;
    const struct {
        QString path;
        bool refused;
    } rows[] = {
        {u"/"_s, true},
        {u"/home"_s, true},
        {u"/home/u"_s, true},
        {home, true},
        {u"/srv/people"_s, true}, // holds the home folder
        {u"/usr/x"_s, true},
        {u"/etc"_s, true},
        {u"/opt/a/b"_s, true},
        {u"/var/tmp/x"_s, true},
        {u"/media/u"_s, true},
        {u"/media/u/disk"_s, true},
        {u"/mnt/x"_s, true},
        {u"/run/media"_s, true},
        {u"/run/media/u"_s, true},
        {u"/run/media/u/disk"_s, true},
        {u"/run/user/1000/x"_s, true},
        {u"/tmp"_s, true},
        {u"/run/media/u/disk/Shoot"_s, false},
        {u"/media/u/disk/Shoot"_s, false},
        {u"/mnt/x/y"_s, false},
        {u"/home/u/Movies/Shoot"_s, false},
        {u"/tmp/renders/Shoot"_s, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(TrashGuard::refusesPlace(r.path, home), r.refused);
        // The same place through a detour and a trailing slash.
        const QString detour = u"/tmp/../"_s + r.path.mid(1) + (r.path == u"/"_s ? QString() : u"/"_s);
        EXPECT_EQ(TrashGuard::isTooBigToMove(detour, home, noMounts), r.refused) << detour.toStdString();
        EXPECT_EQ(TrashGuard::isTooBigToMove(r.path, home, noMounts), r.refused);
    }
}

TEST(TrashGuard, LinksAndMountsAreSeenThrough)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Shoot"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(TrashGuard::isTooBigToMove(folder, u"/home/nobody"_s, noMounts));
    // ".." into /usr, spelled from a real folder.
    EXPECT_TRUE(TrashGuard::isTooBigToMove(folder + u"/../../../usr"_s, u"/home/nobody"_s, noMounts));
    // A link whose own path looks harmless but that resolves to /usr/share.
    const QString link = dir.filePath(u"Shared"_s);
    ASSERT_EQ(::symlink("/usr/share", QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(TrashGuard::refusesPlace(link, u"/home/nobody"_s));
    EXPECT_TRUE(TrashGuard::isTooBigToMove(link, u"/home/nobody"_s, noMounts));
    // A linked parent leading into the home folder.
    const QString home = dir.filePath(u"me"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    const QString toHome = dir.filePath(u"alias"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(), QFile::encodeName(toHome).constData()), 0);
    EXPECT_TRUE(TrashGuard::isTooBigToMove(toHome, home, noMounts));
    // A mount point, as the lookup says.
    const auto mountedAtShoot = [folder](const QString& p) { return p == folder; };
    EXPECT_TRUE(TrashGuard::isTooBigToMove(folder, u"/home/nobody"_s, mountedAtShoot));
    // The system's own lookup: the root is mounted, a plain folder is not.
    EXPECT_TRUE(TrashGuard::isMountPoint(u"/"_s));
    EXPECT_FALSE(TrashGuard::isMountPoint(folder));
}

void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// A folder of two files, proven (or judged as `kind`) against a made-up answer.
class GuardedMove : public ::testing::Test {
protected:
    GuardedMove()
    {
        write(folder() + u"/a.txt"_s, "alpha");
        write(folder() + u"/b/c.txt"_s, "charlie");
    }

    QString folder() const { return m_dir.filePath(u"Shoot"_s); }

    CompareResult resultOf(Kind kind, const QString& path)
    {
        const LocalScan scan = LocalScan::of(path);
        QHash<QString, FileCheck> checks;
        for (const LocalFile& f : scan.files)
            checks.insert(f.name, kind == Kind::notSafe ? FileCheck::missing : FileCheck::match);
        const std::optional<QString> hash = kind == Kind::notProven ? std::nullopt : std::optional(u"md5"_s);
        return CompareResult(path, u"cloud:Shoot"_s, kind == Kind::nothing ? LocalScan() : scan,
                             kind == Kind::nothing ? QHash<QString, FileCheck>() : checks, hash, 0, {},
                             false);
    }

    std::unique_ptr<CompareModel> model(Kind kind = Kind::safe, const QString& home = u"/home/nobody"_s)
    {
        CompareModel::TrashTools tools;
        tools.home = home;
        tools.isMountPoint = noMounts;
        tools.moveToTrash = [this](QString where) -> QCoro::Task<std::optional<QString>> {
            moved.append(where);
            if (failures > 0) {
                --failures;
                co_return u"The disk said no."_s;
            }
            co_return std::nullopt;
        };
        const QString at = folder();
        return std::make_unique<CompareModel>(host, CompareDraft{QUuid::createUuid(), at, u"cloud:Shoot"_s},
                                              CompareModel::Done{resultOf(kind, at)}, std::nullopt, tools);
    }

    bool attempt(CompareModel& m)
    {
        m.setAsking(true);
        m.trash();
        return spinUntil([&] { return !m.trashing() && host.owner.running() == 0; });
    }

    QTemporaryDir m_dir;
    FerrowTest::CompareTestHost host;
    QStringList moved;
    int failures = 0;
};

TEST_F(GuardedMove, AProvenUnchangedFolderGoes)
{
    auto m = model();
    EXPECT_TRUE(m->canTrash());
    m->trash(); // not asked yet
    EXPECT_FALSE(m->trashing());
    ASSERT_TRUE(attempt(*m));
    EXPECT_EQ(moved, QStringList{folder()});
    EXPECT_TRUE(m->stageAs<CompareModel::Trashed>());
    EXPECT_FALSE(m->asking());
}

TEST_F(GuardedMove, AFileTouchedAfterTheCompareMakesItStaleAndNothingMoves)
{
    auto m = model();
    write(folder() + u"/b/c.txt"_s, "charlie, again");
    ASSERT_TRUE(attempt(*m));
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_TRUE(m->stale());
    EXPECT_FALSE(m->asking());
    EXPECT_EQ(
        m->trashProblem(),
        u"The folder on this computer changed after it was compared. Compare again before moving it."_s);
    EXPECT_FALSE(m->canTrash());
    EXPECT_EQ(m->whyNotTrash(), u"The folder changed after it was compared. Compare again first."_s);
    m->again();
    EXPECT_FALSE(m->stale());
    EXPECT_EQ(m->trashProblem(), std::nullopt);
}

TEST_F(GuardedMove, AFailedMoveCanBeConfirmedAgain)
{
    failures = 1;
    auto m = model();
    ASSERT_TRUE(attempt(*m));
    EXPECT_EQ(m->trashProblem(), u"The folder could not be moved to the Trash. The disk said no."_s);
    EXPECT_TRUE(m->stageAs<CompareModel::Done>());
    EXPECT_TRUE(m->canTrash());
    ASSERT_TRUE(attempt(*m));
    EXPECT_EQ(moved, (QStringList{folder(), folder()}));
    EXPECT_TRUE(m->stageAs<CompareModel::Trashed>());
}

TEST_F(GuardedMove, TheStandardMoverPutsTheFolderItselfInTheFreedesktopTrash)
{
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &before), 0);
    CompareModel m(host, CompareDraft{QUuid::createUuid(), folder(), u"cloud:Shoot"_s},
                   CompareModel::Done{resultOf(Kind::safe, folder())});
    ASSERT_TRUE(m.canTrash()) << m.whyNotTrash().toStdString();
    ASSERT_TRUE(attempt(m));
    ASSERT_TRUE(m.stageAs<CompareModel::Trashed>()) << m.trashProblem().value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder()));

    const QDir info(privateHome().trash() + u"/info"_s);
    const QStringList records = info.entryList({u"*.trashinfo"_s}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const QString name = records.first().chopped(10);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(privateHome().trash() + u"/files/"_s + name).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // renamed, not copied
    QFile record(info.filePath(records.first()));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QString path;
    for (const QString& line : QString::fromUtf8(record.readAll()).split(u'\n'))
        if (line.startsWith(u"Path="_s))
            path = QUrl::fromPercentEncoding(line.mid(5).toUtf8());
    EXPECT_EQ(path, folder());
}

TEST_F(GuardedMove, WhyNotTrash)
{
    const QString onlyProven = u"Only a folder that is proven to be on the remote can be moved from here."_s;
    for (const Kind kind : {Kind::notSafe, Kind::notProven, Kind::nothing}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto m = model(kind);
        EXPECT_EQ(m->stageAs<CompareModel::Done>()->result.verdict().kind, kind);
        EXPECT_FALSE(m->canTrash());
        EXPECT_EQ(m->whyNotTrash(), onlyProven);
        ASSERT_TRUE(attempt(*m));
        EXPECT_TRUE(moved.isEmpty());
    }
    // The home folder, even proven.
    auto home = model(Kind::safe, folder());
    EXPECT_FALSE(home->canTrash());
    EXPECT_EQ(home->whyNotTrash(), u"A whole disk or your home folder is never moved from here."_s);

    auto setup = std::make_unique<CompareModel>(host, CompareDraft{QUuid::createUuid(), folder(), u"c:S"_s});
    EXPECT_EQ(setup->whyNotTrash(), onlyProven);
}

} // namespace
