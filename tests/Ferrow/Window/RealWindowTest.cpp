// The main window on a real X server, as a desktop shows it: made, shown, launched over a throw-away
// rclone configuration and grabbed from the screen into the test output. Run under Xvfb by ctest; on
// the offscreen platform there is no screen to grab, and the test says so.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

TEST(RealWindow, ShowsBothPanelsOnAScreen)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server: ctest runs this under Xvfb";
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    QDir().mkpath(config.dataFolder() + u"/Renders"_s);
    auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                            {u"lastRemote"_s, u"local"_s},
                                                            {u"lastPath"_s, config.dataFolder()},
                                                            {u"lastMacPath"_s, config.dataFolder()}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    window.resize(1433, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.view().remote().rows().size() == 1 && window.view().local().rows().size() == 1; },
        20000));
    QTest::qWait(200);
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const QPixmap shot = screen->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + u"/../test-output/shots/RealWindow"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u"/window-under-xvfb.png"_s));
    const QImage image = shot.toImage();
    // The top bar lies on the void colour, as every window of the brand does.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 4), Palette::void_());
    EXPECT_EQ(window.windowTitle(), window.view().remote().location()->shown());
}
