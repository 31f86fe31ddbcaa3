// The guarded move of a proven folder to the Trash: the places never moved, on the path as written and
// as its links resolve, and the model's attempt: a fresh scan first, a mover that may fail, and the
// sentences of every refusal.

#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Compare/CompareTestHost.h"
#include "Ferrow/Compare/TrashGuard.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <fcntl.h>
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
    // ".." into /usr, spelled from a real folder however deep the temporary folder lies.
    const qsizetype depth = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts).size();
    EXPECT_TRUE(TrashGuard::isTooBigToMove(folder + u"/.."_s.repeated(depth) + u"/usr"_s, u"/home/nobody"_s,
                                           noMounts));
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

    std::unique_ptr<CompareModel> model(Kind kind = Kind::safe, const QString& home = u"/home/nobody"_s,
                                        QString at = QString())
    {
        CompareModel::TrashTools tools;
        tools.home = home;
        tools.isMountPoint = noMounts;
        tools.moveToTrash = [this](QString where, FolderPin pin) -> QCoro::Task<std::optional<QString>> {
            if (outerMover)
                co_return co_await outerMover(where, pin);
            moved.append(where);
            if (failures > 0) {
                --failures;
                co_return u"The disk said no."_s;
            }
            co_return std::nullopt;
        };
        if (at.isEmpty())
            at = folder();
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
    // When set, the move goes through it instead of being recorded.
    CompareModel::Mover outerMover;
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
    // The greyed result no longer claims what it found.
    EXPECT_EQ(CompareSheet::heading(*m),
              (CompareSheet::Heading{u"The folder changed"_s, u"arrow.clockwise"_s, std::nullopt}));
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

// A copy of a folder with the same names, sizes and times, which a fresh scan cannot tell apart.
void copyLookAlike(const QString& from, const QString& to)
{
    for (const LocalFile& file : LocalScan::of(from).files) {
        QDir().mkpath(QFileInfo(to + u'/' + file.name).path());
        ASSERT_TRUE(QFile::copy(from + u'/' + file.name, to + u'/' + file.name));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(from + u'/' + file.name).constData(), &st), 0);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to + u'/' + file.name).constData(), times, 0), 0);
    }
}

// The compared folder is pinned by its device and inode. A parent on its path swapped for a link to a
// look-alike moves nothing: neither the look-alike nor the compared folder, whether the swap came
// before the model looked again or between that look and the move itself.
TEST_F(GuardedMove, APathThatNowLeadsToALookAlikeMovesNothing)
{
    const QString parent = m_dir.filePath(u"Jobs"_s);
    const QString compared = parent + u"/Shoot"_s;
    write(compared + u"/a.txt"_s, "alpha");
    write(compared + u"/b/c.txt"_s, "charlie");
    const QString lookAlike = m_dir.filePath(u"Other/Shoot"_s);
    copyLookAlike(compared, lookAlike);
    ASSERT_TRUE(LocalScan::of(lookAlike).files == LocalScan::of(compared).files);
    const auto swap = [&] {
        ASSERT_TRUE(QFile::rename(parent, m_dir.filePath(u"Jobs-kept"_s)));
        ASSERT_EQ(::symlink(QFile::encodeName(m_dir.filePath(u"Other"_s)).constData(),
                            QFile::encodeName(parent).constData()),
                  0);
    };
    const auto unswap = [&] {
        ASSERT_TRUE(QFile::remove(parent));
        ASSERT_TRUE(QFile::rename(m_dir.filePath(u"Jobs-kept"_s), parent));
    };
    const QString another =
        u"The path now leads to another folder than the one that was compared. Compare again before moving it."_s;

    // Swapped before the model looks again.
    auto m = model(Kind::safe, u"/home/nobody"_s, compared);
    ASSERT_TRUE(m->canTrash());
    swap();
    ASSERT_TRUE(attempt(*m));
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(m->trashProblem(), another);
    EXPECT_TRUE(m->stageAs<CompareModel::Done>());
    unswap();

    // Swapped after the model's look, just before the system's own move.
    const CompareModel::Mover standard = CompareModel::TrashTools::standard().moveToTrash;
    outerMover = [&](QString where, FolderPin pin) -> QCoro::Task<std::optional<QString>> {
        swap();
        co_return co_await standard(where, pin);
    };
    auto late = model(Kind::safe, u"/home/nobody"_s, compared);
    ASSERT_TRUE(late->canTrash());
    ASSERT_TRUE(attempt(*late));
    EXPECT_EQ(late->trashProblem(), u"The folder could not be moved to the Trash. "_s + another);
    EXPECT_TRUE(QFileInfo(lookAlike + u"/a.txt"_s).isFile());
    EXPECT_TRUE(QFileInfo(m_dir.filePath(u"Jobs-kept/Shoot/a.txt"_s)).isFile());
}

