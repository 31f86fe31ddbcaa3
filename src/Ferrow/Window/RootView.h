#pragma once

#include "Ferrow/App/QueueReads.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/MacDevices.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/WindowLayout.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;

namespace Ferrow {

class AppModel;
class BrowserCommands;
class BrowserModel;
class DeviceList;
class DockTile;
class FeedbackKeeper;
class HelpTipLayer;
class RemotePanel;
class SettingsWindow;
class SidebarLink;
class SidebarView;
class LocalPanel;
class StatusHost;
class StatusSlot;
class TopBar;
class WindowActions;

// The content of the main window: the top bar over the sidebar column and the two browser panels, the
// sheets of both panels and the password sheet. It owns the two panels' models, keeps which panel is
// active, and runs the window's own work: the launch, the launcher entry's loop and a look at rclone's
// configuration each time the application comes to the front.
class RootView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootView)

public:
    // Runs after the root model's start in place of the return to the last places and the offer to
    // install (the self-test's sequence). Under way it is cancelled with the view's own work.
    using AfterStart =
        std::function<QCoro::Task<void>(AppModel& app, BrowserModel& remote, RcloneKit::CancelToken token)>;

    // What the view is made with beyond the root model; the defaults are a real window's.
    struct Parts {
        // The file list of each panel.
        FileListMaker fileList;
        // The session bus the launcher entry is sent on; none sends nothing.
        std::optional<QDBusConnection> bus;
        // The jobs the top bar and the launcher entry read; none reads the root model's queue.
        std::function<QueueReads::Jobs()> jobs;
        // The status panel, placed at the right of the panels while the root model shows transfers,
        // made over the root model's status host; none places nothing.
        std::function<QWidget*(const ViewEnv&, StatusHost&, BrowserModel& remote)> statusPanel;
        // This computer's places in the sidebar, fixed (pictures, tests); none follows the computer's own,
        // except in a picture, which lists none.
        std::optional<QList<DevicePlace>> places;
        // Set for a launch that drives the window itself: no panel goes back to its last place, even
        // when the remotes arrive later, and the launcher entry is never touched.
        AfterStart afterStart;
    };
    static Parts standardParts();
    // Parts that send nothing anywhere, with the sample computer's places: for pictures.
    static Parts pictureParts();

    RootView(const ViewEnv& env, AppModel& app, Parts parts, QWidget* parent = nullptr);
    ~RootView() override;

    BrowserModel& remote() const { return *m_remote; }
    BrowserModel& local() const { return *m_local; }
    Panel active() const { return m_active; }
    // The model the menus and keys act on: the active panel's.
    BrowserModel& activeModel() const;
    void activate(Panel panel);

    TopBar* topBar() const { return m_topBar; }
    LocalPanel* localPanel() const { return m_localPanel; }
    RemotePanel* remotePanel() const { return m_remotePanel; }
    // The feedback form of the account page, kept while the page shows the same account.
    FeedbackKeeper* pageFeedback() const { return m_pageFeedback; }
    HelpTipLayer* tipLayer() const { return m_layer; }
    // The status panel, when one was given; shown while the root model shows transfers.
    QWidget* statusPanel() const { return m_status; }
    StatusSlot* statusSlot() const { return m_statusSlot; }
    SidebarView* sidebar() const { return m_sidebar; }
    SheetHost& remoteSheets() const { return *m_remoteSheets; }
    SheetHost& localSheets() const { return *m_localSheets; }
    PasswordHost& passwordSheet() const { return *m_password; }
    DockTile& dock() const { return *m_dock; }
    // Opens the settings window, or raises the one already open.
    void openSettings();
    SettingsWindow* settingsWindow() const;
    // The window's commands on the active panel, by name (see BrowserCommands).
    QAction* action(const QString& name) const;
    BrowserCommands& commands() const { return *m_commands; }
    // The width of the row under the top bar, as last laid out.
    int rowWidth() const { return m_rowWidth; }
    int statusPanelWidth() const { return WindowLayout::statusPanelWidth(m_rowWidth); }

    // Reads the queue once: the launcher entry and the top bar's figures. The loop calls it twice a
    // second while something depends on the time (a countdown, work under way) and sleeps otherwise;
    // pictures call it once.
    void readQueue();
    // The window's present: the one reading of the wall clock that the top bar's countdown and the
    // status panel's rows both count from. While something counts down, the loop alone moves it, on
    // each of its passes, and tells both at once; at rest every call reads the clock.
    QDateTime now();
    // The room sheets open in, in global coordinates: between the sidebar and the status panel (or the
    // window's right edge while it is hidden), below the panels' heads.
    QRect sheetArea() const;
    // Words of the sidebar column: the remotes left out and a settings file in trouble.
    QString leftOutText() const;
    QString settingsProblemText() const;
    QString uploadsUnreadText() const;
    QString quotaUnreadText() const;

