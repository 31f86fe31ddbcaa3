#include "Ferrow/BrowserViews/FinderTable.h"

#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FileMenu.h"
#include "Ferrow/BrowserViews/FinderCells.h"
#include "Ferrow/BrowserViews/FinderIcons.h"
#include "Ferrow/BrowserViews/FinderText.h"
#include "Ferrow/BrowserViews/ListInput.h"
#include "Ferrow/BrowserViews/PanelActions.h"
#include "Ferrow/BrowserViews/PreviewPanel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// Within this many pixels of a row's top or bottom edge, a drop goes between rows.
constexpr int kBetween = 4;
// A name of usual length, that the other columns narrow for, and the least of a name that stays readable.
constexpr int kUsualName = 20;
constexpr int kLeastName = 12;

int columnOf(SortKey key)
{
    switch (key) {
    case SortKey::name:
        return FileListModel::nameColumn;
    case SortKey::size:
        return FileListModel::sizeColumn;
    case SortKey::modified:
        return FileListModel::modifiedColumn;
    case SortKey::kind:
        return FileListModel::kindColumn;
    }
    return FileListModel::nameColumn;
}

QPalette tablePalette(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Palette::panel());
        palette.setColor(group, QPalette::AlternateBase, Palette::withOpacity(Palette::panel2(), 0.5));
        palette.setColor(group, QPalette::Highlight, Palette::chosen(false));
        palette.setColor(group, QPalette::HighlightedText, Palette::text());
        palette.setColor(group, QPalette::Text, Palette::text());
    }
    return palette;
}

} // namespace

FinderTable::FinderTable(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent)
    : QTreeView(parent), m_browser(browser), m_actions(actions), m_env(env)
{
    m_model = new FileListModel(browser, this);
    setModel(m_model);
    m_cells = new FinderCells(this);
    setItemDelegate(m_cells);
    setAccessibleName(browser.side() == BrowserModel::Side::local ? QStringLiteral("Files on this computer")
                                                                  : QStringLiteral("Files on the remote"));
    setUniformRowHeights(true);
    // Bands are painted row by row in drawRow, with the chosen rows in the panel's own colour.
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setPalette(tablePalette(Palette::qtPalette()));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &FinderTable::showMenu);

    const bool local = browser.side() == BrowserModel::Side::local;
    setDragEnabled(local && !env.isSnapshot);
    setAcceptDrops(!local && !env.isSnapshot);
    setDragDropMode(local ? QAbstractItemView::DragOnly : QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::CopyAction);

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(60);
    // The name takes what the other columns leave, down to a readable width, or what the user drags it
    // to (fitColumns).
    head->setSectionResizeMode(FileListModel::nameColumn, QHeaderView::Interactive);
    head->setSectionResizeMode(FileListModel::sizeColumn, QHeaderView::Fixed);
    head->setSectionResizeMode(FileListModel::modifiedColumn, QHeaderView::Interactive);
    head->setSectionResizeMode(FileListModel::kindColumn, QHeaderView::Interactive);
    // A title wider than its column is cut with "…" rather than clipped mid-letter.
    head->setTextElideMode(Qt::ElideRight);
    m_columns = FinderColumns::decode(browser.app().settings().finderColumns());
    applyColumns();
    connect(head, &QHeaderView::sectionMoved, this, [this] { saveColumns(); });
    connect(head, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_following)
            return;
        if (logical == FileListModel::nameColumn) {
            m_nameByUser = size;
            fitColumns(logical);
            return;
        }
        // The user's own width: no longer one that gave way.
        m_gaveWay.remove(logical);
        saveColumns();
        fitColumns(logical);
    });
    connect(head, &QHeaderView::sortIndicatorChanged, this, &FinderTable::sortProposed);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(head, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { headerMenu()->popup(header()->mapToGlobal(at)); });
    connect(&browser.app().settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key != u"finderColumns.2")
            return;
        const FinderColumns stored = FinderColumns::decode(m_browser.app().settings().finderColumns());
        if (stored == m_columns)
            return;
        m_columns = stored;
        applyColumns();
    });

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (m_following)
            return;
        if (const RemoteEntry* entry = m_model->entry(index)) {
            m_expanded.insert(entry->id);
            m_browser.unfold(*entry, false);
        }
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (m_following)
            return;
        if (const RemoteEntry* entry = m_model->entry(index)) {
            m_expanded.remove(entry->id);
            m_browser.fold(*entry);
        }
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_expanded.clear();
        m_synced.clear();
        m_syncedShared = false;
    });
    connect(m_model, &FileListModel::structureChanged, this, &FinderTable::followStructure);
    connect(&browser, &BrowserModel::changed, this, &FinderTable::followModel);

    m_spinner.setInterval(100);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_cells->setSpinnerPhase(++m_spinPhase);
        viewport()->update();
    });
    m_focusRequest = browser.focusListRequest();
    followStructure();
    followModel();
}

