/*
 * Presents the browser's rows to Qt as a tree in which an unfolded folder with rows forms a level.
 * An index carries the key of the level its row is in, 0 for the top, and a level records its
 * folder's row and the key above, so parent() needs no search. On a change, follow() either resets
 * the model or lets syncLevel() replace the rows that differ, and gathers changed values into one
 * later repaint. indexOf() and rowIn() use an id map built on demand, which adopt() and drop()
 * keep in step with the levels.
 */
#include "Ferrow/BrowserViews/FileListModel.h"

#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/KindWords.h"
#include "Ferrow/Browser/LocalFolder.h"
#include "Ferrow/BrowserViews/FinderIcons.h"
#include "Ferrow/BrowserViews/FinderText.h"
#include "RcloneKit/Listing/FileKind.h"
#include "RcloneKit/Listing/ListFacts.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <functional>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// Compares ids and order but not the other values: a row whose size or date changed still counts
// as the same row and needs a repaint, not a new structure.
bool sameIds(const QList<RemoteEntry>& a, const QList<RemoteEntry>& b)
{
    if (a.size() != b.size())
        return false;
    // Qt lists share their buffer until one is written to, so equal size and address prove equal
    // content without a walk.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).id != b.at(i).id)
            return false;
    return true;
}

const QIcon& sharedIcon()
{
    static const QIcon icon = [] {
        QPixmap pixmap(32, 32);
        // Set before the painter starts, so it works in logical units: 32 pixels at ratio 2 are 16
        // units, and the middle is (8, 8).
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Glyph::paint(painter, QPointF(8, 8), QStringLiteral("shared.with.you"), 16 / Glyph::kFrame,
                     Palette::textSecondary());
        return QIcon(pixmap);
    }();
    return icon;
}

} // namespace

QString FileListModel::columnId(int column)
{
    switch (column) {
    case nameColumn:
        return QStringLiteral("name");
    case modifiedColumn:
        return QStringLiteral("modified");
    case sizeColumn:
        return QStringLiteral("size");
    case kindColumn:
        return QStringLiteral("kind");
    default:
        return {};
    }
}

// The reverse of columnId, found by trying each column, so a new column needs its case there to be
// found here. An unknown id gives -1.
int FileListModel::column(const QString& id)
{
    for (int c = 0; c < columns; ++c)
        if (columnId(c) == id)
            return c;
    return -1;
}

const QString& FileListModel::sharedRowId()
{
    // A file path cannot hold a null character, so the leading one keeps this id apart from ids
    // that are paths.
    static const QString id = QChar(0) + QStringLiteral("shared-with-me");
    return id;
}

FileListModel::FileListModel(BrowserModel& browser, QObject* parent)
    : FileListModel(browser, Options{}, parent)
{}

FileListModel::FileListModel(BrowserModel& browser, Options options, QObject* parent)
    : QAbstractItemModel(parent), m_browser(browser), m_options(options)
{
    // Gives the model a top level from the start; rebuildAll then clears it and fills in the real
    // one.
    m_levels.insert(0, Level{});
    rebuildAll();
    m_look = lookNow();
    // Both signals lead to the same slot. When both come for one change, the second call finds
    // equal ids and an equal look and emits nothing.
    connect(&browser, &BrowserModel::rowsChanged, this, &FileListModel::follow);
    connect(&browser, &BrowserModel::changed, this, &FileListModel::follow);
}

FileListModel::~FileListModel() = default;

RemoteEntry FileListModel::sharedRowEntry() const
{
    const QString remote = m_browser.location() ? m_browser.location()->remote : QString();
    return RemoteEntry(sharedRowId(), RemoteLocation(remote, QString(), true), true);
}

// Empty for a folder that is folded, or unfolded but without rows in shownInside. Callers make no
// level for an empty answer, so a level below the top has at least one row.
QList<RemoteEntry> FileListModel::childrenShown(const QString& folder) const
{
    if (m_options.topRowsOnly || !m_browser.unfolded().contains(folder))
        return {};
    return m_browser.shownInside().value(folder);
}

