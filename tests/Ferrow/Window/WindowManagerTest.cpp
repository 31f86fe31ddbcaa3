// The main window under a real window manager, on a 1280 × 800 laptop screen: it opens maximised, and
// taken out of maximised by the window manager (as its title bar's button does) it stands with its title
// bar and borders on the screen; its smallest size leaves room for them; quit maximised it comes back
// maximised, and quit otherwise it comes back with its frame on the screen. When openbox is installed
// ctest runs this under Xvfb with openbox started beside it (FERROW_TEST_WM=openbox); elsewhere it says
// what it needs.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/Setup/TypingRest.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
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

namespace {

// The frame the window manager gives a window once it has framed it at its present size.
bool settled(const QWidget& window)
{
    const QMargins around = decorationOf(window);
    return around.top() > 0 &&
           window.frameGeometry().height() == window.height() + around.top() + around.bottom();
}

// Waits for the window manager to move the window from `top`, as it would within a few frames; true
// when it stayed.
bool stays(const QWidget& window, int top)
{
    return !QTest::qWaitFor([&] { return window.frameGeometry().top() != top; }, 750);
}

void savePicture(const QString& name)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString folder = QCoreApplication::applicationDirPath() + u"/../test-output/shots/WindowManager"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u'/' + name + u".png"_s));
}

} // namespace

// Add a Server and the Settings window, framed by openbox on a 1280 x 800 screen: each keeps its top
// edge where it opened as it grows, so a click aimed at a field lands on it; the note about a server
// not in known_hosts waits until the name has been typed (the typing rested or the field was left).
TEST(WindowManager, SheetsAndSettingsGrowDownwardFromWhereTheyOpened)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X server: ctest runs this under Xvfb";
    if (qEnvironmentVariable("FERROW_TEST_WM") != u"openbox"_s)
        GTEST_SKIP() << "needs openbox running (the Debian package openbox): ctest starts it under Xvfb";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    if (screen->size() != QSize(1280, 800))
        GTEST_SKIP() << "made for a 1280 x 800 screen";

    Launch launch(std::make_shared<MemoryStore>());
    ASSERT_TRUE(launch.framed());
    RootView& view = launch.window.view();

    view.remote().setSheet(BrowserSheet::AddRemote{});
    SheetFrame* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = view.remoteSheets().open();
            return sheet && sheet->isVisible() && settled(*sheet);
        },
        10000));
    auto* server = sheet->findChild<BrandControl*>(u"server"_s);
    ASSERT_TRUE(server);
    server->click();
    auto* setup = sheet->findChild<RemoteSetupSheet*>();
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->shown(), u"addForm"_s);
    auto* host = sheet->findChild<BrandField*>(u"hostField"_s);
    auto* port = sheet->findChild<BrandField*>(u"portField"_s);
    auto* note = sheet->findChild<QWidget*>(u"identityUnchecked"_s);
    ASSERT_TRUE(host && port && note);
    // The form laid out in its frame: Port stands where it will be seen.
    const auto laidOut = [&] {
        QPoint at = port->mapToGlobal(QPoint(0, 0));
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            if (port->mapToGlobal(QPoint(0, 0)) == at && settled(*sheet))
                return true;
            at = port->mapToGlobal(QPoint(0, 0));
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(laidOut, 5000));
    const int top = sheet->frameGeometry().top();
    const int height = sheet->height();
    const QPoint portAt = port->mapToGlobal(QPoint(0, 0));

    // The first letter of the name: no note yet, the sheet as it was.
    QLineEdit* typed = host->findChild<QLineEdit*>();
    QLineEdit* portTyped = port->findChild<QLineEdit*>();
    ASSERT_TRUE(typed && portTyped);
    typed->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(typed, u"1"_s);
    EXPECT_FALSE(note->isVisible()) << "a note about the name waits until it has been typed";
    EXPECT_EQ(sheet->height(), height);
    QTest::keyClicks(typed, u"92.0.2.7"_s);
    EXPECT_FALSE(note->isVisible());

    // The typing rests: the note shows and the sheet grows downward, Port where it was.
    launch.w.clock.advance(TypingRest::pause);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->isVisible() && (sheet->height() > height || sheet->body()) && laidOut(); }, 5000))
        << "the note shows once the typing rests";
    EXPECT_TRUE(stays(*sheet, top)) << "the sheet kept its top edge: " << frameWords(*sheet) << " from "
                                    << top;
    EXPECT_EQ(port->mapToGlobal(QPoint(0, 0)), portAt)
        << "Port stands where the pointer aims: " << port->mapToGlobal(QPoint(0, 0)).y() << " from "
        << portAt.y() << ", " << frameWords(*sheet) << (sheet->body() ? " scrolling" : "");
    savePicture(u"add-a-server-grown"_s);

    // The name taken away and the field left: the note goes at once; a new name's first letter brings
    // none, and leaving the field for Port brings it at once, with no wait.
    typed->selectAll();
    QTest::keyClick(typed, Qt::Key_Backspace);
    EXPECT_TRUE(note->isVisible()) << "the note stays while the name is being typed";
    portTyped->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(note->isVisible());
    typed->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(typed, u"h"_s);
    EXPECT_FALSE(note->isVisible());
    portTyped->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(*sheet); }, 5000));
    EXPECT_TRUE(stays(*sheet, top)) << frameWords(*sheet);
    EXPECT_EQ(port->mapToGlobal(QPoint(0, 0)), portAt);
    setup->cancel();

    // The Settings window, opened on a short page as the window opens it, then on taller ones.
    SettingsWindow::Options options;
    options.tab = SettingsTab::web;
    QPointer<SettingsWindow> settings =
        new SettingsWindow(launch.w.env, *launch.model, options, &launch.window);
    settings->setAttribute(Qt::WA_DeleteOnClose);
    settings->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->isVisible() && settled(*settings); }, 10000))
        << settings->isVisible() << " " << frameWords(*settings);
    const int settingsTop = settings->frameGeometry().top();
    int tallest = settings->height();
    for (const SettingsTab tab :
         {SettingsTab::transfers, SettingsTab::defaults, SettingsTab::accounts, SettingsTab::updates}) {
        settings->setTab(tab);
        const bool grew =
            QTest::qWaitFor([&] { return settings->height() > tallest && settled(*settings); }, 1000);
        if (!grew)
            continue;
        tallest = settings->height();
        const QRect free = screen->availableGeometry();
        if (settings->frameGeometry().bottom() > free.bottom())
            break;
        EXPECT_TRUE(stays(*settings, settingsTop)) << SettingsTabs::word(tab).toStdString() << ": "
                                                   << frameWords(*settings) << " from " << settingsTop;
    }
    EXPECT_GT(tallest, 0);
    savePicture(u"settings-grown"_s);
    settings->close();
}
