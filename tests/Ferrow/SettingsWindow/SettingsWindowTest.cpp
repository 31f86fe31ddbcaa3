// The settings window's frame: its height rule, its tabs, and the settings whose change must reach a
// model while it is shown.

#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/SettingsWindow/DefaultsPage.h"
#include "Ferrow/SettingsWindow/StatusLinksSection.h"
#include "Ferrow/SettingsWindow/TransfersPage.h"
#include "Ferrow/SettingsWindow/WebPage.h"
#include "Ferrow/Updates/UpdateModel.h"
#include "SettingsFixture.h"
#include "support/Paths.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;

namespace {

SettingsWindow::Options onScreen(int width, int height, SettingsTab tab = SettingsTab::transfers)
{
    SettingsWindow::Options options;
    options.tab = tab;
    options.screenArea = [width, height] { return std::optional<QRect>(QRect(0, 0, width, height)); };
    return options;
}

// The other front end's settings with every text set, for a tall Defaults page.
const QByteArray kFullIni = "[Settings]\n"
                            "rcloneConf=/home/ann/.config/rclone/rclone.conf\n"
                            "defaultDownloadDir=/home/ann/Downloads\n"
                            "defaultUploadDir=/home/ann/Renders\n"
                            "defaultRcloneOptions=--fast-list\n"
                            "defaultDownloadOptions=--bwlimit 20M\n"
                            "defaultUploadOptions=--drive-chunk-size 64M\n"
                            "[Transfer]\n"
                            "spinTransfers=8\n";

} // namespace

TEST(SettingsWindow, HeightFollowsThePageUntilTheScreenStopsIt)
{
    const struct {
        int page;
        std::optional<int> available;
        int height;
    } rules[] = {
        {300, 1000, 377},  // a short page: the page and the strip with its hairline
        {2000, 1000, 920}, // a tall one stops 80 short of the free height
        {2000, 450, 420},  // never below 420
        {300, 450, 377},   // a short page on a small screen still fits itself
        {2000, std::nullopt, 720}, {100, std::nullopt, 177},
    };
    for (const auto& rule : rules)
        EXPECT_EQ(SettingsWindow::heightFor(rule.page, rule.available), rule.height)
            << rule.page << " on " << rule.available.value_or(-1);

    SettingsEnv w;
    RecordingHost host;
    SettingsWindow shortPage(w.env, host, onScreen(1920, 1080));
    shortPage.show();
    EXPECT_GT(shortPage.pageHeight(), 200);
    EXPECT_EQ(shortPage.height(), shortPage.pageHeight() + 77);
    EXPECT_EQ(shortPage.width(), 680);
    EXPECT_EQ(shortPage.scrollArea()->verticalScrollBar()->maximum(), 0);

    QTemporaryDir dir;
    SettingsWindow::Options small = onScreen(1280, 600, SettingsTab::defaults);
    small.configHome = configHomeWith(dir, kFullIni);
    SettingsWindow tall(w.env, host, small);
    tall.show();
    ASSERT_GT(tall.pageHeight() + 77, 520) << "the Defaults page with an import is taller than the screen";
    EXPECT_EQ(tall.height(), 520);
    QTRY_VERIFY(tall.scrollArea()->verticalScrollBar()->maximum() > 0);

    // Taking the import away shrinks the page, and the window with it.
    const int before = tall.pageHeight();
    tall.defaultsPage()->importOffer();
    QTRY_VERIFY(tall.pageHeight() < before);
    EXPECT_EQ(tall.height(), SettingsWindow::heightFor(tall.pageHeight(), 600));
}

TEST(SettingsWindow, OpensOverItsOwnerInsideTheScreen)
{
    // 1280 × 800 free, with a title bar of 22 and borders of 1 and 5 around every window.
    const QRect area(0, 0, 1280, 800);
    const QMargins decoration(1, 22, 1, 5);
    const QSize size(680, 600);
    const struct {
        const char* what;
        QRect owner;
        std::optional<QRect> area;
        QPoint topLeft;
    } rules[] = {
        {"centred on its owner", QRect(200, 100, 900, 650), area, QPoint(310, 125)},
        {"an owner at the right edge keeps it whole", QRect(900, 100, 900, 650), area, QPoint(599, 125)},
        {"an owner off the top keeps its title bar on the screen", QRect(-200, -300, 900, 650), area,
         QPoint(1, 22)},
        {"a maximised owner", QRect(1, 22, 1278, 773), area, QPoint(300, 109)},
        {"no screen: centred", QRect(-200, -300, 900, 650), std::nullopt, QPoint(-90, -275)},
    };
    for (const auto& rule : rules)
        EXPECT_EQ(SettingsWindow::placeOver(rule.owner, size, rule.area, decoration), rule.topLeft)
            << rule.what;

    // A window too tall to be centred by the platform on its own opens over the main window all the same.
    SettingsEnv w;
    RecordingHost host;
    QWidget owner;
    owner.setGeometry(300, 150, 900, 600);
    owner.show();
    SettingsWindow::Options options = onScreen(1280, 800);
    options.height = 720;
    auto* window = new SettingsWindow(w.env, host, options, &owner);
    window->show();
    EXPECT_EQ(window->geometry().center().x(), owner.geometry().center().x());
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(window->frameGeometry()));
    EXPECT_EQ(window->frameGeometry().bottom(), 799) << "moved up only as far as the screen asks";
    window->close();
    delete window;
}