void FileListModel::rebuildAll()
{
    m_levels.clear();
    m_levelOf.clear();
    // Set to false before any adopt(), which then skips the id map; indexIds() builds it in one go
    // at the next lookup.
    m_whereFresh = false;
    m_hasShared = !m_options.topRowsOnly && m_browser.showsSharedWithMeRow();
    m_shared = sharedRowEntry();
    m_levels.insert(0, Level{QString(), 0, 0, m_browser.visible()});
    if (m_options.topRowsOnly || m_browser.unfolded().isEmpty())
        return;
    const QList<RemoteEntry>& top = m_levels[0].rows;
    // The shared row takes row 0 of the top level but is not in its list, so the others move down
    // by one: the folder at list position 2 has row 3. Deeper levels have no such shift.
    const int offset = m_hasShared ? 1 : 0;
    for (qsizetype i = 0; i < top.size(); ++i) {
        const RemoteEntry& row = top.at(i);
        if (!row.isDir)
            continue;
        QList<RemoteEntry> children = childrenShown(row.id);
        if (!children.isEmpty())
            adopt(row.id, 0, int(i) + offset, std::move(children));
    }
}

void FileListModel::adopt(const QString& folder, quintptr parentKey, int rowInParent, QList<RemoteEntry> rows)
{
    // Keys count up and are not given out again after a reset or a drop, so an old index finds no
    // level instead of another folder's rows. Key 0 means the top and, in lookups, "no level", so
    // it must not be handed out here.
    const quintptr key = m_nextLevel++;
    m_levels.insert(key, Level{folder, parentKey, rowInParent, rows});
    m_levelOf.insert(folder, key);
    // A map already built is extended in place, so the next lookup needs no full rebuild. A stale
    // one is left for indexIds().
    if (m_whereFresh)
        for (qsizetype i = 0; i < rows.size(); ++i)
            m_where.insert(rows.at(i).id, {key, int(i)});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RemoteEntry& row = rows.at(i);
        if (!row.isDir)
            continue;
        // Folders unfolded inside this one come along in the same call, so the caller's single
        // insert signal covers the whole branch.
        QList<RemoteEntry> children = childrenShown(row.id);
        if (!children.isEmpty())
            adopt(row.id, key, int(i), std::move(children));
    }
}

void FileListModel::drop(quintptr key)
{
    const auto found = m_levels.constFind(key);
    if (found == m_levels.cend())
        return;
    // A copy, because the recursion removes other levels from the container while this loop still
    // walks the rows.
    const Level level = *found;
    for (const RemoteEntry& row : level.rows) {
        if (m_whereFresh)
            m_where.remove(row.id);
        if (row.isDir) {
            const auto below = m_levelOf.constFind(row.id);
            if (below != m_levelOf.cend())
                drop(*below);
        }
    }
    m_levels.remove(key);
    m_levelOf.remove(level.folder);
}

// The visible list is compared by buffer and not by content. The older Look still holds its
// buffer, so that address cannot have been reused for other rows. A copy with equal content counts
// as changed, which costs one repaint and no more.
bool FileListModel::Look::sameAs(const Look& other) const
{
    return visible.constData() == other.visible.constData() && visible.size() == other.visible.size() &&
           shownInside == other.shownInside && unfolded == other.unfolded && unfolding == other.unfolding &&
           folderSizes == other.folderSizes && nameNotes == other.nameNotes &&
           insideNotes == other.insideNotes;
}

FileListModel::Look FileListModel::lookNow() const
{
    return Look{m_browser.visible(),    m_browser.shownInside(), m_browser.unfolded(),
                m_browser.unfolding(),  m_browser.folderSizes(), m_browser.nameNotes(),
                m_browser.insideNotes()};
}

void FileListModel::follow()
{
    const bool hasShared = !m_options.topRowsOnly && m_browser.showsSharedWithMeRow();
    const QList<RemoteEntry>& visible = m_browser.visible();
    Look look = lookNow();
    const bool sameLook = look.sameAs(m_look);
    // Stored before the early return below, so a reset also leaves the new look behind for the
    // next comparison.
    m_look = std::move(look);
    // A change in the top level resets everything, while changes further down are sent as row
    // removals and inserts. After a reset no repaint is queued, as views read all rows again.
    if (hasShared != m_hasShared || !sameIds(m_levels[0].rows, visible)) {
        beginResetModel();
        rebuildAll();
        endResetModel();
        emit structureChanged();
        return;
    }
    // The ids and their places are the same, so the id map stays right and no structure signal is
    // due; new values reach the views through repaintSoon().
    m_levels[0].rows = visible;
    const RemoteEntry shared = sharedRowEntry();
    // The shared entry carries the remote's name, so it can change while the row stays.
    if (shared != m_shared) {
        m_shared = shared;
        if (m_hasShared)
            emit dataChanged(index(0, 0), index(0, columns - 1));
    }
    bool moved = false;
    if (!m_options.topRowsOnly)
        moved = syncLevel(0);
    if (moved)
        emit structureChanged();
    if (!sameLook)
        repaintSoon();
}

