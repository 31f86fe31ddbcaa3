#pragma once

#include "RcloneKit/Listing/NameTwins.h"
#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

class BrowserModel;

// The rows of one panel as a table model: the "Shared with me" row where the panel shows it, the
// panel's sorted and filtered entries, and under each unfolded folder the rows shown inside it. It
// holds no order or filter of its own; the panel model does. A new listing or order resets it;
// unfolding and folding insert and remove the rows of that one folder, and changes of values (sizes,
// the spinner of a folder being listed) repaint without moving a row.
class FileListModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    enum Column { nameColumn = 0, modifiedColumn, sizeColumn, kindColumn };
    static constexpr int columns = 4;
    // The fixed ids the column arrangement is stored under.
    static QString columnId(int column);
    static int column(const QString& id);

    enum Role {
        IdRole = Qt::UserRole + 1,
        // The middle that tells a look-alike name from the others, when it has one.
        MiddleRole,
        TwoWaysRole,
        // The folder's contents are being listed for unfolding.
        ListingRole,
        IsDirRole,
        SharedRowRole,
        ModifiedRole,
        // Folders and upload reports are drawn strong.
        StrongRole,
    };

    struct Options {
        // The drawn list shows the panel's own entries only, never what unfolded folders hold.
        bool topRowsOnly = false;
    };

    explicit FileListModel(BrowserModel& browser, QObject* parent = nullptr);
    FileListModel(BrowserModel& browser, Options options, QObject* parent = nullptr);
    ~FileListModel() override;

    // One NUL and "shared-with-me": no listed entry can carry it.
    static const QString& sharedRowId();
    RcloneKit::RemoteEntry sharedRowEntry() const;

    BrowserModel& browser() const { return m_browser; }
    // The entry of a row, or none for an index of no row.
    const RcloneKit::RemoteEntry* entry(const QModelIndex& index) const;
    QModelIndex indexOf(const QString& id, int column = 0) const;
    // Every row in display order, children after their folder (for tests and the selection).
    QStringList shownIds() const;
    // Local folders found on the disk at the last check; the icon of a special folder needs it.
    void setExistingFolders(QSet<QString> paths);

    // Faults in the model's structure against the panel's rows, as sentences; empty when sound.
    QStringList consistencyFaults() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // Rows of a folder came or went, or the whole list was replaced.
    void structureChanged();

private:
    struct Level {
        QString folder;
        quintptr parent = 0;
        int rowInParent = 0;
        QList<RcloneKit::RemoteEntry> rows;
    };

    QList<RcloneKit::RemoteEntry> childrenShown(const QString& folder) const;
    // What the cells read of the panel: while none of it changed (a key press that only moves the
    // selection), nothing is repainted, since announcing every row of a big folder costs the view a
    // pass over all of them.
    struct Look {
        QList<RcloneKit::RemoteEntry> visible;
        QHash<QString, QList<RcloneKit::RemoteEntry>> shownInside;
        QSet<QString> unfolded;
        QSet<QString> unfolding;
        QHash<QString, qint64> folderSizes;
        RcloneKit::NameNotes nameNotes;
        RcloneKit::NameNotes insideNotes;
        // Copies share the panel's storage, so an unchanged part compares at once.
        bool sameAs(const Look& other) const;
    };
    Look lookNow() const;

    void follow();
    // True when rows came or went below this level.
    bool syncLevel(quintptr key);
    std::optional<int> rowIn(quintptr key, const QString& id) const;
    void adopt(const QString& folder, quintptr parentKey, int rowInParent,
               QList<RcloneKit::RemoteEntry> rows);
    void drop(quintptr key);
    void rebuildAll();
    void repaintSoon();
    void indexIds() const;

    BrowserModel& m_browser;
    Options m_options;
    // Level 0 is the panel's own entries, without the "Shared with me" row before them.
    QHash<quintptr, Level> m_levels;
    QHash<QString, quintptr> m_levelOf;
    quintptr m_nextLevel = 1;
    bool m_hasShared = false;
    RcloneKit::RemoteEntry m_shared;
    QSet<QString> m_existingFolders;
    bool m_repaintQueued = false;
    Look m_look;
    // Built when first asked after a change: id → (level, row).
    mutable QHash<QString, QPair<quintptr, int>> m_where;
    mutable bool m_whereFresh = false;
};

} // namespace Ferrow
