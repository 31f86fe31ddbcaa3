#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <functional>
#include <optional>

namespace Ferrow {

class BrowserModel;
class FileListModel;
class PanelActions;

// The drawn file list: the panel's own entries as drawn rows (no unfolded children) for places where
// native tables are not drawn, such as pictures. The rows choose, open, drag and take drops through
// the panel model as the table does; still pictures draw them without any of that. Uniform rows over
// the same table model, so a long folder costs what its visible rows cost.
class DrawnRows final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DrawnRows)

public:
    DrawnRows(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent = nullptr);

    FileListModel& listModel() const { return *m_model; }
    std::function<void()> onActivate;
    void setNarrow(bool narrow);
    bool narrow() const { return m_narrow; }
    // The folder row a drag of files hovers over.
    const std::optional<QString>& dropRow() const { return m_dropRow; }
    // The key table of the drawn list; true when the key was used.
    bool handleKey(QKeyEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class DrawnRowCells;
    void followModel();
    // What a drag over the row at `point` means here: the folder row it would go into, or none.
    std::optional<QString> folderRowAt(const QPoint& point) const;

    BrowserModel& m_browser;
    PanelActions& m_actions;
    ViewEnv m_env;
    FileListModel* m_model = nullptr;
    bool m_narrow = false;
    QPersistentModelIndex m_hover;
    std::optional<QString> m_dropRow;
    std::optional<QPoint> m_dragFrom;
    std::optional<QString> m_cursor;
    int m_focusRequest = 0;
};

} // namespace Ferrow
