// Folders unfolded in place: real folders of this computer on the local panel and on a local remote
// through real rclone, folding with the selection, a fresh listing keeping what is still there, the
// every-level budget, and a failed child listing.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Browser/LocalFolder.h"

#include "support/DiskTurnHold.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// root/A/{Sub/s.txt, a1.txt}, root/B/b.txt, root/c.txt
void makeTree(const QString& root)
{
    touch(root + "/A/a1.txt");
    touch(root + "/A/Sub/s.txt");
    touch(root + "/B/b.txt");
    touch(root + "/c.txt");
}

QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(panel.holder().contains(row.id) ? QStringLiteral("  ") + row.name() : row.name());
    return out;
}

const RemoteEntry* rowNamed(const BrowserModel& panel, const QString& name)
{
    for (const RemoteEntry& row : panel.rows())
        if (row.name() == name)
            return &row;
    return nullptr;
}

// One walk through unfolding, folding and a fresh listing, the same on both panels.
void unfoldFoldAndRefresh(BrowserModel& panel, const QString& root)
{
    const auto settled = [&] {
        return spinUntil([&] { return !panel.refreshing() && panel.unfolding().isEmpty(); }, 30s);
    };
    ASSERT_TRUE(settled());
    ASSERT_EQ(rowNames(panel), (QStringList{"A", "B", "c.txt"}));

    // A file row unfolds nothing.
    panel.unfold(*rowNamed(panel, "c.txt"), false);
    EXPECT_TRUE(panel.unfolded().isEmpty());

    RemoteEntry a = *rowNamed(panel, "A");
    {
        // This computer's listing waits behind the hold, so it is still under way below.
        FerrowTest::DiskTurnHold hold(root);
        panel.unfold(a, false);
        // Listed for the first time: no rows under it yet.
        EXPECT_TRUE(panel.unfolding().contains(a.id));
        EXPECT_EQ(rowNames(panel), (QStringList{"A", "B", "c.txt"}));
    }
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowNames(panel), (QStringList{"A", "  Sub", "  a1.txt", "B", "c.txt"}));
    EXPECT_EQ(panel.holder().value(rowNamed(panel, "a1.txt")->id), a.id);

    // Left arrow on a child goes up to its folder; on that folder it folds it.
    panel.choose({rowNamed(panel, "a1.txt")->id});
    EXPECT_TRUE(panel.foldChosen());
    EXPECT_EQ(panel.selection().ids, QSet<QString>{a.id});
    EXPECT_TRUE(panel.foldChosen());
    EXPECT_EQ(rowNames(panel), (QStringList{"A", "B", "c.txt"}));
    panel.choose({rowNamed(panel, "c.txt")->id});
    EXPECT_FALSE(panel.foldChosen());

    // Unfolded again, the last children show at once; a fold with a chosen child chooses the folder.
    panel.unfold(a, false);
    EXPECT_EQ(rowNames(panel), (QStringList{"A", "  Sub", "  a1.txt", "B", "c.txt"}));
    ASSERT_TRUE(settled());
    panel.unfold(*rowNamed(panel, "Sub"), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rowNames(panel), (QStringList{"A", "  Sub", "  s.txt", "  a1.txt", "B", "c.txt"}));
    panel.choose({rowNamed(panel, "s.txt")->id, rowNamed(panel, "c.txt")->id});
    // Children of unfolded folders are chosen where they are shown.
    EXPECT_EQ(panel.selectedEntries().first().name(), QStringLiteral("s.txt"));
    panel.fold(a);
    EXPECT_EQ(panel.selection().ids, QSet<QString>{a.id});
    // Folding folds what is unfolded below.
    EXPECT_TRUE(panel.unfolded().isEmpty());

    // A fresh listing keeps the unfolded folders that are still there and lists them again.
    panel.unfold(a, false);
    panel.unfold(*rowNamed(panel, "B"), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel.unfolded().size(), 2);
    ASSERT_TRUE(QDir(root + "/B").removeRecursively());
    touch(root + "/A/a2.txt");
    panel.refresh();
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel.unfolded(), QSet<QString>{a.id});
    EXPECT_EQ(rowNames(panel), (QStringList{"A", "  Sub", "  a1.txt", "  a2.txt", "c.txt"}));

    // Opening another place drops everything unfolded.
    panel.go(panel.location()->child(QStringLiteral("A")));
    EXPECT_TRUE(panel.unfolded().isEmpty());
    EXPECT_TRUE(panel.shownInside().isEmpty());
    ASSERT_TRUE(settled());
}

} // namespace

TEST(Unfolding, RealFoldersOfThisComputer)
{
    QTemporaryDir dir;
    makeTree(dir.path());
    FerrowTest::BrowserTestHost host;
    BrowserModel panel(host, BrowserModel::Side::local);
    panel.go(LocalFolder::place(dir.path()));
    unfoldFoldAndRefresh(panel, dir.path());
}

