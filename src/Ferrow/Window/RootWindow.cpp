#include "Ferrow/Window/RootWindow.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Settings/SettingsStore.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/WindowLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace Ferrow {

RootWindow::RootWindow(AppModel& model, AppDelegate& delegate, const ViewEnv& env, RootView::Parts parts,
                       QWidget* parent)
    : QMainWindow(parent), m_delegate(delegate), m_store(model.settings().store())
{
    setWindowTitle(QStringLiteral("Ferrow"));
    WindowChrome::apply(*this, env);
    m_view = new RootView(env, model, std::move(parts), this);
    setCentralWidget(m_view);
    m_view->commands().fill(*menuBar());
    addQuit();
    fitScreen();
    placeFirst();
    m_delegate.setWindow(this);
    // A job's end reaches the queue's count of finished jobs; a task's every step, the task list.
    m_delegate.setWork(&model, [&model](QObject* context, const std::function<void()>& changed) {
        connect(&model.queue(), &RcloneKit::TransferQueue::jobsChanged, context, changed);
        connect(&model.queue(), &RcloneKit::TransferQueue::finishedCountChanged, context, changed);
        connect(&model.uploads(), &UploadTaskCenter::listChanged, context, changed);
    });
}

RootWindow::~RootWindow()
{
    // The view's models wait for their last rclone runs by running the event loop. That happens while
    // this window is still whole: from QWidget's teardown of its children, events reach widgets whose
    // window is half destroyed.
    delete m_view;
    m_view = nullptr;
}

void RootWindow::addQuit()
{
    m_quit = new QAction(QStringLiteral("Quit"), this);
    m_quit->setObjectName(QStringLiteral("quit"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Every window of the program quits with it: the settings window too, while it has the focus.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, [this] { m_delegate.requestQuit(); });
    addAction(m_quit);
    for (QAction* menu : menuBar()->actions()) {
        if (menu->menu() && menu->text() == QLatin1String("&File")) {
            menu->menu()->addSeparator();
            menu->menu()->addAction(m_quit);
        }
    }
}

void RootWindow::bringToFront()
{
    // Not showNormal(): that would take a maximised window out of its state and leave the frame the
    // size of the free area, with its title bar off the screen.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void RootWindow::fitScreen()
{
    const QScreen* on = screen();
    setMinimumSize(WindowLayout::minimumFrame(on ? on->availableSize() : QSize(), decoration()));
}

QMargins RootWindow::decoration() const
{
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins around(inside.left() - frame.left(), inside.top() - frame.top(),
                          frame.right() - inside.right(), frame.bottom() - inside.bottom());
    // A window manager that has not placed the window yet reports nothing, never less than nothing.
    return QMargins(std::max(0, around.left()), std::max(0, around.top()), std::max(0, around.right()),
                    std::max(0, around.bottom()));
}

void RootWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const Qt::WindowStates was = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    keepMaximised();
    if (!(was & Qt::WindowMaximized) ||
        (now & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // The window manager sends the restored frame and its decoration around the change of state,
    // before or after it, in one message or several: each frame that arrives within a second is
    // fitted. A frame the user moves later is left alone.
    m_restoring = true;
    QTimer::singleShot(0, this, [this] { fitOnScreen(); });
    QTimer::singleShot(1000, this, [this] { m_restoring = false; });
}

void RootWindow::fitOnScreen()
{
    const QMargins around = decoration();
    // The first frame the window manager draws says how much room it takes: the smallest size and a
    // frame placed before it was known (at launch, from the last one) are fitted to it once.
    const bool framed = !m_framed && !around.isNull();
    if (framed)
        m_framed = true;
    if ((!m_restoring && !framed) ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        if (framed)
            fitScreen();
        return;
    }
    const QScreen* on = screen();
    if (!on)
        return;
    fitScreen();
    const QRect fitted = WindowLayout::restoredFrame(on->availableGeometry(), around, geometry());
    if (fitted != geometry())
        setGeometry(fitted);
}

namespace {

// The frame of the window at its last move or resize, for the next launch.
const QString kFrameKey = QStringLiteral("windowFrame");
// 1 while the window is maximised, so that one quit so comes back so.
const QString kMaximisedKey = QStringLiteral("windowMaximised");

} // namespace

void RootWindow::placeFirst()
{
    const QScreen* on = screen();
    const std::optional<QString> text = m_store.string(kFrameKey);
    const WindowLayout::FirstFrame first = WindowLayout::firstFrame(
        on ? on->availableGeometry() : QRect(), text ? WindowLayout::frameFromText(*text) : std::nullopt,
        m_store.integer(kMaximisedKey).value_or(0) == 1);
    setGeometry(first.frame);
    if (first.maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void RootWindow::keepFrame()
{
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QString text = WindowLayout::frameText(geometry());
    if (m_store.string(kFrameKey) != text)
        m_store.set(text, kFrameKey);
}

void RootWindow::keepMaximised()
{
    // Minimised, a window keeps what it was; before it is shown, the state is the launch's own.
    if (!isVisible() || (windowState() & Qt::WindowMinimized))
        return;
    const qint64 maximised = (windowState() & Qt::WindowMaximized) ? 1 : 0;
    if (m_store.integer(kMaximisedKey).value_or(0) != maximised)
        m_store.set(maximised, kMaximisedKey);
}

void RootWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitOnScreen();
    keepFrame();
}

void RootWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitOnScreen();
    keepFrame();
}

void RootWindow::showEvent(QShowEvent* event)
{
    fitScreen();
    QMainWindow::showEvent(event);
    // A window manager frames the window before it first shows it, often without moving or resizing
    // its inside: the frame is looked at when the window is first exposed.
    if (!m_framed)
        if (QWindow* handle = windowHandle())
            handle->installEventFilter(this);
}

bool RootWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && !m_framed) {
        QTimer::singleShot(0, this, [this] {
            fitOnScreen();
            if (m_framed && windowHandle())
                windowHandle()->removeEventFilter(this);
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    // Closing the one window is a quit, which may ask first; the quit road ends the application and
    // closes the window again once the quit is approved, and that close is never refused.
    if (m_delegate.quitApproved()) {
        event->accept();
        return;
    }
    event->ignore();
    m_delegate.requestQuit();
}

} // namespace Ferrow