FinderTable::~FinderTable()
{
    if (m_preview)
        delete m_preview;
}

void FinderTable::followModel()
{
    syncSort();
    syncSelection();
    if (m_browser.focusListRequest() != m_focusRequest) {
        m_focusRequest = m_browser.focusListRequest();
        setFocus(Qt::OtherFocusReason);
    }
    const bool listing = !m_browser.unfolding().isEmpty() && !m_env.isSnapshot;
    if (listing && !m_spinner.isActive())
        m_spinner.start();
    else if (!listing)
        m_spinner.stop();
    if (m_preview && m_preview->isVisible())
        m_preview->showItems(QuickLookFiles::urls(m_browser.selectedEntries()), m_preview->current());
}

void FinderTable::followStructure()
{
    syncExpanded();
    m_synced.clear();
    m_syncedShared = false;
    syncSelection();
}

void FinderTable::syncSort()
{
    const EntrySort sort = m_browser.sort();
    const int column = columnOf(sort.key);
    const Qt::SortOrder order = sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (header()->sortIndicatorSection() == column && header()->sortIndicatorOrder() == order)
        return;
    m_following = true;
    header()->setSortIndicator(column, order);
    m_following = false;
}

void FinderTable::sortProposed(int section, Qt::SortOrder order)
{
    if (m_following)
        return;
    const std::optional<EntrySort> next =
        FinderSort::proposed(m_browser.sort(), FileListModel::columnId(section), order == Qt::AscendingOrder);
    if (next)
        m_browser.setSort(*next);
    // The indicator shows the model's order, whatever the header proposed.
    syncSort();
}

void FinderTable::syncExpanded()
{
    m_following = true;
    const QSet<QString>& unfolded = m_browser.unfolded();
    for (auto it = m_expanded.begin(); it != m_expanded.end();) {
        if (unfolded.contains(*it)) {
            ++it;
            continue;
        }
        const QModelIndex at = m_model->indexOf(*it);
        if (at.isValid())
            setExpanded(at, false);
        it = m_expanded.erase(it);
    }
    for (const QString& id : unfolded) {
        const QModelIndex at = m_model->indexOf(id);
        if (!at.isValid())
            continue;
        if (!isExpanded(at))
            setExpanded(at, true);
        m_expanded.insert(id);
    }
    m_following = false;
}

void FinderTable::syncSelection()
{
    const bool shared = m_browser.sharedRowChosen();
    const QSet<QString>& ids = m_browser.selection().ids;
    if (shared == m_syncedShared && (shared || ids == m_synced))
        return;
    m_syncedShared = shared;
    m_synced = shared ? QSet<QString>() : ids;
    // Rows of one level in a run become one range, so a whole chosen folder is one range.
    QList<QModelIndex> places;
    places.reserve(shared ? 1 : ids.size());
    const auto place = [&](const QString& id) {
        const QModelIndex at = m_model->indexOf(id);
        if (at.isValid())
            places.append(at);
    };
    if (shared)
        place(FileListModel::sharedRowId());
    else
        for (const QString& id : ids)
            place(id);
    std::sort(places.begin(), places.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.internalId() != b.internalId() ? a.internalId() < b.internalId() : a.row() < b.row();
    });
    QItemSelection selection;
    for (qsizetype i = 0; i < places.size();) {
        qsizetype j = i;
        while (j + 1 < places.size() && places.at(j + 1).internalId() == places.at(i).internalId() &&
               places.at(j + 1).row() == places.at(j).row() + 1)
            ++j;
        selection.select(places.at(i), places.at(j).siblingAtColumn(FileListModel::columns - 1));
        i = j + 1;
    }
    m_following = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const std::optional<QString> cursor =
        shared ? std::optional<QString>(FileListModel::sharedRowId()) : m_browser.selection().cursor;
    if (cursor) {
        const QModelIndex at = m_model->indexOf(*cursor);
        if (at.isValid()) {
            selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
            scrollTo(at);
        }
    }
    m_following = false;
}

QSet<QString> FinderTable::chosenIds() const
{
    QSet<QString> ids;
    const QModelIndexList rows = selectionModel()->selectedRows(FileListModel::nameColumn);
    ids.reserve(rows.size());
    for (const QModelIndex& row : rows)
        if (const RemoteEntry* entry = m_model->entry(row))
            ids.insert(entry->id);
    return ids;
}

