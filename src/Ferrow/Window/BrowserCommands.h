#pragma once

#include "Ferrow/Services/DiagnosticsActions.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace Ferrow {

class AppModel;
class BrowserModel;

// The commands of the window's menu bar, each a QAction over the focused panel: File (uploads,
// downloads, remotes, folder operations), View (status panel, order, sizes, filter, refresh), Go
// (history and places) and Help (the journal and the diagnostic report). Sending and fetching files
// always act on the remote panel of the pair. The actions carry the window's keys; their enabled
// states, check marks and the status label follow the panels and the root model as they change.
class BrowserCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserCommands)

public:
    // The panel that has the focus now; none when no panel has.
    using Focused = std::function<BrowserModel*()>;

    // The actions are added to `owner`, so their keys work wherever the owner's window has the focus.
    BrowserCommands(AppModel& app, Focused focus, QWidget* owner);
    ~BrowserCommands() override;

    // By name: "upload", "uploadFolder", "download", "addRemote", "newFolder", "rename", "delete",
    // "back", "forward", "up", "typePath", "status", "sortName", "sortKind", "sortModified",
    // "sortSize", "sizes", "filter", "refresh", "showLog", "makeReport", "settings".
    QAction* action(const QString& name) const;
    QStringList names() const { return m_order; }
    // The File, View, Go and Help menus, in that order.
    void fill(QMenuBar& bar);
    QMenu* sortMenu() const { return m_sortMenu; }
    // Panels whose changes move the enabled states.
    void follow(BrowserModel& panel);
    // Reads the focused panel again: enabled states, check marks, the status label.
    void refresh();
    DiagnosticsActions& diagnostics() { return m_diagnostics; }

signals:
    // File ▸ Settings… (Ctrl+,): the settings window should open.
    void settingsAsked();

private:
    BrowserModel* focused() const;
    // The remote panel of the pair: the focused one, or its partner while that lives.
    BrowserModel* remotePanel() const;
    QAction* add(const QString& name, const QString& label, QList<QKeySequence> keys,
                 std::function<void()> act);

    AppModel& m_app;
    Focused m_focused;
    QWidget* m_owner;
    DiagnosticsActions m_diagnostics;
    QHash<QString, QAction*> m_actions;
    QStringList m_order;
    QMenu* m_sortMenu = nullptr;
    // Last, so the report's work ends before the rest goes.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
