#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Window/RootView.h"

#include <QMainWindow>

class QAction;

namespace Ferrow {

class AppDelegate;
class AppModel;
class SettingsStore;

// The one window of Ferrow, holding the root view. Closing it is a quit, which may ask first; its
// frame never goes below what the screen has room for, opens inside the screen's free area, comes out
// of maximised with its title bar and borders on the screen, and is kept in the settings, maximised or
// not, for the next launch.
class RootWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootWindow)

public:
    RootWindow(AppModel& model, AppDelegate& delegate, const ViewEnv& env,
               RootView::Parts parts = RootView::standardParts(), QWidget* parent = nullptr);
    ~RootWindow() override;

    RootView& view() const { return *m_view; }
    // Brings the window to the front for a second start: shown again when minimised or hidden, and
    // otherwise as it was, maximised or not.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitScreen();
    // The title bar and borders the window manager draws around the window; none before it is shown.
    QMargins decoration() const;
    // After leaving maximised, and once when the window manager first frames the window: the frame,
    // moved and shrunk inside the free area with its decoration.
    void fitOnScreen();
    void addQuit();
    void placeFirst();
    void keepFrame();
    void keepMaximised();

    AppDelegate& m_delegate;
    SettingsStore& m_store;
    RootView* m_view = nullptr;
    // File ▸ Quit, Ctrl+Q.
    QAction* m_quit = nullptr;
    // For a moment after leaving maximised, while the window manager sends its frame.
    bool m_restoring = false;
    // The window manager has drawn its title bar and borders around the window once.
    bool m_framed = false;
};

} // namespace Ferrow
