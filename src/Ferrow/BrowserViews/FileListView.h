#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <functional>

class QMimeData;
class QStackedLayout;

namespace Ferrow {

class BrowserModel;
class ColumnHeader;
class DrawnRows;
class FinderTable;
class Hairline;
class PanelActions;

// The file list of one panel, below its path bar: the file table for a listed folder with rows, else
// what stands in for them (nothing chosen yet, waiting, a failure with its way out, an empty folder,
// no matches), the remote panel's drop target with its ring, and the hand-over of the keyboard focus.
// Where native tables are not drawn (pictures), it draws the rows itself under its column header.
// It keeps no listing state; every action is one call on the panel model or the actions.
class FileListView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListView)

public:
    FileListView(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent = nullptr);

    // Gives the keyboard focus to the rows, or to the list itself while a state stands in for them.
    void takeFocus();
    // Runs when the list takes the keyboard focus and before every click on a row.
    void setOnActivate(std::function<void()> onActivate);

    // What shows now, for tests: "table", "rows", or the state's words ("Empty folder", "Loading",
    // a failure's sentence, "" for an empty area).
    QString showing() const;
    bool showsTable() const;
    bool narrow() const { return m_narrow; }
    bool dropping() const { return m_dropping; }
    FinderTable* table() const { return m_table; }
    DrawnRows* rows() const { return m_rows; }
    ColumnHeader* header() const { return m_header; }
    // The button of the failed or idle state, for tests (none when the state has none).
    QWidget* stateButton() const { return m_stateButton; }
    // The rows or the table ask for their least (a readable name and a whole size), so that a narrow
    // window takes room from the sidebar before it cuts a name below it or a size at all.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void follow();
    void showState();
    bool drawsTable() const;
    QString stateKey() const;
    QWidget* makeState();
    bool wouldTake(const QMimeData* mime, const QPoint& at) const;

    BrowserModel& m_browser;
    PanelActions& m_actions;
    ViewEnv m_env;
    std::function<void()> m_onActivate;
    ColumnHeader* m_header = nullptr;
    FinderTable* m_table = nullptr;
    DrawnRows* m_rows = nullptr;
    QWidget* m_standIn = nullptr;
    QWidget* m_sharedRow = nullptr;
    Hairline* m_sharedLine = nullptr;
    QStackedLayout* m_pages = nullptr;
    QStackedLayout* m_listing = nullptr;
    QWidget* m_state = nullptr;
    QWidget* m_stateButton = nullptr;
    QString m_stateKey;
    QString m_showing;
    bool m_narrow = false;
    bool m_dropping = false;
};

} // namespace Ferrow