// The local panel shows what is on the disk: once the compare sheet has moved a folder to this
// home's real Trash, the panel that listed it lists it no more, and a panel open inside it goes to
// the folder that held it.
TEST_F(GuardedMove, ThePanelStopsListingAFolderTheSheetMovedToTheTrash)
{
    RcloneKit::ManualClock clock;
    HelpTipCenter tips{clock};
    ViewEnv env;
    env.clock = &clock;
    env.tips = &tips;
    env.reduceMotion = true;
    FerrowTest::BrowserTestHost browserHost;
    BrowserModel remote{browserHost, BrowserModel::Side::remote};
    BrowserModel local{browserHost, BrowserModel::Side::local};
    BrowserModel::link(remote, local);
    const auto names = [&local] {
        QStringList out;
        for (const RemoteEntry& entry : local.rows())
            out.append(entry.name());
        return out;
    };
    const auto shows = [&](const QString& folder) {
        return spinUntil([&] {
            return local.location() && local.location()->path == folder &&
                   local.phase().kind == BrowserModel::Phase::Kind::loaded && !local.refreshing();
        });
    };
    const auto moveThroughTheSheet = [&](const QString& folder) {
        CompareModel::TrashTools tools = CompareModel::TrashTools::standard();
        tools.isMountPoint = noMounts;
        auto model = std::make_unique<CompareModel>(
            host, CompareDraft{QUuid::createUuid(), folder, u"cloud:S"_s},
            CompareModel::Done{resultOf(Kind::safe, folder)}, std::nullopt, tools);
        std::unique_ptr<QWidget> frame(CompareSheet::make(env, remote, std::move(model), nullptr));
        CompareModel& m = frame->findChild<CompareSheet*>()->model();
        EXPECT_TRUE(attempt(m));
        EXPECT_TRUE(m.stageAs<CompareModel::Trashed>()) << m.trashProblem().value_or(QString()).toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder));
    };

    write(m_dir.filePath(u"Other/d.txt"_s), "delta");
    local.go(LocalFolder::place(m_dir.path()));
    ASSERT_TRUE(shows(m_dir.path()));
    ASSERT_EQ(names(), (QStringList{u"Other"_s, u"Shoot"_s}));
    moveThroughTheSheet(folder());
    EXPECT_TRUE(QFileInfo(privateHome().trash() + u"/files/Shoot/b/c.txt"_s).isFile());
    ASSERT_TRUE(spinUntil([&] { return names() == QStringList{u"Other"_s}; }))
        << names().join(u", ").toStdString();

    write(m_dir.filePath(u"Other/Deep/e.txt"_s), "echo");
    local.go(LocalFolder::place(m_dir.filePath(u"Other/Deep"_s)));
    ASSERT_TRUE(shows(m_dir.filePath(u"Other/Deep"_s)));
    moveThroughTheSheet(m_dir.filePath(u"Other"_s));
    ASSERT_TRUE(shows(m_dir.path()));
    EXPECT_TRUE(names().isEmpty()) << names().join(u", ").toStdString();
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

    // Every file matched itself: the remote folder is this folder, seen another way.
    const struct {
        SelfCheck self;
        QString why;
    } selves[] = {
        {{SelfCheck::Kind::same, {}}, u"Cannot confirm: the remote folder is this folder."_s},
        {{SelfCheck::Kind::inside, {}}, u"Cannot confirm: the remote folder is inside this folder."_s},
        {{SelfCheck::Kind::holds, {}}, u"Cannot confirm: the remote folder holds this folder."_s},
        {{SelfCheck::Kind::untold, u"rclone said: no"_s},
         u"Cannot confirm that the remote folder is not this folder."_s},
    };
    for (const auto& row : selves) {
        SCOPED_TRACE(row.why.toStdString());
        const CompareResult proven = resultOf(Kind::safe, folder());
        const CompareResult itself(proven.local(), proven.remote(), proven.scan(), proven.checks(),
                                   proven.hash(), 0, {}, false, row.self);
        EXPECT_EQ(itself.verdict().kind, Kind::notProven);
        CompareModel m(host, CompareDraft{QUuid::createUuid(), folder(), u"cloud:Shoot"_s},
                       CompareModel::Done{itself});
        EXPECT_FALSE(m.canTrash());
        EXPECT_EQ(m.whyNotTrash(), row.why);
    }
}

} // namespace
