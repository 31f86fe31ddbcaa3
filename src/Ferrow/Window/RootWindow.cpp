#include "Ferrow/Window/RootWindow.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/WindowLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

namespace Ferrow {

RootWindow::RootWindow(AppModel& model, AppDelegate& delegate, const ViewEnv& env, RootView::Parts parts,
                       QWidget* parent)
    : QMainWindow(parent), m_delegate(delegate)
{
    setWindowTitle(QStringLiteral("Ferrow"));
    WindowChrome::apply(*this, env);
    m_view = new RootView(env, model, std::move(parts), this);
    setCentralWidget(m_view);
    m_view->commands().fill(*menuBar());
    addQuit();
    fitScreen();
    resize(WindowLayout::defaultWidth, WindowLayout::defaultHeight);
    m_delegate.setWindow(this);
    m_delegate.setWork(&model);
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
    m_quit->setShortcutContext(Qt::WindowShortcut);
    connect(m_quit, &QAction::triggered, this, [this] { m_delegate.requestQuit(); });
    addAction(m_quit);
    for (QAction* menu : menuBar()->actions()) {
        if (menu->menu() && menu->text() == QLatin1String("&File")) {
            menu->menu()->addSeparator();
            menu->menu()->addAction(m_quit);
        }
    }
}

void RootWindow::fitScreen()
{
    const QScreen* on = screen();
    setMinimumSize(WindowLayout::minimumFrame(on ? on->availableSize() : QSize()));
}

void RootWindow::showEvent(QShowEvent* event)
{
    fitScreen();
    QMainWindow::showEvent(event);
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
