/*
 * Checks the look of the whole application: the dark palette is set for windows and tooltips and
 * comes back after an outside change, movement follows one curve and can be reduced, and
 * BrandServices has it all in place once it is constructed. Palettes and environment variables
 * belong to the process, so what one test sets is still there for the next unless it is put back.
 */
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/Palette.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QFontInfo>
#include <QStyle>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(WindowChrome, TheLookIsDarkAndComesBackAfterAThemeChange)
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Palette::void_());
    // Tooltips have a palette of their own, which the application's does not reach.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), Palette::inset());
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), Palette::text());

    // The desktop switching to a light theme resets the application's palette.
    QApplication::setPalette(QPalette(Qt::white));
    QToolTip::setPalette(QPalette(Qt::white));
    // The palettes may be put back from a queued event, so pending events get their turn before
    // the check.
    QApplication::processEvents();
    EXPECT_TRUE(Palette::isOurs(QApplication::palette()));
    EXPECT_TRUE(Palette::isOurs(QToolTip::palette()));
    // Applying twice keeps one keeper.
    WindowChrome::applyLook(app);
    QApplication::processEvents();
    EXPECT_TRUE(Palette::isOurs(QApplication::palette()));

    QWidget window;
    window.resize(60, 40);
    WindowChrome::apply(window, ViewEnv{});
    const auto shot = FerrowTest::picture(window, QStringLiteral("window"));
    EXPECT_EQ(shot.colourAt(QPointF(30, 20)), Palette::void_());

    QWidget still;
    ViewEnv picture;
    picture.isSnapshot = true;
    WindowChrome::apply(still, picture);
    // A plain QWidget does not fill its own background, so false means that apply left the
    // snapshot's background alone.
    EXPECT_FALSE(still.autoFillBackground());
}

TEST(Motion, OneCurveAndTheDesktopsChoice)
{
    const QEasingCurve curve = Motion::curve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Fast out of the gate, slow to settle.
    EXPECT_GT(curve.valueForProgress(0.25), 0.7);

    qputenv("FERROW_REDUCE_MOTION", "1");
    EXPECT_TRUE(Motion::reduced());
    qputenv("FERROW_REDUCE_MOTION", "0");
    // No session bus here, so nothing asks for less motion.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ferrow-test-bus");
    EXPECT_FALSE(Motion::reduced());
    // Left set, the variable would go on deciding Motion::reduced() for tests that run later in
    // the same process.
    qunsetenv("FERROW_REDUCE_MOTION");
}

TEST(BrandServices, LaunchRegistersTheFacesSetsTheLookAndSharesOneTipCentre)
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    // An earlier test may have left our palette in place, so a foreign one is set first; only then
    // does the check below show that the constructor applied it.
    QApplication::setPalette(QPalette(Qt::white));
    BrandServices brand(app);
    brand.installDismissal();
    EXPECT_TRUE(Palette::isOurs(QApplication::palette()));
    // QFontInfo names the family actually used, so a face that was not registered would show up
    // here as a substitute.
    EXPECT_EQ(QFontInfo(Fonts::face(Fonts::Face::barlowSemiBold, 20)).family(), QStringLiteral("Barlow"));
    const ViewEnv env = brand.env();
    EXPECT_EQ(env.tips, &brand.tips());
    ASSERT_NE(env.clock, nullptr);
    EXPECT_NE(env.logos, nullptr);
    EXPECT_FALSE(env.isSnapshot);
    EXPECT_EQ(env.tips->delayForNext(), HelpTipCenter::openWait);
}
