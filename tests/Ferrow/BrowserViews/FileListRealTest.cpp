// A folder of 100,000 empty files on a `local` remote, listed by the real rclone into a panel and
// shown by its file table: one row per entry, in the panel's order.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/RecordingActions.h"

#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;

// Creates the files on disk, points a real rclone service at a temporary configuration, and opens
// the folder in a panel watched by a file list view. The service is set on the host before the
// panel is built, and the table is read only once the listing has come to rest.
TEST(FileListReal, AHundredThousandFilesOfALocalRemoteFillTheTableOneRowEach)
{
    constexpr int files = 100'000;
    FerrowTest::TempRcloneConfig config;
    const QString folder = config.dataFolder() + "/card";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < files; ++i) {
        // Six digits with leading zeros make name order equal number order, so the first and last
        // rows are known: DSC_000000.JPG and DSC_099999.JPG.
        const QByteArray path =
            (folder + QStringLiteral("/DSC_%1.JPG").arg(i, 6, 10, QLatin1Char('0'))).toLocal8Bit();
        // Each file is closed before the next is opened, so the loop never holds more than one
        // descriptor. Nothing is written, hence Zero bytes below.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    FerrowTest::BrowserTestHost host;
    RcloneSettings settings;
    settings.executable = FerrowTest::TempRcloneConfig::rcloneProgram();
    settings.configPath = config.configPath();
    host.rclone = RcloneService(settings);
    host.addRemote("local");
    FerrowTest::RecordingActions actions;
    BrowserModel panel(host, BrowserModel::Side::remote);
    FileListView view(panel, actions, ViewEnv{});
    view.resize(1280, 800);

    panel.go(RemoteLocation("local", folder));
    // The row count alone could be reached while the panel is still refreshing or settling, so all
    // three must hold within 90 seconds.
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] { return panel.rows().size() == files && !panel.refreshing() && !panel.settling(); }, 90s));
    ASSERT_EQ(view.showing(), "table");
    const FileListModel& model = view.table()->listModel();
    EXPECT_EQ(model.rowCount(), files);
    EXPECT_EQ(model.consistencyFaults(), QStringList());
    EXPECT_EQ(model.data(model.index(0, FileListModel::nameColumn)).toString(), "DSC_000000.JPG");
    EXPECT_EQ(model.data(model.index(files - 1, FileListModel::nameColumn)).toString(), "DSC_099999.JPG");
    EXPECT_EQ(model.data(model.index(files - 1, FileListModel::sizeColumn)).toString(), "Zero bytes");
}
