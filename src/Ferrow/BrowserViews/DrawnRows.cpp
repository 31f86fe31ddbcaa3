/*
 * Draws the panel's entries through a delegate and turns mouse, key and drag events into calls on
 * the browser model and the panel actions. The browser owns the selection and the cursor; a change
 * there first updates the list model, then reaches followModel, which repaints and moves the focus
 * or the scroll position. Hover and drop row live in the view, and the delegate reads them while
 * painting. In a snapshot the press, move, key and menu handlers return without acting, so the
 * rows are only drawn.
 */
#include "Ferrow/BrowserViews/DrawnRows.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FileMenu.h"
#include "Ferrow/BrowserViews/FileRow.h"
#include "Ferrow/BrowserViews/ListInput.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace Ferrow {

using namespace RcloneKit;

// A friend of the view that reads its hover, drop row and narrow state at paint time. It keeps no
// state of its own, so after a change a viewport update is enough.
class DrawnRowCells final : public QStyledItemDelegate {
public:
    explicit DrawnRowCells(DrawnRows& rows) : QStyledItemDelegate(&rows), m_rows(rows) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(m_rows.viewport()->width(), FileRow::height);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const RemoteEntry* entry = m_rows.m_model->entry(index);
        if (!entry)
            return;
        const BrowserModel& browser = m_rows.m_browser;
        FileRow::Look look;
        look.selected = browser.selection().ids.contains(entry->id);
        look.focused = m_rows.hasFocus();
        look.dropTarget = m_rows.m_dropRow == entry->id;
        look.hovering = !m_rows.m_env.isSnapshot && m_rows.m_hover == index;
        look.narrow = m_rows.m_narrow;
        if (entry->isDir) {
            // A folder with no known size leaves folderSize at its default, which keeps "not
            // known" apart from a size that was found.
            const auto size = browser.folderSizes().constFind(entry->id);
            if (size != browser.folderSizes().cend())
                look.folderSize = *size;
        }
        // The model answers with an invalid value when a row has no middle text. Calling
        // toString() on that would set an empty text instead of leaving the field alone.
        const QVariant middle = index.data(FileListModel::MiddleRole);
        if (middle.isValid())
            look.middle = middle.toString();
        look.twoWays = index.data(FileListModel::TwoWaysRole).toBool();
        // Read again at each paint, so new widths or a new order show with the next repaint. A
        // setting that fromJson cannot read falls back to the default columns.
        look.columns = ListColumns::fromJson(browser.app().settings().columns()).value_or(ListColumns());
        const QRectF rect(0, option.rect.top(), m_rows.viewport()->width(), option.rect.height());
        FileRow::paint(*painter, rect, *entry, look);
    }

private:
    DrawnRows& m_rows;
};

DrawnRows::DrawnRows(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent)
    : QListView(parent), m_browser(browser), m_actions(actions), m_env(env)
{
    // Must be made before the connect at the end: the model's constructor connects to the same
    // signal, and Qt runs direct slots in the order they were connected. So the model already has
    // the new rows when followModel looks up the cursor.
    m_model = new FileListModel(browser, FileListModel::Options{true}, this);
    setModel(m_model);
    // setItemDelegate takes no ownership; the delegate is freed as a child of the view.
    setItemDelegate(new DrawnRowCells(*this));
    // Lets Qt use one size hint for all rows instead of asking for each, which holds because the
    // height is the constant FileRow::height.
    setUniformItemSizes(true);
    // Qt's own selection stays off, since the chosen ids are in the browser and the delegate
    // paints them from there.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Files"));
    // A transparent base and no automatic fill let whatever lies behind the list show between and
    // under the rows.
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
    viewport()->setAutoFillBackground(false);
    if (env.isSnapshot) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Drops are taken on the remote side and drags start on the local side, where
        // mousePressEvent sets m_dragFrom.
        setAcceptDrops(browser.side() == BrowserModel::Side::remote);
    }
    // Counts the present request as seen, so one made before this view existed does not pull the
    // focus here.
    m_focusRequest = browser.focusListRequest();
    connect(&browser, &BrowserModel::changed, this, &DrawnRows::followModel);
}

void DrawnRows::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    viewport()->update();
}

void DrawnRows::followModel()
{
    viewport()->update();
    if (m_browser.focusListRequest() != m_focusRequest) {
        m_focusRequest = m_browser.focusListRequest();
        if (!m_env.isSnapshot)
            setFocus(Qt::OtherFocusReason);
    }
    // The list follows the cursor with the least scrolling.
    const std::optional<QString>& cursor = m_browser.selection().cursor;
    // Scrolls just when the cursor changed, so other news from the browser, such as a folder size,
    // leaves the user's scroll position alone.
    if (cursor != m_cursor) {
        m_cursor = cursor;
        if (cursor && !m_env.isSnapshot) {
            const QModelIndex at = m_model->indexOf(*cursor);
            if (at.isValid())
                scrollTo(at, QAbstractItemView::EnsureVisible);
        }
    }
}

void DrawnRows::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // The chosen rows stand out more while the list has the focus.
    viewport()->update();
    if (onActivate)
        onActivate();
}

void DrawnRows::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

// The base class is not called, which keeps QListView's own selection and drag start out of the
// way. Any button takes the focus, but only a left press on a row counts as a click.
void DrawnRows::mousePressEvent(QMouseEvent* event)
{
    if (m_env.isSnapshot)
        return;
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    const RemoteEntry* entry = m_model->entry(index);
    if (!entry || event->button() != Qt::LeftButton)
        return;
    // Needed besides focusInEvent, because setFocus sends no such event when the list already has
    // the focus.
    if (onActivate)
        onActivate();
    m_browser.click(*entry, event->modifiers());
    if (m_browser.side() == BrowserModel::Side::local)
        m_dragFrom = event->position().toPoint();
}

