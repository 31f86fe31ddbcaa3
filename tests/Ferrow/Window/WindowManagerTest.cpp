// The main window under a real window manager, on a 1280 × 800 laptop screen: it opens maximised, and
// taken out of maximised it stands with its title bar and borders on the screen. When openbox is
// installed ctest runs this under Xvfb with openbox started beside it (FERROW_TEST_WM=openbox);
// elsewhere it says what it needs.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

QMargins decorationOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                    frame.bottom() - inside.bottom());
}

// Counts the moves and resizes a window is sent from now on.
struct GeometryEvents final : QObject {
    explicit GeometryEvents(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

TEST(WindowManager, AWindowOutOfMaximisedKeepsItsTitleBarOnTheScreen)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server: ctest runs this under Xvfb";
    if (qEnvironmentVariable("FERROW_TEST_WM") != u"openbox"_s)
        GTEST_SKIP() << "needs openbox running (the Debian package openbox): ctest starts it under Xvfb";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    if (screen->size() != QSize(1280, 800))
        GTEST_SKIP() << "made for a 1280 x 800 screen";

    // The window manager is ready once it frames a window of its own.
    {
        QWidget probe;
        probe.resize(200, 100);
        probe.show();
        const bool framed = QTest::qWaitFor([&] { return decorationOf(probe).top() > 0; }, 10000);
        ASSERT_TRUE(framed) << "openbox never framed a window";
    }

    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    // The window manager has taken the window once it draws a title bar around it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return decorationOf(window).top() > 0; }, 10000))
        << "openbox never framed the window";
    ASSERT_TRUE(window.windowState() & Qt::WindowMaximized) << "1560 x 900 does not fit: it opens maximised";

    // As the title bar's button does: the window manager is asked to take the window out of maximised,
    // and answers with a frame for it.
    GeometryEvents moved(window);
    window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return moved.count > 0; }, 5000)) << "openbox gave no frame back";
    const QRect free = screen->availableGeometry();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !(window.windowState() & Qt::WindowMaximized) && decorationOf(window).top() > 0 &&
                   free.contains(window.frameGeometry());
        },
        5000))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << free.width()
        << "x" << free.height();
    EXPECT_GE(window.frameGeometry().top(), free.top()) << "the title bar can be grabbed";

    const QPixmap shot = screen->grabWindow(0);
    const QString folder = QCoreApplication::applicationDirPath() + u"/../test-output/shots/WindowManager"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u"/out-of-maximised.png"_s));
}