// Brings the levels under this one in line with the browser and tells whether any rows were
// inserted or removed through signals.
bool FileListModel::syncLevel(quintptr key)
{
    // The folders of this level that have rows under them now or had before.
    QSet<QString> folders;
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it)
        if (it.key() != 0 && it->parent == key)
            folders.insert(it->folder);
    const QString& holderOfLevel = m_levels.value(key).folder;
    for (const QString& id : m_browser.unfolded()) {
        // A folder without a holder gives a null string, which is also the folder name of the top
        // level, so top folders match there.
        const QString holder = m_browser.holder().value(id);
        if (holder == holderOfLevel && m_browser.shownInside().contains(id))
            folders.insert(id);
    }
    bool moved = false;
    for (const QString& folder : std::as_const(folders)) {
        const std::optional<int> row = rowIn(key, folder);
        const QList<RemoteEntry> fresh = row ? childrenShown(folder) : QList<RemoteEntry>();
        const quintptr childKey = m_levelOf.value(folder, 0);
        const QList<RemoteEntry> old = childKey ? m_levels.value(childKey).rows : QList<RemoteEntry>();
        if (childKey && sameIds(old, fresh)) {
            // Same rows, perhaps with new values: they are replaced quietly, and the search goes
            // on below. A branch that differs needs no such step, since adopt() fills it to its
            // full depth.
            m_levels[childKey].rows = fresh;
            // The call stands first on purpose: behind "moved ||" it would be skipped as soon as
            // one folder had moved.
            moved = syncLevel(childKey) || moved;
            continue;
        }
        if (!row) {
            // The folder itself is gone from this level: its rows went with it.
            drop(childKey);
            continue;
        }
        // Stays valid through both steps below, since they change rows under this folder and not
        // the folder's own row.
        const QModelIndex at = createIndex(*row, 0, key);
        if (childKey) {
            // Qt wants the announced range to match the change made between begin and end. So 3
            // old rows go as 0 to 2, and 5 new ones then come as 0 to 4, in two separate steps.
            beginRemoveRows(at, 0, int(old.size()) - 1);
            drop(childKey);
            endRemoveRows();
            moved = true;
        }
        if (!fresh.isEmpty()) {
            beginInsertRows(at, 0, int(fresh.size()) - 1);
            adopt(folder, key, *row, fresh);
            endInsertRows();
            moved = true;
        }
    }
    return moved;
}

std::optional<int> FileListModel::rowIn(quintptr key, const QString& id) const
{
    indexIds();
    const auto found = m_where.constFind(id);
    // An id known at another level counts as missing here, so a folder that moved is not mistaken
    // for a row of this level.
    if (found == m_where.cend() || found->first != key)
        return std::nullopt;
    return found->second;
}

// Runs over all rows once after a rebuild and returns at once after that. It is const because
// lookups from const methods trigger it. An id found twice keeps just one place.
void FileListModel::indexIds() const
{
    if (m_whereFresh)
        return;
    m_where.clear();
    qsizetype total = 0;
    for (const Level& level : m_levels)
        total += level.rows.size();
    m_where.reserve(total + 1);
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it) {
        const int offset = it.key() == 0 && m_hasShared ? 1 : 0;
        for (qsizetype i = 0; i < it->rows.size(); ++i)
            m_where.insert(it->rows.at(i).id, {it.key(), int(i) + offset});
    }
    if (m_hasShared)
        m_where.insert(sharedRowId(), {0, 0});
    m_whereFresh = true;
}

void FileListModel::repaintSoon()
{
    // Several changes before the event loop turns again share one repaint.
    if (m_repaintQueued)
        return;
    m_repaintQueued = true;
    // The ranges are worked out when the timer fires, so they fit the levels of that moment. With
    // this as context, the call is dropped if the model is gone by then.
    QTimer::singleShot(0, this, [this] {
        m_repaintQueued = false;
        const int top = rowCount();
        if (top > 0)
            emit dataChanged(index(0, 0), index(top - 1, columns - 1));
        for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it) {
            if (it.key() == 0 || it->rows.isEmpty())
                continue;
            // Qt needs both corners of a dataChanged range under one parent, so each level gets
            // its own signal.
            const QModelIndex parentIndex = createIndex(it->rowInParent, 0, it->parent);
            emit dataChanged(index(0, 0, parentIndex),
                             index(int(it->rows.size()) - 1, columns - 1, parentIndex));
        }
    });
}