void FinderTable::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (m_following)
        return;
    QSet<QString> ids = chosenIds();
    if (onActivate)
        onActivate();
    if (ids.size() == 1 && ids.contains(FileListModel::sharedRowId())) {
        m_syncedShared = true;
        m_synced.clear();
        m_browser.chooseSharedWithMeRow();
        return;
    }
    ids.remove(FileListModel::sharedRowId());
    m_syncedShared = false;
    m_synced = ids;
    m_browser.choose(ids);
}

void FinderTable::fitTitles()
{
    const FinderColumns standard = FinderColumns::standard();
    for (const int column : {int(FileListModel::modifiedColumn), int(FileListModel::kindColumn)}) {
        if (m_columns.columns.at(column).width != standard.columns.at(column).width)
            continue;
        const int whole = header()->sectionSizeHint(column);
        if (header()->sectionSize(column) < whole)
            header()->resizeSection(column, whole);
    }
}

void FinderTable::applyColumns()
{
    const bool following = m_following;
    m_following = true;
    m_columns.applyTo(*header());
    if (m_narrow)
        for (int column = 0; column < m_columns.columns.size(); ++column)
            if (!m_columns.columns.at(column).whenNarrow)
                header()->setSectionHidden(column, true);
    fitTitles();
    m_gaveWay.clear();
    m_following = following;
    fitColumns();
}

int FinderTable::nameWidth(int characters) const
{
    return indentation() + FinderCells::nameWidth(characters);
}

void FinderTable::fitColumns(int keep)
{
    QHeaderView* head = header();
    const int room = viewport()->width();
    if (room <= 0)
        return;
    const bool following = m_following;
    m_following = true;
    // Kind gives way first, then the date; the size keeps its fixed width.
    const int giving[] = {FileListModel::kindColumn, FileListModel::modifiedColumn};
    QHash<int, int> wanted;
    int others =
        head->isSectionHidden(FileListModel::sizeColumn) ? 0 : head->sectionSize(FileListModel::sizeColumn);
    for (const int column : giving)
        if (!head->isSectionHidden(column)) {
            wanted.insert(column, m_gaveWay.value(column, head->sectionSize(column)));
            others += wanted.value(column);
        }
    int missing = nameWidth(kUsualName) + others - room;
    for (const int column : giving) {
        if (!wanted.contains(column))
            continue;
        int width = wanted.value(column);
        if (missing > 0 && column != keep) {
            const int given = std::clamp(width - FinderColumns::leastWidth(column), 0, missing);
            width -= given;
            missing -= given;
            others -= given;
        }
        if (width < wanted.value(column))
            m_gaveWay.insert(column, wanted.value(column));
        else
            m_gaveWay.remove(column);
        if (head->sectionSize(column) != width)
            head->resizeSection(column, width);
    }
    // Past the least widths the name keeps its own, and the list scrolls sideways to the rest.
    const int name = std::max({nameWidth(kLeastName), room - others, m_nameByUser});
    if (head->sectionSize(FileListModel::nameColumn) != name)
        head->resizeSection(FileListModel::nameColumn, name);
    m_following = following;
}

bool FinderTable::viewportEvent(QEvent* event)
{
    const bool handled = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        fitColumns();
    return handled;
}

void FinderTable::setNarrow(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    applyColumns();
}

void FinderTable::saveColumns()
{
    // The widths that gave way are not the user's choice, nor the columns the narrow layout leaves out.
    if (m_following)
        return;
    FinderColumns read = FinderColumns::readFrom(*header(), m_columns);
    for (auto it = m_gaveWay.cbegin(); it != m_gaveWay.cend(); ++it)
        read.columns[it.key()].width = m_columns.columns.at(it.key()).width;
    if (m_narrow)
        for (int column = 0; column < read.columns.size(); ++column)
            if (!read.columns.at(column).whenNarrow)
                read.columns[column].visible = m_columns.columns.at(column).visible;
    m_columns = read;
    m_browser.app().settings().setFinderColumns(m_columns.encode());
}

void FinderTable::open(QSet<QString> ids)
{
    if (ids.size() == 1 && ids.contains(FileListModel::sharedRowId())) {
        if (m_browser.showsSharedWithMeRow() && m_browser.location())
            m_browser.go(RemoteLocation(m_browser.location()->remote, QString(), true), true);
        return;
    }
    if (ids.size() != 1)
        return;
    const RemoteEntry* entry = m_model->entry(m_model->indexOf(*ids.cbegin()));
    // A copy: going there replaces the table's rows, the entry among them.
    if (entry && entry->isDir)
        m_browser.go(RemoteLocation(entry->location), true);
}