void DrawnRows::mouseMoveEvent(QMouseEvent* event)
{
    if (m_env.isSnapshot)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The persistent index follows its row when others are inserted or removed, and turns invalid
    // when the model resets.
    if (QPersistentModelIndex(index) != m_hover) {
        m_hover = index;
        viewport()->update();
    }
    // The distance is the sum of both axes. With a start distance of 10, a move of 6 across and 3
    // down (9) waits, and 6 across and 4 down (10) starts the drag.
    if (!m_dragFrom || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *m_dragFrom).manhattanLength() < QApplication::startDragDistance())
        return;
    const RemoteEntry* entry = m_model->entry(indexAt(*m_dragFrom));
    // Cleared before the drag is tried, so one press starts at most one drag, also when beginDrag
    // gives nothing.
    m_dragFrom.reset();
    if (!entry)
        return;
    std::unique_ptr<QMimeData> mime = m_actions.beginDrag(m_browser, *entry);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the mime data, hence release(). exec returns once the drag is over.
    drag->setMimeData(mime.release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

void DrawnRows::mouseReleaseEvent(QMouseEvent*)
{
    m_dragFrom.reset();
}

void DrawnRows::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_env.isSnapshot)
        return;
    const RemoteEntry* entry = m_model->entry(indexAt(event->position().toPoint()));
    if (entry && entry->isDir)
        m_browser.go(entry->location, true);
}

void DrawnRows::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    m_hover = QPersistentModelIndex();
    viewport()->update();
}

void DrawnRows::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_env.isSnapshot)
        return;
    const RemoteEntry* entry = m_model->entry(indexAt(event->pos()));
    QMenu* menu = nullptr;
    if (!entry) {
        menu = FileMenu::background(m_browser, m_actions, this);
    } else {
        // A right click on a chosen row acts on the whole selection; on another row it acts on
        // that row alone and leaves the selection as it was.
        const QList<RemoteEntry> targets = m_browser.selection().ids.contains(entry->id)
                                               ? m_browser.selectedEntries()
                                               : QList<RemoteEntry>{*entry};
        menu = FileMenu::forRows(m_browser, m_actions, targets, this);
    }
    menu->popup(event->globalPos());
}

bool DrawnRows::handleKey(QKeyEvent* event)
{
    // A set value is final even when it is false: neither the keys below nor the type-ahead is
    // tried then.
    if (const std::optional<bool> shared = ListInput::sharedKey(m_browser, m_actions, *event))
        return *shared;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        // False makes keyPressEvent ignore the event, so the key goes on to the parent widget.
        if (ctrl || alt)
            return false;
        m_browser.move(-1, shift);
        return true;
    case Qt::Key_Down:
        if (alt) {
            m_browser.openSelection();
            return true;
        }
        if (ctrl)
            return false;
        m_browser.move(1, shift);
        return true;
    case Qt::Key_Home:
        m_browser.moveToEdge(true, shift);
        return true;
    case Qt::Key_End:
        m_browser.moveToEdge(false, shift);
        return true;
    case Qt::Key_PageUp:
        m_browser.move(-10, shift);
        return true;
    case Qt::Key_PageDown:
        m_browser.move(10, shift);
        return true;
    case Qt::Key_A:
        // Without Ctrl the letter goes on to the type-ahead. On macOS Qt reports the Command key
        // as ControlModifier.
        if (ctrl && !alt) {
            m_browser.selectAll();
            return true;
        }
        break;
    default:
        break;
    }
    return ListInput::typeAhead(m_browser, *event);
}

void DrawnRows::keyPressEvent(QKeyEvent* event)
{
    if (!m_env.isSnapshot && handleKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

std::optional<QString> DrawnRows::folderRowAt(const QPoint& point) const
{
    const RemoteEntry* entry = m_model->entry(indexAt(point));
    if (!entry || !entry->isDir)
        return std::nullopt;
    return entry->id;
}

void DrawnRows::dragEnterEvent(QDragEnterEvent* event)
{
    // Applies the move rules at once, so the highlight and the answer are there before the pointer
    // moves again.
    dragMoveEvent(event);
}

void DrawnRows::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint at = event->position().toPoint();
    const RemoteEntry* entry = m_model->entry(indexAt(at));
    const std::optional<QString> folder = folderRowAt(at);
    if (folder != m_dropRow) {
        m_dropRow = folder;
        viewport()->update();
    }
    const bool reach = m_browser.canReach() && !ListInput::fileUrls(event->mimeData()).isEmpty();
    // A file row takes nothing; the list around the rows takes the rest.
    if (!reach || (entry && !entry->isDir) || (!entry && m_browser.atSharedWithMeTop())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DrawnRows::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropRow.reset();
    viewport()->update();
    event->accept();
}

void DrawnRows::dropEvent(QDropEvent* event)
{
    const QPoint at = event->position().toPoint();
    const RemoteEntry* entry = m_model->entry(indexAt(at));
    m_dropRow.reset();
    viewport()->update();
    const QList<QUrl> urls = ListInput::fileUrls(event->mimeData());
    // Asked again at the drop, because the browser's reach may have changed since the last move
    // event.
    if (urls.isEmpty() || !m_browser.canReach() || (entry && !entry->isDir)) {
        event->ignore();
        return;
    }
    const QList<QUrl> sending = m_actions.filesDropped(m_browser, urls);
    if (entry) {
        m_actions.upload(m_browser, sending, entry->location);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // The space around the rows names no folder, so nullopt is passed, and the result of upload
    // decides whether the drop is accepted.
    if (!m_browser.atSharedWithMeTop() && m_actions.upload(m_browser, sending, std::nullopt)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace Ferrow