void FileListModel::setExistingFolders(QSet<QString> paths)
{
    if (paths == m_existingFolders)
        return;
    m_existingFolders = std::move(paths);
    repaintSoon();
}

// The pointer leads into the model's own storage, so use it at once and do not keep it across a
// change. Null stands for an invalid index, one of another model, or one whose level or row is
// gone.
const RemoteEntry* FileListModel::entry(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const quintptr key = index.internalId();
    const auto level = m_levels.constFind(key);
    if (level == m_levels.cend())
        return nullptr;
    int row = index.row();
    if (key == 0 && m_hasShared) {
        if (row == 0)
            return &m_shared;
        // Back from the view's row to the list position: with the shared row shown, row 3 is
        // position 2.
        --row;
    }
    if (row < 0 || row >= level->rows.size())
        return nullptr;
    return &level->rows.at(row);
}

QModelIndex FileListModel::indexOf(const QString& id, int column) const
{
    indexIds();
    const auto found = m_where.constFind(id);
    if (found == m_where.cend())
        return {};
    return createIndex(found->second, column, found->first);
}

QStringList FileListModel::shownIds() const
{
    QStringList out;
    // Lists a folder and then what is under it before going on: A and B with a1 inside A give A,
    // a1, B. consistencyFaults() expects the browser's rows in that same order.
    const std::function<void(quintptr)> walk = [&](quintptr key) {
        const Level& level = m_levels[key];
        for (const RemoteEntry& row : level.rows) {
            out.append(row.id);
            const quintptr below = m_levelOf.value(row.id, 0);
            if (row.isDir && below)
                walk(below);
        }
    };
    if (m_hasShared)
        out.append(sharedRowId());
    walk(0);
    return out;
}

// An empty list means no fault. It compares the shown order with the browser, then the link from
// each level to its folder, then the id map against entry().
QStringList FileListModel::consistencyFaults() const
{
    QStringList faults;
    QStringList expected;
    if (!m_options.topRowsOnly && m_browser.showsSharedWithMeRow())
        expected.append(sharedRowId());
    for (const RemoteEntry& row : m_options.topRowsOnly ? m_browser.visible() : m_browser.rows())
        expected.append(row.id);
    const QStringList shown = shownIds();
    // The message gives just the counts, so two equal numbers mean that the ids or their order
    // differ.
    if (shown != expected)
        faults.append(QStringLiteral("the table shows %1 rows where the panel has %2")
                          .arg(shown.size())
                          .arg(expected.size()));
    // Every level hangs under a folder row that names it.
    for (auto it = m_levels.cbegin(); it != m_levels.cend(); ++it) {
        if (it.key() == 0)
            continue;
        const RemoteEntry* folder = entry(createIndex(it->rowInParent, 0, it->parent));
        if (!folder || folder->id != it->folder)
            faults.append(QStringLiteral("the rows of ") + it->folder +
                          QStringLiteral(" hang under another row"));
    }
    for (const QString& id : shown) {
        const QModelIndex at = indexOf(id);
        const RemoteEntry* found = entry(at);
        if (!found || found->id != id) {
            faults.append(QStringLiteral("the row ") + id + QStringLiteral(" is not where the table says"));
            break;
        }
    }
    return faults;
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columns)
        return {};
    quintptr key = 0;
    if (parent.isValid()) {
        const RemoteEntry* folder = entry(parent);
        // Rows hang under column 0 alone, as is usual for Qt tree models; rowCount() and
        // hasChildren() keep the same rule.
        if (!folder || parent.column() != 0)
            return {};
        key = m_levelOf.value(folder->id, 0);
        if (!key)
            return {};
    }
    if (row >= rowCount(parent))
        return {};
    // The key is that of the level the new row is in, not that of its parent row, and parent() and
    // entry() rely on this.
    return createIndex(row, column, key);
}