QMenu* FinderTable::headerMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The name always shows, so it is not offered.
    for (const int column : {int(FileListModel::modifiedColumn), int(FileListModel::sizeColumn),
                             int(FileListModel::kindColumn)}) {
        QAction* action = menu->addAction(m_model->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!header()->isSectionHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool on) {
            // Turned on or off in a narrow list, the column shows there or not from now on.
            if (m_narrow)
                m_columns.columns[column].whenNarrow = on;
            header()->setSectionHidden(column, !on);
            saveColumns();
            fitColumns();
        });
    }
    return menu;
}

QMenu* FinderTable::menuFor(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return FileMenu::background(m_browser, m_actions, this);
    QList<RemoteEntry> targets;
    for (const RemoteEntry& row : m_browser.rows())
        if (ids.contains(row.id))
            targets.append(row);
    if (targets.isEmpty())
        return nullptr;
    return FileMenu::forRows(m_browser, m_actions, targets, this);
}

void FinderTable::showMenu(const QPoint& at)
{
    if (m_env.isSnapshot)
        return;
    const QModelIndex index = indexAt(at);
    QSet<QString> ids;
    if (const RemoteEntry* entry = m_model->entry(index)) {
        const QSet<QString> chosen = chosenIds();
        ids = chosen.contains(entry->id) ? chosen : QSet<QString>{entry->id};
    }
    if (QMenu* menu = menuFor(ids))
        menu->popup(viewport()->mapToGlobal(at));
}

void FinderTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const RemoteEntry* entry = m_model->entry(index);
    if (!entry)
        return;
    const QSet<QString> chosen = chosenIds();
    open(chosen.contains(entry->id) ? chosen : QSet<QString>{entry->id});
}

std::unique_ptr<QMimeData> FinderTable::dragData(const RemoteEntry& entry)
{
    if (m_browser.side() != BrowserModel::Side::local || entry.id == FileListModel::sharedRowId())
        return nullptr;
    return m_actions.beginDrag(m_browser, entry);
}

void FinderTable::startDrag(Qt::DropActions)
{
    const RemoteEntry* entry = m_model->entry(currentIndex());
    if (!entry)
        return;
    std::unique_ptr<QMimeData> mime = dragData(*entry);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime.release());
    drag->setPixmap(
        m_model->data(currentIndex().siblingAtColumn(0), Qt::DecorationRole).value<QIcon>().pixmap(32, 32));
    // Dropped or not, the drag's data goes with the drag, and the panel forgets it then.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

std::optional<FinderTable::DropTarget> FinderTable::dropTargetAt(const QPoint& point,
                                                                 const QList<QUrl>& urls) const
{
    if (m_browser.side() != BrowserModel::Side::remote || m_env.isSnapshot || !m_browser.location())
        return std::nullopt;
    const bool anyFile =
        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (!anyFile || !m_browser.canReach())
        return std::nullopt;
    const auto openFolder = [this]() -> std::optional<DropTarget> {
        if (m_browser.atSharedWithMeTop())
            return std::nullopt;
        return DropTarget{};
    };
    const QModelIndex index = indexAt(point);
    const RemoteEntry* entry = m_model->entry(index);
    if (!entry)
        return openFolder();
    if (entry->id == FileListModel::sharedRowId())
        return std::nullopt;
    const QRect rowRect = visualRect(index);
    const bool between = point.y() < rowRect.top() + kBetween || point.y() > rowRect.bottom() - kBetween;
    const QString holder = m_browser.holder().value(entry->id);
    const auto intoHolder = [&]() -> std::optional<DropTarget> {
        if (holder.isEmpty())
            return openFolder();
        const RemoteEntry* folder = m_model->entry(m_model->indexOf(holder));
        if (!folder)
            return std::nullopt;
        return DropTarget{folder->location, holder};
    };
    if (between || !entry->isDir)
        return intoHolder();
    return DropTarget{entry->location, entry->id};
}

void FinderTable::setDrop(std::optional<DropTarget> drop)
{
    const bool same = drop.has_value() == m_drop.has_value() && (!drop || drop->row == m_drop->row);
    m_drop = std::move(drop);
    if (!same)
        viewport()->update();
}

