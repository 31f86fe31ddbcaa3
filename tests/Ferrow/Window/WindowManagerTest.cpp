// The main window under a real window manager, on a 1280 × 800 laptop screen: it opens maximised, and
// taken out of maximised by the window manager (as its title bar's button does) it stands with its title
// bar and borders on the screen; its smallest size leaves room for them; quit maximised it comes back
// maximised, and quit otherwise it comes back with its frame on the screen. When openbox is installed
// ctest runs this under Xvfb with openbox started beside it (FERROW_TEST_WM=openbox); elsewhere it says
// what it needs.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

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

std::string frameWords(const QWidget& window)
{
    const QRect f = window.frameGeometry();
    return QStringLiteral("frame %1,%2 %3x%4")
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .toStdString();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// Asks the window manager to put the window in or out of maximised, as its title bar's button, a
// pager or a key of the desktop does: a _NET_WM_STATE message to the root window, from the user.
void askMaximised(const QWidget& window, bool maximised)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = atom(connection, "_NET_WM_STATE");
    message.data.data32[0] = maximised ? 1 : 0; // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    message.data.data32[1] = atom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[2] = atom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[3] = 2; // from the user
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// A launch of the window over `store`, shown and framed by the window manager.
struct Launch {
    explicit Launch(const std::shared_ptr<MemoryStore>& store)
        : model(AppModel::sample(store)), window(*model, delegate, w.env, FerrowTest::quietParts())
    {
        window.show();
    }
    // The window manager has taken the window once it draws a title bar around it.
    bool framed()
    {
        return QTest::qWaitForWindowExposed(&window, 10000) &&
               QTest::qWaitFor([&] { return decorationOf(window).top() > 0; }, 10000);
    }

    FerrowTest::WindowEnv w{false};
    std::unique_ptr<AppModel> model;
    AppDelegate delegate;
    RootWindow window;
};

bool wholeOnScreen(const QWidget& window, const QRect& free)
{
    return decorationOf(window).top() > 0 && free.contains(window.frameGeometry());
}

} // namespace

TEST(WindowManager, AWindowKeepsItsFrameOnTheScreenOutOfMaximisedAndAcrossLaunches)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server: ctest runs this under Xvfb";
    if (qEnvironmentVariable("FERROW_TEST_WM") != u"openbox"_s)
        GTEST_SKIP() << "needs openbox running (the Debian package openbox): ctest starts it under Xvfb";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    if (screen->size() != QSize(1280, 800))
        GTEST_SKIP() << "made for a 1280 x 800 screen";
    const QRect free = screen->availableGeometry();

    // The window manager is ready once it frames a window of its own.
    {
        QWidget probe;
        probe.resize(200, 100);
        probe.show();
        const bool framed = QTest::qWaitFor([&] { return decorationOf(probe).top() > 0; }, 10000);
        ASSERT_TRUE(framed) << "openbox never framed a window";
    }

    auto store = std::make_shared<MemoryStore>();
    {
        Launch first(store);
        RootWindow& window = first.window;
        ASSERT_TRUE(first.framed()) << "openbox never framed the window";
        ASSERT_TRUE(window.windowState() & Qt::WindowMaximized)
            << "1560 x 900 does not fit: it opens maximised";
        const QMargins around = decorationOf(window);
        EXPECT_LE(window.minimumWidth() + around.left() + around.right(), free.width())
            << "the smallest width leaves room for the borders";
        EXPECT_LE(window.minimumHeight() + around.top() + around.bottom(), free.height());

        askMaximised(window, false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !(window.windowState() & Qt::WindowMaximized) && wholeOnScreen(window, free); },
            5000))
            << frameWords(window) << " on " << free.width() << "x" << free.height();
        EXPECT_GE(window.frameGeometry().top(), free.top()) << "the title bar can be grabbed";
        const QPixmap shot = screen->grabWindow(0);
        const QString folder =
            QCoreApplication::applicationDirPath() + u"/../test-output/shots/WindowManager"_s;
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + u"/out-of-maximised.png"_s));

        askMaximised(window, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(window.windowState() & Qt::WindowMaximized); }, 5000));
        // Quit while maximised.
    }
    {
        Launch second(store);
        RootWindow& window = second.window;
        ASSERT_TRUE(second.framed());
        EXPECT_TRUE(QTest::qWaitFor([&] { return bool(window.windowState() & Qt::WindowMaximized); }, 2000))
            << "quit maximised, it comes back maximised";
        askMaximised(window, false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !(window.windowState() & Qt::WindowMaximized) && wholeOnScreen(window, free); },
            5000))
            << frameWords(window);
        // Quit out of maximised.
    }
    {
        Launch third(store);
        RootWindow& window = third.window;
        ASSERT_TRUE(third.framed());
        EXPECT_FALSE(window.windowState() & Qt::WindowMaximized) << "quit out of maximised, it comes back so";
        EXPECT_TRUE(QTest::qWaitFor([&] { return wholeOnScreen(window, free); }, 5000)) << frameWords(window);
    }

    // A frame kept as wide as the screen (as the window could be when its smallest width was the
    // screen's) comes back with its borders on the screen.
    store->set(WindowLayout::frameText(QRect(0, 22, 1280, 773)), u"windowFrame"_s);
    Launch fourth(store);
    ASSERT_TRUE(fourth.framed());
    EXPECT_FALSE(fourth.window.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeOnScreen(fourth.window, free); }, 5000))
        << frameWords(fourth.window);
}
