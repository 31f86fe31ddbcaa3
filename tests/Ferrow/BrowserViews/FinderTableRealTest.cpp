// The file table over folders the real programs list: a local folder on this computer, and a `local`
// remote listed by each real rclone. Double-clicks open folders as a person opens them, back and forth.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/RecordingActions.h"

#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <malloc.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;

namespace {

class FinderTableReal : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        FerrowTest::BothRclones::SetUp();
        if (IsSkipped())
            return;
        root = config.dataFolder() + QStringLiteral("/Shoot");
        for (const char* folder : {"Inner/Deeper", "Other"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
        // Enough rows that their list is freed to the heap itself, where the perturbed bytes show a
        // read after the free, rather than to a thread's cache of small blocks.
        QStringList files{QStringLiteral("Inner/take1.mov"), QStringLiteral("Inner/take2.mov")};
        for (int i = 0; i < 60; ++i)
            files << QStringLiteral("still_%1.jpg").arg(i, 3, 10, QLatin1Char('0'))
                  << QStringLiteral("Inner/frame_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        for (const QString& file : std::as_const(files)) {
            QFile out(root + u'/' + file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("frames");
        }
        RcloneSettings settings;
        settings.executable = program();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
        // Freed memory is overwritten, so that a place read from freed rows is garbage at once
        // instead of the old bytes by luck.
        ::mallopt(M_PERTURB, 0xa5);
    }
    void TearDown() override { ::mallopt(M_PERTURB, 0); }

    // Waits until the panel shows `path`, listed, with `name` among its rows.
    ::testing::AssertionResult listed(const BrowserModel& panel, const QString& path, const QString& name)
    {
        const bool shown = FerrowTest::spinUntil(
            [&] {
                if (!panel.location() || panel.location()->path != path || panel.refreshing())
                    return false;
                return std::any_of(panel.rows().begin(), panel.rows().end(),
                                   [&](const RemoteEntry& row) { return row.name() == name; });
            },
            30s);
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at " << (panel.location() ? panel.location()->path.toStdString() : "nowhere") << ", "
               << panel.rows().size() << " rows, not " << path.toStdString();
    }

    // A double-click on the row called `name`, as the mouse gives it.
    static void doubleClick(FinderTable& table, const BrowserModel& panel, const QString& name)
    {
        for (const RemoteEntry& row : panel.rows()) {
            if (row.name() != name)
                continue;
            const QRect rect = table.visualRect(table.listModel().indexOf(row.id));
            ASSERT_TRUE(rect.isValid()) << name.toStdString();
            QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
        FAIL() << "no row " << name.toStdString();
    }

    FerrowTest::TempRcloneConfig config;
    FerrowTest::BrowserTestHost host;
    FerrowTest::RecordingActions actions;
    QString root;
};

} // namespace

// Opening a folder replaces the rows the double-clicked one lies among; a place read from them after
// that is freed memory, and a few clicks in and out crashed Ferrow.
TEST_P(FinderTableReal, FoldersOpenedByDoubleClicksInAndOutTwentyTimesInBothPanels)
{
    for (const BrowserModel::Side side : {BrowserModel::Side::local, BrowserModel::Side::remote}) {
        const bool local = side == BrowserModel::Side::local;
        SCOPED_TRACE(local ? "local panel" : "remote panel");
        BrowserModel panel(host, side);
        FinderTable table(panel, actions, ViewEnv{});
        table.resize(900, 600);
        table.show();
        panel.go(RemoteLocation(local ? QStringLiteral(":local") : QStringLiteral("local"), root));
        const QString shownTop = panel.location()->path;
        ASSERT_TRUE(listed(panel, shownTop, QStringLiteral("Inner")));
        const QString shownInner = shownTop + QStringLiteral("/Inner");
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            doubleClick(table, panel, QStringLiteral("Inner"));
            ASSERT_TRUE(listed(panel, shownInner, QStringLiteral("take2.mov")));
            if (round % 2 == 0) {
                doubleClick(table, panel, QStringLiteral("Deeper"));
                ASSERT_TRUE(FerrowTest::spinUntil([&] {
                    return panel.location()->path == shownInner + QStringLiteral("/Deeper") &&
                           !panel.refreshing();
                }));
                EXPECT_TRUE(panel.rows().isEmpty());
                panel.goBack();
                ASSERT_TRUE(listed(panel, shownInner, QStringLiteral("Deeper")));
            }
            panel.goBack();
            ASSERT_TRUE(listed(panel, shownTop, QStringLiteral("Other")));
        }
        EXPECT_EQ(table.listModel().consistencyFaults(), QStringList());
    }
}

FERROW_ON_BOTH_RCLONES(FinderTableReal);