void FinderTable::dragEnterEvent(QDragEnterEvent* event)
{
    const auto target = dropTargetAt(event->position().toPoint(), ListInput::fileUrls(event->mimeData()));
    setDrop(target);
    if (target) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FinderTable::dragMoveEvent(QDragMoveEvent* event)
{
    const auto target = dropTargetAt(event->position().toPoint(), ListInput::fileUrls(event->mimeData()));
    setDrop(target);
    if (target) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FinderTable::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDrop(std::nullopt);
    event->accept();
}

void FinderTable::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = ListInput::fileUrls(event->mimeData());
    const auto target = dropTargetAt(event->position().toPoint(), urls);
    setDrop(std::nullopt);
    if (!target) {
        event->ignore();
        return;
    }
    const QList<QUrl> sending = m_actions.filesDropped(m_browser, urls);
    const bool taken = m_actions.upload(m_browser, sending, target->into);
    // A drop on a row counts as taken whatever the upload answers; on the list only when it went.
    if (taken || target->row) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FinderTable::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!m_drop)
        return;
    QRectF ring = QRectF(viewport()->rect()).adjusted(6, 6, -6, -6);
    if (m_drop->row) {
        const QRect row = visualRect(m_model->indexOf(*m_drop->row));
        if (!row.isValid())
            return;
        ring = QRectF(6, row.top(), viewport()->width() - 12, row.height());
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void FinderTable::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    const int height = std::max(1, option.rect.height());
    const int visualRow = (option.rect.top() + verticalOffset()) / height;
    const QRect band(0, option.rect.top(), viewport()->width(), option.rect.height());
    painter->fillRect(band, Palette::panel());
    if (visualRow % 2)
        painter->fillRect(band, Palette::withOpacity(Palette::panel2(), 0.5));
    QTreeView::drawRow(painter, option, index);
    if (selectionModel()->isSelected(index)) {
        // The chosen band in the panel's own colour: every darker pixel (the band under it, whatever
        // the style drew) takes it, the brighter text and symbols stay.
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Lighten);
        painter->fillRect(band, Palette::chosen(hasFocus()));
        painter->restore();
    }
    // The row the arrow keys start from, while they act here: the panel's frame says only which list
    // they act on.
    const QModelIndex current = currentIndex();
    if (hasFocus() && current.isValid() && current.row() == index.row() &&
        current.parent() == index.parent()) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Palette::accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(band).adjusted(6.75, 1.75, -6.75, -1.75), 5, 5);
        painter->restore();
    }
}

void FinderTable::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    // The chosen rows stand out more while the list has the focus.
    viewport()->update();
    if (onActivate)
        onActivate();
}

void FinderTable::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void FinderTable::togglePreview()
{
    if (m_preview && m_preview->isVisible()) {
        m_preview->close();
        return;
    }
    const QList<QUrl> urls = QuickLookFiles::urls(m_browser.selectedEntries());
    if (urls.isEmpty())
        return;
    if (!m_preview) {
        m_preview = new PreviewPanel(m_actions, this);
        connect(m_preview, &PreviewPanel::closed, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
    m_preview->showItems(urls, urls.constFirst());
    if (!m_env.isSnapshot)
        m_preview->show();
}

bool FinderTable::handleKey(QKeyEvent* event)
{
    if (const std::optional<bool> shared = ListInput::sharedKey(m_browser, m_actions, *event))
        return *shared;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Down:
        if (alt) {
            m_browser.openSelection();
            return true;
        }
        return false;
    case Qt::Key_Space:
        if (m_browser.side() != BrowserModel::Side::local)
            return false;
        if (m_preview && m_preview->isVisible()) {
            m_preview->close();
            return true;
        }
        if (QuickLookFiles::urls(m_browser.selectedEntries()).isEmpty())
            return false;
        togglePreview();
        return true;
    case Qt::Key_Right:
        return !ctrl && !alt && m_browser.unfoldChosen(false);
    case Qt::Key_Left:
        return !ctrl && !alt && m_browser.foldChosen();
    case Qt::Key_Asterisk:
        if (!ctrl && !alt && m_browser.unfoldChosen(true))
            return true;
        break;
    case Qt::Key_Up:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return false;
    default:
        break;
    }
    return ListInput::typeAhead(m_browser, *event);
}

void FinderTable::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The tree view finds a row by searching from the last row it looked up, and reaches the first
    // row from any other only after every other row: leaving the first row in 300,000 rows would walk
    // them all to repaint the row left. Then the rows shown are repainted instead.
    if (previous.isValid() && previous.row() == 0 && !previous.parent().isValid()) {
        QTreeView::currentChanged(current, QModelIndex());
        viewport()->update();
        return;
    }
    QTreeView::currentChanged(current, previous);
}

void FinderTable::keyPressEvent(QKeyEvent* event)
{
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace Ferrow
