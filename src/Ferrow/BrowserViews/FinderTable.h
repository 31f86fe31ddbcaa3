#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/BrowserViews/FinderColumns.h"
#include "Ferrow/BrowserViews/PreviewPanel.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

class BrowserModel;
class FileListModel;
class FinderCells;
class PanelActions;

// The listing of one panel as a file manager's list view: sortable, arrangeable columns (stored under
// "finderColumns.2"), folders unfolded in place, alternating bands, a context menu, keys, a preview
// of this computer's files, drags out of the local panel and drops of files onto the remote one. It
// keeps no list state: selection, order, filter and unfolded folders are the panel model's. Built for
// folders of 100,000 entries: one model over the panel's rows, uniform rows, only visible rows painted.
class FinderTable final : public QTreeView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FinderTable)

public:
    FinderTable(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent = nullptr);
    ~FinderTable() override;

    FileListModel& listModel() const { return *m_model; }
    FinderCells& cells() const { return *m_cells; }
    // Runs before every selection change the user makes and when the table takes the focus.
    std::function<void()> onActivate;

    // What a drop at `point` (viewport coordinates) would do: its target folder (none: the open
    // folder) when it would be taken, else nothing. Public for the list around it and for tests.
    struct DropTarget {
        std::optional<RcloneKit::RemoteLocation> into;
        // The folder row that shows the ring, or none for the whole list.
        std::optional<QString> row;
    };
    std::optional<DropTarget> dropTargetAt(const QPoint& point, const QList<QUrl>& urls) const;
    // The ring shown now.
    const std::optional<DropTarget>& dropShown() const { return m_drop; }

    // The narrow layout of a list under 600 points: the name, the size and what the user turned on
    // there. What the user turns on or off, moves or widens in it is stored as at any width; the date
    // the layout leaves out stays as it was and comes back when the list is wide again.
    void setNarrow(bool narrow);
    bool narrow() const { return m_narrow; }

    // The double-click action for the rows with these ids. By value: opening a folder replaces the
    // rows, and with them the chosen set a caller may have read the ids from.
    void open(QSet<QString> ids);
    // The menu for these ids: the rows' menu, the background's for none, or no menu.
    QMenu* menuFor(const QSet<QString>& ids);
    // The headings' menu, not yet shown: a check for each column that may be hidden. It goes when closed.
    QMenu* headerMenu();
    // What a drag that starts on the row carries: every chosen file's URL as text/uri-list on the
    // local panel; nothing on the remote one, whose paths mean nothing to a file manager.
    std::unique_ptr<QMimeData> dragData(const RcloneKit::RemoteEntry& entry);

    PreviewPanel* preview() const { return m_preview; }
    // Answers whether the key was used (tests send keys through it as the table receives them).
    bool handleKey(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void followModel();
    void followStructure();
    void syncSelection();
    void syncSort();
    void syncExpanded();
    void saveColumns();
    // Widens a column at its standard width to its whole title; a width the user chose stays.
    void fitTitles();
    // The stored arrangement on the header, less what the narrow layout leaves out, then fitted to the
    // list's width.
    void applyColumns();
    // Gives the name the room the other columns leave, and never less than a readable name's: short
    // of room for a whole name of usual length, Kind narrows first, then the date, each to its least
    // width (never `keep`, the column the user is resizing); then the name narrows to about twelve
    // characters, and past that the list scrolls sideways. A name the user dragged wider keeps that width.
    void fitColumns(int keep = -1);
    // The name column's width for about `characters` characters beside the icon and the unfold arrow.
    int nameWidth(int characters) const;
    void sortProposed(int section, Qt::SortOrder order);
    void showMenu(const QPoint& at);
    void togglePreview();
    QSet<QString> chosenIds() const;
    void setDrop(std::optional<DropTarget> drop);

    BrowserModel& m_browser;
    PanelActions& m_actions;
    ViewEnv m_env;
    FileListModel* m_model = nullptr;
    FinderCells* m_cells = nullptr;
    FinderColumns m_columns;
    QPointer<PreviewPanel> m_preview;
    std::optional<DropTarget> m_drop;
    QSet<QString> m_expanded;
    // The selection last given to the view or taken from it.
    QSet<QString> m_synced;
    bool m_syncedShared = false;
    QTimer m_spinner;
    int m_spinPhase = 0;
    int m_focusRequest = 0;
    // Set while the table itself changes its selection, sort or folding to follow the model.
    bool m_following = false;
    bool m_narrow = false;
    // The columns narrowed for want of room, with the width each had before: the width shown and
    // kept again once there is room.
    QHash<int, int> m_gaveWay;
    // The width the user dragged the name to, while the table lives.
    int m_nameByUser = 0;
};

} // namespace Ferrow