// On a 1280 × 800 screen every page stands inside the free area, and one taller than the window
// scrolls inside it; a page that grows after the window opened (the Updates page when programs are
// found) keeps the window on the screen.
TEST(SettingsWindow, EveryPageFitsTheScreenOrScrollsInsideIt)
{
    const QRect area(0, 0, 1280, 800);
    SettingsEnv w;
    RecordingHost host;
    host.rcloneUpdates =
        std::make_unique<UpdateModel>(host, RcloneKit::UpdateState::current(), RcloneKit::UpdateRecord());
    QWidget owner;
    owner.setGeometry(300, 150, 900, 600);
    owner.show();
    for (const SettingsTab tab : SettingsTabs::shown()) {
        SCOPED_TRACE(SettingsTabs::word(tab).toStdString());
        host.programs.clear();
        host.inUse.reset();
        SettingsWindow::Options options = onScreen(area.width(), area.height(), tab);
        auto window = std::make_unique<SettingsWindow>(w.env, host, options, &owner);
        window->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().y() << "+" << window->frameGeometry().height();

        // Programs found while the window is open: the Updates page gains a row for each.
        for (int i = 0; i < 8; ++i)
            host.programs.append(
                RcloneKit::RcloneInstall{u"/opt/rclone-%1/rclone"_s.arg(i), u"1.6%1.0"_s.arg(i),
                                         RcloneKit::RcloneInstall::Origin::found, std::nullopt});
        host.inUse = host.programs.first();
        const int before = window->pageHeight();
        host.changed();
        QCoreApplication::processEvents();
        if (tab == SettingsTab::updates) {
            QTRY_VERIFY2(window->pageHeight() > before + 200, "the page grows");
        }
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().y() << "+" << window->frameGeometry().height();
        EXPECT_LE(window->height(), SettingsWindow::heightFor(window->pageHeight(), area.height()));
        if (window->pageHeight() + SettingsWindow::chrome > window->height()) {
            QTRY_VERIFY(window->scrollArea()->verticalScrollBar()->maximum() > 0);
        }
        if (tab == SettingsTab::updates) {
            const Picture drawn = picture(*window, u"updates-grown-1280x800"_s);
            EXPECT_EQ(windowFaults(drawn, *window), QStringList());
        }
        window->close();
    }
}

TEST(SettingsWindow, APictureWithAGivenHeightNeitherScrollsNorMeasures)
{
    SettingsEnv w(true);
    RecordingHost host;
    SettingsWindow::Options options = onScreen(1920, 1080, SettingsTab::defaults);
    options.height = 500;
    SettingsWindow window(w.env, host, options);
    window.show();
    EXPECT_EQ(window.height(), 500);
    EXPECT_EQ(window.scrollArea(), nullptr);
    EXPECT_EQ(window.pageHeight(), 480) << "a picture keeps the first page height";
}

TEST(SettingsWindow, TheStripOffersEveryTabAndTheWebPageEndsWithTheStatusLinks)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, onScreen(1920, 1080));
    QStringList titles;
    for (int i = 0; window.strip()->item(i); ++i)
        titles.append(window.strip()->item(i)->accessibleName());
    EXPECT_EQ(titles, (QStringList{u"Transfers"_s, u"Defaults"_s, u"Accounts"_s, u"Updates"_s, u"Web"_s}));
    EXPECT_EQ(window.strip()->item(1)->tip()->text,
              u"The folders and the rclone options every upload and download starts from."_s);
    ASSERT_NE(window.transfersPage(), nullptr);
    EXPECT_EQ(window.linksSection(), nullptr);

    window.strip()->item(1)->click();
    EXPECT_EQ(window.tab(), SettingsTab::defaults);
    EXPECT_NE(window.defaultsPage(), nullptr);
    window.strip()->item(4)->click();
    EXPECT_EQ(window.tab(), SettingsTab::web);
    ASSERT_NE(window.webPage(), nullptr);
    EXPECT_EQ(window.defaultsPage(), nullptr);
    ASSERT_NE(window.linksSection(), nullptr);
    EXPECT_EQ(window.linksSection()->parentWidget(), window.page()->parentWidget()) << "below the page";
    window.setTab(SettingsTab::updates);
    EXPECT_EQ(window.linksSection(), nullptr) << "the section goes with its page";
    SettingsWindow web(w.env, host, onScreen(1920, 1080, SettingsTab::web));
    EXPECT_EQ(web.tab(), SettingsTab::web);
    EXPECT_NE(web.linksSection(), nullptr);
    EXPECT_NE(web.webPage(), nullptr);
}

