// The settings window drawn as a user sees it, each page on a 1280×800 screen and on a large one.

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/SettingsWindow/DefaultsPage.h"
#include "Ferrow/SettingsWindow/LogRows.h"
#include "Ferrow/SettingsWindow/OptionsField.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "SettingsFixture.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kIni = "[Settings]\n"
                        "rcloneConf=/home/ann/.config/rclone/rclone.conf\n"
                        "defaultDownloadDir=/home/ann/Downloads\n"
                        "defaultRcloneOptions=--fast-list\n"
                        "defaultUploadOptions=--drive-chunk-size 64M --rc\n"
                        "[Transfer]\n"
                        "spinTransfers=8\n";

SettingsWindow::Options screen(int width, int height, SettingsTab tab, const QString& home = {})
{
    SettingsWindow::Options options;
    options.tab = tab;
    options.configHome = home;
    options.screenArea = [width, height] { return std::optional<QRect>(QRect(0, 0, width, height)); };
    return options;
}

} // namespace

TEST(SettingsPictures, BothPagesOnASmallAndALargeScreen)
{
    SettingsEnv w;
    QTemporaryDir dir;
    const QString home = configHomeWith(dir, kIni);
    RecordingHost host({{u"simultaneousJobs"_s, 3},
                        {u"whenFileExists"_s, u"keep"_s},
                        {u"uploadFolder"_s, u"/home/ann/Renders/Final cuts"_s},
                        {u"downloadOptions"_s, u"--bwlimit 20M"_s}});
    for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
        const QString size = u"%1x%2"_s.arg(width).arg(height);
        SettingsWindow transfers(w.env, host, screen(width, height, SettingsTab::transfers, home));
        const Picture first = picture(transfers, u"transfers-"_s + size);
        EXPECT_EQ(windowFaults(first, transfers), QStringList()) << size.toStdString();
        EXPECT_EQ(first.cutTexts(), QStringList());
        EXPECT_EQ(first.colourAt(QPointF(4, 4)), Palette::void_());

        SettingsWindow defaults(w.env, host, screen(width, height, SettingsTab::defaults, home));
        const Picture second = picture(defaults, u"defaults-"_s + size);
        EXPECT_EQ(windowFaults(second, defaults), QStringList()) << size.toStdString();
        EXPECT_EQ(defaults.height(), SettingsWindow::heightFor(defaults.pageHeight(), height));
        // A short text takes one line of its field at the window's width, whatever the width it was
        // first measured at.
        EXPECT_EQ(defaults.defaultsPage()->options(u"downloadOptions"_s)->field()->height(), 40);
        if (height == 800) {
            EXPECT_EQ(defaults.height(), 720) << "the page with its import is taller than 800 − 80";
            EXPECT_GT(defaults.scrollArea()->verticalScrollBar()->maximum(), 0);
            // The foot of the page, scrolled to, as the user reaches the import.
            defaults.scrollArea()->verticalScrollBar()->setValue(
                defaults.scrollArea()->verticalScrollBar()->maximum());
            picture(defaults, u"defaults-scrolled-"_s + size);
        } else {
            // Where the page fits, the window shows it whole: nothing to scroll, however its rows wrap.
            EXPECT_EQ(defaults.scrollArea()->verticalScrollBar()->maximum(), 0);
        }
    }
}

TEST(SettingsPictures, APictureOfTheWindowAtAGivenHeight)
{
    SettingsEnv w(true);
    RecordingHost host;
    SettingsWindow::Options options = screen(1920, 1080, SettingsTab::defaults);
    options.height = 560;
    SettingsWindow window(w.env, host, options);
    const Picture shot = picture(window, u"defaults-picture"_s);
    EXPECT_EQ(shot.image.height(), 560);
    EXPECT_EQ(shot.textsThatDoNotFit(), QStringList());
}

// The Accounts and Updates pages as a user sees them: the log block over a real journal folder, the
// rclone section with both updaters and three programs.
TEST(SettingsPictures, TheAccountsAndUpdatesPagesOnASmallAndALargeScreen)
{
    SettingsEnv w;
    QTemporaryDir dir;
    {
        QFile log(dir.filePath(u"ferrow.log"_s));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("2026-12-16T22:40:40.123+00:00 [42] WARN  transfer.stalled secs=600\n");
    }
    RecordingHost host({{u"driveDailyLimitGB"_s, 800},
                        {u"configPath"_s, u"/home/ann/.config/rclone/studio-and-delivery-remotes.conf"_s}});
    const RcloneKit::RcloneInstall own{u"/home/ann/.local/share/Ferrow/rclone/rclone"_s, u"1.76.0"_s,
                                       RcloneKit::RcloneInstall::Origin::ferrow, std::nullopt};
    host.programs = {
        own,
        {u"/usr/bin/rclone"_s, u"1.60.1-DEV"_s, RcloneKit::RcloneInstall::Origin::found, std::nullopt},
        {u"/home/linuxbrew/.linuxbrew/bin/rclone"_s, u"1.75.1"_s, RcloneKit::RcloneInstall::Origin::found,
         std::nullopt}};
    host.inUse = own;
    RcloneKit::UpdateRecord record;
    record.installedVersion = own.version;
    record.installedAt = host.at.addDays(-3);
    record.installedBy = RcloneKit::UpdateCheck::checksumOnly;
    host.rcloneUpdates = std::make_unique<UpdateModel>(
        host, RcloneKit::UpdateState::upToDate(own.version, host.at.addSecs(-1800)), record);
    host.ferrowUpdates =
        std::make_unique<AppUpdateModel>(AppUpdateState::ready(u"1.5.0"_s), u"1.4.2"_s, false);
    for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
        const QString size = u"%1x%2"_s.arg(width).arg(height);
        SettingsWindow::Options a = screen(width, height, SettingsTab::accounts);
        a.diagnostics.logFolder = dir.path();
        SettingsWindow accounts(w.env, host, a);
        accounts.show();
        QTRY_VERIFY(accounts.accountsPage()->logRows()->loaded());
        const Picture first = picture(accounts, u"accounts-"_s + size);
        EXPECT_EQ(windowFaults(first, accounts), QStringList()) << size.toStdString();
        EXPECT_EQ(first.cutTexts(), QStringList()) << size.toStdString();
        if (height == 800) {
            accounts.scrollArea()->verticalScrollBar()->setValue(
                accounts.scrollArea()->verticalScrollBar()->maximum());
            picture(accounts, u"accounts-scrolled-"_s + size);
        }

        SettingsWindow updates(w.env, host, screen(width, height, SettingsTab::updates));
        const Picture second = picture(updates, u"updates-"_s + size);
        EXPECT_EQ(windowFaults(second, updates), QStringList()) << size.toStdString();
        EXPECT_EQ(second.cutTexts(), QStringList()) << size.toStdString();
    }
}

TEST(SettingsPictures, APictureOfTheAccountsPageShowsTheSampleLog)
{
    SettingsEnv w(true);
    RecordingHost host;
    SettingsWindow::Options options = screen(1920, 1080, SettingsTab::accounts);
    options.height = 900;
    SettingsWindow window(w.env, host, options);
    const Picture shot = picture(window, u"accounts-picture"_s);
    EXPECT_EQ(shot.textsThatDoNotFit(), QStringList());
    QStringList drawn;
    for (const auto& run : shot.texts)
        drawn.append(run.text);
    EXPECT_TRUE(drawn.contains(u"a1b2c3d4"_s)) << drawn.join(u" | "_s).toStdString();
    EXPECT_TRUE(drawn.contains(u"1.4 MB"_s));
}
