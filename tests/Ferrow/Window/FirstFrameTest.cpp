// The window as it first opens on a laptop's screen and on a large one: inside the screen's free area,
// with the status panel and the feet of both panels whole, the open folders' names whole in the path
// bars; and a sheet too tall for either screen. ctest runs this program on offscreen
// screens of 1280 × 800 and 1920 × 1080 (FERROW_TEST_SCREEN names the size it set up); run alone on
// another screen it says so.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/PathBar.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/StatusSlot.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// The screen ctest set up for this run, or none when the program runs on some other screen.
std::optional<QSize> setUpScreen()
{
    const QStringList parts = qEnvironmentVariable("FERROW_TEST_SCREEN").split(u'x');
    QScreen* screen = QGuiApplication::primaryScreen();
    if (parts.size() != 2 || !screen)
        return std::nullopt;
    const QSize size(parts[0].toInt(), parts[1].toInt());
    if (screen->availableGeometry().size() != size)
        return std::nullopt;
    return size;
}

// Where `widget` lies in the window, and the parts of it outside the window's own rectangle.
QString outside(const QWidget& widget, const QWidget& window)
{
    const QRect at(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    if (window.rect().contains(at))
        return {};
    return widget.objectName() + u" at "_s + QString::number(at.x()) + u',' + QString::number(at.y()) + u' ' +
           QString::number(at.width()) + u'x' + QString::number(at.height());
}

} // namespace

TEST(FirstFrame, TheWindowOpensWholeOnTheScreen)
{
    const std::optional<QSize> screen = setUpScreen();
    if (!screen)
        GTEST_SKIP() << "ctest runs this on screens of 1280x800 and 1920x1080 (FERROW_TEST_SCREEN)";
    FerrowTest::WindowEnv w(false);
    auto store = std::make_shared<MemoryStore>();
    auto model = AppModel::sample(store);
    model->setShowTransfers(true);
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    FerrowTest::fillPanels(window.view());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const bool roomy = screen->width() >= 1560 && screen->height() >= 900;
    EXPECT_EQ(window.isMaximized(), !roomy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return available.contains(window.frameGeometry()); }))
        << "the frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    if (roomy) {
        EXPECT_EQ(window.size(), QSize(1560, 900));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.view().statusSlot()->moving(); }));
    QCoreApplication::processEvents();

    const QString name =
        u"first-frame-"_s + QString::number(screen->width()) + u'x' + QString::number(screen->height());
    const FerrowTest::Picture shot = FerrowTest::picture(window, name);
    EXPECT_EQ(shot.image.size(), window.size());
    QWidget* status = window.view().statusPanel();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isVisibleTo(&window));
    status->setObjectName(u"statusPanel"_s);
    QStringList out;
    for (const QWidget* part : {static_cast<const QWidget*>(status),
                                static_cast<const QWidget*>(window.view().localPanel()->folder()->foot()),
                                static_cast<const QWidget*>(window.view().remotePanel()->folder()->foot())})
        if (const QString where = outside(*part, window); !where.isEmpty())
            out.append(where);
    EXPECT_EQ(out, QStringList());
    EXPECT_EQ(FerrowTest::childrenOutside(window), QStringList());
}

// A frame kept from a larger screen comes back inside this one; on a screen too small for it, where it
// would start at the top edge with its title bar off the screen, the window opens maximised instead.
TEST(FirstFrame, AFrameSavedOnALargerScreenComesBackInside)
{
    if (!setUpScreen())
        GTEST_SKIP() << "ctest runs this on screens of 1280x800 and 1920x1080 (FERROW_TEST_SCREEN)";
    FerrowTest::WindowEnv w(false);
    auto store = std::make_shared<MemoryStore>(
        QVariantHash{{u"windowFrame"_s, WindowLayout::frameText(QRect(2400, 1300, 1700, 1000))}});
    auto model = AppModel::sample(store);
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.geometry()));
    const bool holds = available.height() > 1000 && available.width() >= 1700;
    EXPECT_EQ(window.isMaximized(), !holds);
    if (!holds) {
        window.setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized(); }));
    }

    window.resize(window.minimumSize());
    window.move(available.topLeft() + QPoint(3, 4));
    EXPECT_EQ(store->string(u"windowFrame"_s), WindowLayout::frameText(window.geometry()))
        << "the frame is kept for the next launch";
}