// The README names the settings window's pages as its strip offers them, and no page it lacks.
TEST(SettingsWindow, TheReadmeNamesThePagesTheStripOffers)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, onScreen(1920, 1080));
    QStringList titles;
    for (int i = 0; window.strip()->item(i); ++i)
        titles.append(window.strip()->item(i)->accessibleName());
    QFile file(FerrowTest::sourceDir() + u"/README.md"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll()).simplified();
    const QRegularExpressionMatch holds =
        QRegularExpression(u"The settings window \\([^)]*\\) holds the (.+?) pages"_s).match(readme);
    ASSERT_TRUE(holds.hasMatch());
    EXPECT_EQ(holds.captured(1).replace(u" and "_s, u", "_s).split(u", "_s), titles);
    QStringList named;
    QRegularExpressionMatchIterator pages =
        QRegularExpression(u"\\b(?:the|its) ([A-Z][a-z]+) page\\b"_s).globalMatch(readme);
    while (pages.hasNext())
        named.append(pages.next().captured(1));
    for (const QString& page : named)
        EXPECT_TRUE(titles.contains(page)) << "the README names a " << page.toStdString() << " page";
}

TEST(SettingsWindow, ChangedSettingsReachTheirModelsOnlyWhileShown)
{
    SettingsEnv w;
    RecordingHost host;
    AppSettings& s = host.settings();
    const struct {
        const char* call;
        std::function<void(bool)> change;
    } reactions[] = {
        {"applySettings", [&](bool other) { s.setSimultaneousJobs(other ? 5 : 2); }},
        {"applyDetectSwitch", [&](bool other) { s.setDetectAccounts(!other); }},
        {"rcloneUpdatesSwitched", [&](bool other) { s.setKeepRcloneUpdated(!other); }},
        {"appUpdatesSwitched", [&](bool other) { s.setKeepFerrowUpdated(!other); }},
        {"webControlSwitched", [&](bool other) { s.setWebControlOn(other); }},
    };
    SettingsWindow window(w.env, host, onScreen(1920, 1080));
    for (const auto& reaction : reactions)
        reaction.change(true);
    EXPECT_EQ(host.calls, QStringList()) << "not shown yet";

    window.show();
    for (const auto& reaction : reactions) {
        host.calls.clear();
        reaction.change(false);
        EXPECT_EQ(host.calls, QStringList{QString::fromUtf8(reaction.call)});
        host.calls.clear();
        reaction.change(false);
        EXPECT_EQ(host.calls, QStringList()) << reaction.call << ": the same value again is no change";
    }
    // Settings the window does not watch call nothing.
    host.calls.clear();
    s.setDownloadFolder(u"/data"_s);
    s.setTransfers(9);
    EXPECT_EQ(host.calls, QStringList());

    window.hide();
    for (const auto& reaction : reactions)
        reaction.change(true);
    EXPECT_EQ(host.calls, QStringList()) << "closed";
}

TEST(SettingsWindow, EachWindowReadsTheOtherFrontEndOnceAndTheImportForgetsIt)
{
    SettingsEnv w;
    RecordingHost host;
    QTemporaryDir dir;
    SettingsWindow::Options options = onScreen(1920, 1080, SettingsTab::defaults);
    options.configHome = configHomeWith(dir, kFullIni);
    SettingsWindow window(w.env, host, options);
    ASSERT_TRUE(window.offer());
    EXPECT_EQ(window.offer()->transfers, 8);

    // The file changing afterwards changes nothing in this window.
    QFile::remove(RcloneBrowserSettings::filePath(options.configHome));
    window.setTab(SettingsTab::transfers);
    window.setTab(SettingsTab::defaults);
    ASSERT_NE(window.defaultsPage()->importSection(), nullptr);
    window.defaultsPage()->importOffer();
    EXPECT_FALSE(window.offer());
    window.setTab(SettingsTab::transfers);
    window.setTab(SettingsTab::defaults);
    EXPECT_EQ(window.defaultsPage()->importSection(), nullptr);

    configHomeWith(dir, kFullIni);
    SettingsWindow again(w.env, host, options);
    EXPECT_TRUE(again.offer()) << "a new window reads the file again";
}