signals:
    void activeChanged(BrowserModel* model);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab walk every control of the view in reading order.
    bool focusNextPrevChild(bool next) override;

private:
    QCoro::Task<void> launch();
    QCoro::Task<void> dockLoop();
    // The queue's jobs as they come and go, and each change of one: the figures are read again once
    // the event loop comes round, however many changes a turn brings.
    void watchQueue();
    void readSoon();
    // One reading of the queue. A reading for a job's change redraws the sidebar only when a lamp
    // changed: a transfer changes its job at every line it reads, while the sidebar's rows are worked
    // out from every remote. The loop's readings, twice a second, redraw it whatever changed.
    void read(bool forChange);
    void followApp();
    void placeStatus();
    void followRemote();
    QWidget* makeSidebar();
    // The sheet that adds, edits, renames or removes a remote over `panel`.
    SheetFrame* remoteSetupSheet(BrowserModel& panel, const BrowserSheet& sheet, QWidget* window);
    void fillSidebar();
    void makeActions();

    ViewEnv m_env;
    AppModel& m_app;
    Parts m_parts;
    std::unique_ptr<BrowserModel> m_remote;
    std::unique_ptr<BrowserModel> m_local;
    std::unique_ptr<WindowActions> m_panelActions;
    Panel m_active = Panel::remote;
    int m_rowWidth = 0;
    TopBar* m_topBar = nullptr;
    QWidget* m_row = nullptr;
    LocalPanel* m_localPanel = nullptr;
    RemotePanel* m_remotePanel = nullptr;
    FeedbackKeeper* m_pageFeedback = nullptr;
    std::unique_ptr<SidebarLink> m_sidebarLink;
    std::unique_ptr<DeviceList> m_devices;
    SidebarView* m_sidebar = nullptr;
    QWidget* m_statusLine = nullptr;
    QWidget* m_status = nullptr;
    StatusSlot* m_statusSlot = nullptr;
    QLabel* m_leftOut = nullptr;
    QLabel* m_settingsProblem = nullptr;
    QLabel* m_uploadsUnread = nullptr;
    QLabel* m_quotaUnread = nullptr;
    HelpTipLayer* m_layer = nullptr;
    std::unique_ptr<SheetHost> m_remoteSheets;
    std::unique_ptr<SheetHost> m_localSheets;
    std::unique_ptr<PasswordHost> m_password;
    std::unique_ptr<DockTile> m_dock;
    std::unique_ptr<BrowserCommands> m_commands;
    // Made when asked for and gone when closed, so each opening starts afresh.
    QPointer<SettingsWindow> m_settingsWindow;
    QHash<QUuid, QPointer<QObject>> m_watchedJobs;
    bool m_readPending = false;
    // When the queue was last read: a burst of changes is read at most every kReadEvery.
    QElapsedTimer m_lastRead;
    static constexpr qint64 kReadEvery = 100;
    // Set when the view begins to go.
    bool m_ending = false;
    // The values the reactions last saw: they act on changes only, never on the first value.
    QList<RcloneKit::Remote> m_seenRemotes;
    int m_seenReloads = 0;
    bool m_launched = false;
    // Whether the last reading showed anything that changes with the time alone; while not, the loop
    // waits for `m_wake` rather than on the clock.
    bool m_needsTime = false;
    RcloneKit::AsyncEvent m_wake;
    // Whether the loop runs and so moves `m_now`; a picture or a scripted launch reads the clock each time.
    bool m_keepsTime = false;
    QDateTime m_now;
    // The lamps of the remotes, in the root model's order, as the sidebar last drew them.
    QList<LampState> m_seenLamps;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
