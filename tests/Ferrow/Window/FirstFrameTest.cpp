// The window as it first opens on a laptop's screen and on a large one: inside the screen's free area,
// with the status panel and the feet of both panels whole. ctest runs this program on offscreen
// screens of 1280 × 800 and 1920 × 1080 (FERROW_TEST_SCREEN names the size it set up); run alone on
// another screen it says so.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/StatusSlot.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QGuiApplication>
#include <QScreen>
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
