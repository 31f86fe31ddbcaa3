#include "Ferrow/Window/RootWindow.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/WindowLayout.h"

#include <QCloseEvent>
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
    fitScreen();
    resize(WindowLayout::defaultWidth, WindowLayout::defaultHeight);
    m_delegate.setWindow(this);
    m_delegate.setWork(&model);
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
    // Closing the one window is a quit, which may ask first; the quit road ends the application.
    event->ignore();
    m_delegate.requestQuit();
}

} // namespace Ferrow