QModelIndex FileListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const auto level = m_levels.constFind(child.internalId());
    if (level == m_levels.cend())
        return {};
    // For a child in level 5 that records row 3 and parent key 0, this gives row 3 of the top
    // level.
    return createIndex(level->rowInParent, 0, level->parent);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // Asked for every index a view makes: the level is looked at where it is, never copied.
    const auto rowsOf = [this](quintptr key) {
        const auto level = m_levels.constFind(key);
        return level == m_levels.cend() ? 0 : int(level->rows.size());
    };
    if (!parent.isValid())
        return rowsOf(0) + (m_hasShared ? 1 : 0);
    if (parent.column() != 0)
        return 0;
    const RemoteEntry* folder = entry(parent);
    if (!folder || !folder->isDir)
        return 0;
    const quintptr key = m_levelOf.value(folder->id, 0);
    return key ? rowsOf(key) : 0;
}

int FileListModel::columnCount(const QModelIndex&) const
{
    return columns;
}

// May be true while rowCount() is 0: a folder not yet unfolded has no level, but a view must know
// that it can be opened.
bool FileListModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    if (m_options.topRowsOnly || parent.column() != 0)
        return false;
    const RemoteEntry* folder = entry(parent);
    return folder && folder->isDir && folder->id != sharedRowId();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    const RemoteEntry* row = entry(index);
    if (!row)
        return {};
    const bool shared = row->id == sharedRowId();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case nameColumn:
            return shared ? QStringLiteral("Shared with me") : row->location.name();
        case modifiedColumn:
            return FinderText::date(row->modified, FinderText::DateLength::longForm);
        case sizeColumn:
            return shared ? QStringLiteral("--") : FinderText::size(*row, m_browser.folderSizes());
        case kindColumn:
            return shared ? QStringLiteral("Folder") : KindWords::describe(ListFacts::kindKey(*row));
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() != nameColumn)
            return {};
        // The shared row is tested before the folder case, so it gets its own icon on the local
        // side too.
        if (shared)
            return sharedIcon();
        if (row->isDir && m_browser.side() == BrowserModel::Side::local)
            return FinderIcons::forLocalFolder(row->location.path,
                                               m_existingFolders.contains(row->location.path));
        return FinderIcons::forKind(ListFacts::kindKey(*row));
    case Qt::ToolTipRole:
        if (index.column() != nameColumn)
            return {};
        return shared ? QStringLiteral("What other people have shared with this account.")
                      : FinderText::nameTip(*row, data(index, TwoWaysRole).toBool());
    case Qt::TextAlignmentRole:
        return index.column() == sizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case IdRole:
        return row->id;
    case MiddleRole: {
        // The notes of the top rows are tried first, then those of rows inside unfolded folders.
        // With neither, the value is invalid, which DrawnRowCells tests for.
        auto found = m_browser.nameNotes().middles.constFind(row->id);
        if (found == m_browser.nameNotes().middles.cend()) {
            found = m_browser.insideNotes().middles.constFind(row->id);
            if (found == m_browser.insideNotes().middles.cend())
                return {};
        }
        return *found;
    }
    case TwoWaysRole:
        return m_browser.nameNotes().twoWays.contains(row->id) ||
               m_browser.insideNotes().twoWays.contains(row->id);
    case ListingRole:
        return m_browser.unfolding().contains(row->id);
    case IsDirRole:
        return row->isDir;
    case SharedRowRole:
        return shared;
    case ModifiedRole:
        // A row without a date gives an invalid value, not an invalid date wrapped in a valid one.
        return row->modified ? QVariant(*row->modified) : QVariant();
    case StrongRole:
        return row->isDir || fileKindOf(row->location.name()) == FileKind::report;
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case nameColumn:
        return QStringLiteral("Name");
    case modifiedColumn:
        return QStringLiteral("Date Modified");
    case sizeColumn:
        return QStringLiteral("Size");
    case kindColumn:
        return QStringLiteral("Kind");
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    const RemoteEntry* row = entry(index);
    if (!row)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool shared = row->id == sharedRowId();
    // Rows can be dragged out of the local side, but the shared row has no file behind it and is
    // left out.
    if (!shared && m_browser.side() == BrowserModel::Side::local)
        flags |= Qt::ItemIsDragEnabled;
    // Has to agree with hasChildren(), since a view may trust this flag and not ask further.
    if (!row->isDir || shared || m_options.topRowsOnly)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace Ferrow