// A sheet taller than the screen, a failure whose rclone words run to many lines: it fills the free
// area, its words scroll, and its OK stays on the screen to close it.
TEST(FirstFrame, ASheetTallerThanTheScreenKeepsItsButtonOnIt)
{
    const std::optional<QSize> screen = setUpScreen();
    if (!screen)
        GTEST_SKIP() << "ctest runs this on screens of 1280x800 and 1920x1080 (FERROW_TEST_SCREEN)";
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList lines;
    for (int line = 1; line <= 90; ++line)
        lines.append(u"2026/12/27 10:"_s + QString::number(line) +
                     u" ERROR : Renders/shot.mov: Failed to copy: the remote refused the write"_s);
    window.view().remote().setSheet(BrowserSheet::failure(u"The upload did not finish"_s, lines.join(u'\n')));
    SheetFrame* sheet = window.view().remoteSheets().open();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheet->body() && sheet->findChild<CapsButton*>(u"ok"_s)->isVisible(); }));
    QCoreApplication::processEvents();

    const QRect room = sheet->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(sheet->frameGeometry()))
        << sheet->frameGeometry().y() << " + " << sheet->frameGeometry().height();
    auto* ok = sheet->findChild<CapsButton*>(u"ok"_s);
    const QRect okAt(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    EXPECT_TRUE(room.contains(okAt)) << okAt.y() << " + " << okAt.height() << " on " << room.height();
    QScrollBar* bar = sheet->body()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the words scroll";
    const FerrowTest::Picture shot =
        FerrowTest::picture(*sheet, u"tall-sheet-"_s + QString::number(screen->width()) + u'x' +
                                        QString::number(screen->height()));
    QStringList outside = FerrowTest::childrenOutside(*sheet);
    outside.removeIf([](const QString& part) { return part.contains(u"in qt_scrollarea_viewport"_s); });
    EXPECT_EQ(outside, QStringList()) << "only what scrolls reaches past its place";

    ok->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.view().remote().sheet(); }));
}

// Deep places with long names in both panels beside the status panel: each path bar gives way from the
// front, down to the open folder's own name alone, which stays whole.
TEST(FirstFrame, ALongPathKeepsTheOpenFoldersNameWhole)
{
    const std::optional<QSize> screen = setUpScreen();
    if (!screen)
        GTEST_SKIP() << "ctest runs this on screens of 1280x800 and 1920x1080 (FERROW_TEST_SCREEN)";
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    model->setShowTransfers(true);
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    const struct {
        BrowserModel& browser;
        QWidget* panel;
        RcloneKit::RemoteLocation place;
    } places[] = {
        {window.view().local(), window.view().localPanel(),
         RcloneKit::RemoteLocation(u":local"_s,
                                   u"/home/sample/Pictures/Holiday 2026 in the mountains/Downloads"_s)},
        {window.view().remote(), window.view().remotePanel(),
         RcloneKit::RemoteLocation(u"gdrive"_s, u"Projects/Colour grading/2026 season/Final cut"_s)},
    };
    for (const auto& place : places)
        place.browser.loadSample(place.place, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.view().statusSlot()->moving(); }));
    QCoreApplication::processEvents();

    for (const auto& place : places) {
        SCOPED_TRACE(place.place.shown().toStdString());
        auto* bar = place.panel->findChild<PathBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const TextButton* open = nullptr;
        for (const TextButton* crumb : bar->findChildren<TextButton*>())
            if (crumb->isVisibleTo(bar) && crumb->accessibleName() == place.place.name())
                open = crumb;
        ASSERT_NE(open, nullptr) << "the open folder's crumb shows";
        EXPECT_GE(open->width(), open->sizeHint().width()) << "shown " << bar->shownCandidate();
    }
    FerrowTest::picture(window, u"long-paths-"_s + QString::number(screen->width()) + u'x' +
                                    QString::number(screen->height()));
}
