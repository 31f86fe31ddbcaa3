#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/BrowserViews/SidebarFooter.h"
#include "Ferrow/BrowserViews/SidebarModel.h"
#include "Ferrow/Tuning/TuneModel.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace Ferrow {

class BrowserModel;
class OpenMeter;
class SidebarHost;
class SidebarPicture;

// The items of a remote's context menu, in order, and which of them have something behind them today.
namespace SidebarMenu {

enum class Item { rename, edit, signInAgain, filesAtOnce, divider, remove };
struct Entry {
    Item item;
    QString text;
    QString symbol;
    bool operator==(const Entry&) const = default;
};
struct Offers {
    bool rename = false;
    bool edit = false;
    bool remove = false;
};
// "Sign In Again" only for Google Drive and Dropbox, "Files at once" always; the divider only before
// "Remove Remote…".
QList<Entry> remoteItems(const RcloneKit::Remote& remote, const Offers& offers);

// One item of the "Files at once" submenu: Automatic (value 0) with its number, then each choice.
struct PinItem {
    QString text;
    int value = 0;
    QString tip;
    bool marked = false;
    bool operator==(const PinItem&) const = default;
};
QList<PinItem> pinItems(const TuneModel::PinMenu& menu);

} // namespace SidebarMenu

// What the sidebar's menu and footer open beyond the host's own operations: the sheets of the remote
// setup and of the accounts. Each that is none leaves its item out of the menu or its button off.
struct SidebarCommands {
    std::function<void(const RcloneKit::Remote&)> renameRemote;
    std::function<void(const RcloneKit::Remote&)> editRemote;
    std::function<void(const RcloneKit::Remote&)> removeRemote;
    std::function<void()> addRemote;
    std::function<void()> accounts;
};

// The list of the sidebar: one tree of rows drawn by a delegate, with sections that fold. The arrow keys
// and Home and End move the keyboard mark over every row that can be chosen, across groups and sections;
// Return or Space chooses the marked row, as a click does.
class SidebarList final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarList)

public:
    SidebarList(const ViewEnv& env, SidebarModel& model, QWidget* parent = nullptr);
    SidebarRowSize rowSize() const { return m_rowSize; }
    void setRowSize(SidebarRowSize size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The delegate draws the whole row, its highlight included; the style draws nothing of it.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    // The rows that can be chosen in the open sections, in the order they are drawn.
    QList<QModelIndex> choosable() const;

    SidebarRowSize m_rowSize = SidebarRowSize::medium;
    QPersistentModelIndex m_hover;
};

// The leading column of the window: the list of this computer's places and of the remotes in their
// groups, the daily meter of the open remote, then the footer. Choosing a row opens it in its panel on the
// next turn of the event loop, so no model changes while the list applies the selection; the list follows
// both panels, scrolls to the remote the remote panel opens and is drawn again every 30 seconds so that the
// meters' words move on.
class SidebarView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarView)

public:
    static constexpr int kRedrawSeconds = 30;

    SidebarView(const ViewEnv& env, SidebarHost& host, BrowserModel& remote, BrowserModel& local,
                SidebarCommands commands = {}, QWidget* parent = nullptr);
    ~SidebarView() override;

    // This computer's places, in the order they are listed.
    void setPlaces(QList<DevicePlace> places);
    const QList<DevicePlace>& places() const { return m_places; }
    void setRowSize(SidebarRowSize size);
    // Reads the models again and redraws what changed.
    void refresh();
    // Puts a line of the column (a note about the settings or the remotes) above the footer.
    void addNote(QWidget* note);

    // The rows that stand chosen for the state of both panels.
    QSet<SidebarItem> chosen() const;
    // What the list shows selected now: the user's own choice for the one turn it stands, else `chosen`.
    QSet<SidebarItem> shown() const;
    const std::optional<QSet<SidebarItem>>& left() const { return m_left; }
    // The user changed the list's selection to `selection`.
    void choose(const QSet<SidebarItem>& selection);
    // The context menu of a remote row, made afresh.
    QMenu* remoteMenu(const RcloneKit::Remote& remote, QWidget* parent);

    SidebarList* list() const { return m_list; }
    SidebarModel& model() const { return *m_model; }
    SidebarFooter* footer() const { return m_footer; }
    SidebarPicture* picture() const { return m_picture; }
    // The daily meter of the open remote, under the list.
    OpenMeter* meter() const { return m_meter; }
    bool sectionOpen(const QString& title) const;
    void setSectionOpen(const QString& title, bool open);

signals:
    // A row opened something in this panel.
    void opened(BrowserModel* panel);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> redrawLoop();
    void act(const SidebarItem& item);
    void applySelection();
    void applyExpansion();
    void followRemote();
    void followLocal();
    void selectionEdited();
    void openMenu(const QPoint& at);
    void addPinMenu(QMenu& menu, const SidebarMenu::Entry& entry, const RcloneKit::Remote& remote);

    ViewEnv m_env;
    SidebarHost& m_host;
    BrowserModel& m_remote;
    BrowserModel& m_local;
    SidebarCommands m_commands;
    QList<DevicePlace> m_places;
    SidebarModel* m_model = nullptr;
    SidebarList* m_list = nullptr;
    SidebarPicture* m_picture = nullptr;
    OpenMeter* m_meter = nullptr;
    SidebarFooter* m_footer = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_devicesOpen = true;
    bool m_remotesOpen = true;
    std::optional<QSet<SidebarItem>> m_left;
    // The open remote last seen: the list scrolls on a change, never for the first value.
    std::optional<QString> m_seenRemote;
    // The folder of this computer last drawn: of that panel the sidebar shows only which device holds
    // it, so a key press in its list redraws nothing here.
    std::optional<RcloneKit::RemoteLocation> m_seenLocal;
    bool m_applying = false;
    bool m_looping = false;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
