#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The shown rows' ids, first row first, with each id's row: a key press in a folder of 300,000 rows
// finds the cursor by its id instead of scanning the rows. Made once per change of the rows.
class ListOrder {
public:
    ListOrder() = default;
    ListOrder(QStringList ids);

    const QStringList& ids() const { return m_ids; }
    qsizetype size() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    const QString& at(qsizetype row) const { return m_ids.at(row); }
    // The row of `id`, or -1 when it is not shown.
    qsizetype indexOf(const QString& id) const;

private:
    QStringList m_ids;
    QHash<QString, qsizetype> m_rows;
};

// The selection of a file list with a file manager's click and arrow-key behaviour: the chosen ids, the
// anchor (the fixed end of a Shift range) and the cursor (the moving end). Operations that depend on
// row order take the shown rows' ids, first row first, so one selection survives any sort or filter.
struct ListSelection {
    // The keys held with a click: `toggle` (Ctrl) adds or removes the row, `extend` (Shift) selects
    // the range from the anchor; with both, the range replaces the selection.
    struct ClickKeys {
        bool toggle = false;
        bool extend = false;
    };

    QSet<QString> ids;
    std::optional<QString> anchor;
    std::optional<QString> cursor;

    bool isEmpty() const { return ids.isEmpty(); }
    bool operator==(const ListSelection&) const = default;

    void clear();
    void select(const QString& only);
    void click(const QString& id, ClickKeys keys, const ListOrder& order);
    // An arrow key: `delta` rows, negative is up; `extend` when Shift is held.
    void move(int delta, bool extend, const ListOrder& order);
    // Home (`first`) or End.
    void moveToEdge(bool first, bool extend, const ListOrder& order);
    void selectAll(const ListOrder& order);
    // Adopts the set the list view reports, placing anchor and cursor as a file manager would.
    void take(const QSet<QString>& selected, const ListOrder& order);
    // Drops every id, and an anchor or cursor, that is not allowed (no longer shown).
    void keep(const QSet<QString>& allowed);
    // The same for the ids of `shown`.
    void keep(const ListOrder& shown);

private:
    void goTo(qsizetype row, bool extend, const ListOrder& order);
};

} // namespace RcloneKit