TEST(Unfolding, RealFoldersOfALocalRemote)
{
    FerrowTest::TempRcloneConfig config;
    const QString root = config.dataFolder() + "/tree";
    makeTree(root);
    FerrowTest::BrowserTestHost host;
    RcloneSettings settings;
    settings.executable = FerrowTest::TempRcloneConfig::rcloneProgram();
    settings.configPath = config.configPath();
    host.rclone = RcloneService(settings);
    host.addRemote(QStringLiteral("local"));
    BrowserModel panel(host, BrowserModel::Side::remote);
    panel.go(RemoteLocation(QStringLiteral("local"), root));
    unfoldFoldAndRefresh(panel, root);
}

TEST(Unfolding, EveryLevelStopsAtThousandFoldersOnThisComputer)
{
    QTemporaryDir dir;
    for (int i = 0; i < 1003; ++i)
        ASSERT_TRUE(
            QDir().mkpath(dir.path() + QStringLiteral("/Top/d%1/inner").arg(i, 4, 10, QLatin1Char('0'))));
    FerrowTest::BrowserTestHost host;
    BrowserModel panel(host, BrowserModel::Side::local);
    panel.go(LocalFolder::place(dir.path()));
    ASSERT_TRUE(spinUntil([&] { return panel.rows().size() == 1; }, 30s));
    panel.choose({panel.rows().first().id});
    EXPECT_TRUE(panel.unfoldChosen(true));
    ASSERT_TRUE(spinUntil([&] { return panel.unfolding().isEmpty() && panel.unfolded().size() > 1; }, 60s));
    // The clicked folder does not count; the budget ends within the first level.
    EXPECT_EQ(panel.unfolded().size(), 1 + BrowserModel::everyLevelLocal);
    EXPECT_EQ(panel.rows().size(), 1 + 1003 + 1000);
}

TEST(Unfolding, EveryLevelOnARemoteStopsAtTwoHundredAndAFailureFoldsBack)
{
    FerrowTest::BrowserTestHost host;
    host.rclone = RcloneService(RcloneSettings());
    host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    int listings = 0;
    BrowserListers listers = BrowserListers::standard();
    // Every folder holds three folders and a file, without end; "Bad" cannot be listed.
    listers.remote = [&listings](RcloneService, RemoteLocation place,
                                 CancelToken) -> QCoro::Task<QList<RemoteEntry>> {
        ++listings;
        if (place.name() == QStringLiteral("Bad"))
            throw std::runtime_error("no");
        QList<RemoteEntry> out;
        for (const char* name : {"x", "y", "z"})
            out.append(RemoteEntry(std::nullopt, place.child(QString::fromLatin1(name)), true));
        out.append(RemoteEntry(std::nullopt, place.child(QStringLiteral("f.txt")), false, 1));
        if (place.isRoot())
            out.append(RemoteEntry(std::nullopt, place.child(QStringLiteral("Bad")), true));
        co_return out;
    };
    BrowserModel panel(host, BrowserModel::Side::remote, listers);
    panel.go(RemoteLocation(QStringLiteral("gd"), QString()));
    ASSERT_TRUE(spinUntil([&] { return !panel.refreshing(); }));
    const RemoteEntry x = *rowNamed(panel, "x");
    panel.unfold(x, true);
    ASSERT_TRUE(spinUntil([&] { return panel.unfolding().isEmpty(); }));
    EXPECT_EQ(panel.unfolded().size(), 1 + BrowserModel::everyLevelRemote);
    // A second every-level unfold draws on the spent budget.
    const int before = listings;
    panel.unfold(*rowNamed(panel, "y"), true);
    ASSERT_TRUE(spinUntil([&] { return panel.unfolding().isEmpty(); }));
    EXPECT_EQ(listings, before + 1);
    // Folding each folds everything unfolded below it.
    panel.fold(x);
    panel.fold(*rowNamed(panel, "y"));
    EXPECT_TRUE(panel.unfolded().isEmpty());

    panel.unfold(*rowNamed(panel, "Bad"), false);
    ASSERT_TRUE(spinUntil([&] { return panel.unfolding().isEmpty(); }));
    EXPECT_TRUE(panel.unfolded().isEmpty());
    ASSERT_TRUE(panel.sheet().has_value());
    ASSERT_TRUE(panel.sheet()->is<BrowserSheet::Failure>());
    EXPECT_EQ(panel.sheet()->as<BrowserSheet::Failure>()->title, QStringLiteral("Could not open Bad"));
    EXPECT_FALSE(panel.shownInside().contains(rowNamed(panel, "Bad")->id));
}
