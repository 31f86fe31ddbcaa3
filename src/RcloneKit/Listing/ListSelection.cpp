/*
 * Keeps the selected ids together with an anchor, where a range starts, and a cursor, where the
 * last step ended. Clicks and key moves look ids up in a ListOrder, work on row numbers and turn
 * the result back into ids, so a selection survives re-sorting. Extending replaces the selection
 * with the rows between anchor and target, whereas take accepts a finished set and works out
 * anchor and cursor from what changed.
 */
#include "RcloneKit/Listing/ListSelection.h"

#include <algorithm>

namespace RcloneKit {

ListOrder::ListOrder(QStringList ids) : m_ids(std::move(ids))
{
    m_rows.reserve(m_ids.size());
    // Backwards, so that an id shown twice keeps its first row, as a scan from the top would find it.
    for (qsizetype i = m_ids.size() - 1; i >= 0; --i)
        m_rows.insert(m_ids.at(i), i);
}

qsizetype ListOrder::indexOf(const QString& id) const
{
    return m_rows.value(id, -1);
}

namespace {
// Both ends are included and may come in either order, but both must be valid rows of the order.
QSet<QString> range(const ListOrder& order, qsizetype from, qsizetype to)
{
    if (from > to)
        std::swap(from, to);
    QSet<QString> out;
    out.reserve(to - from + 1);
    for (qsizetype i = from; i <= to; ++i)
        out.insert(order.at(i));
    return out;
}

qsizetype positionOf(const std::optional<QString>& id, const ListOrder& order)
{
    return id ? order.indexOf(*id) : -1;
}
} // namespace

void ListSelection::clear()
{
    ids.clear();
    anchor.reset();
    cursor.reset();
}

void ListSelection::select(const QString& only)
{
    ids = {only};
    anchor = only;
    cursor = only;
}

void ListSelection::click(const QString& id, ClickKeys keys, const ListOrder& order)
{
    const qsizetype from = positionOf(anchor, order);
    const qsizetype to = order.indexOf(id);
    // A clicked id outside the shown rows cannot span a range; it is taken as a plain click.
    if (keys.extend && from >= 0 && to >= 0) {
        // The anchor stays put, so the next extending click spans from the same row: anchor at 2,
        // clicks at 5 and then 1 select 2 to 5, then 1 to 2.
        ids = range(order, from, to);
        cursor = id;
        return;
    }
    if (keys.toggle) {
        // remove returns false when the id was not selected, which is the case for adding it.
        // Anchor and cursor move to the id even when it was just deselected.
        if (!ids.remove(id))
            ids.insert(id);
        anchor = id;
        cursor = id;
        return;
    }
    select(id);
}

void ListSelection::goTo(qsizetype row, bool extend, const ListOrder& order)
{
    // The row must be within the order; move and moveToEdge return early on an empty order for
    // this reason.
    const QString& target = order.at(row);
    if (!extend) {
        select(target);
        return;
    }
    // The range starts at the anchor if it is shown, else at the cursor, else at the target row
    // itself, which then selects just that row.
    qsizetype start = positionOf(anchor, order);
    if (start < 0)
        start = positionOf(cursor, order);
    if (start < 0)
        start = row;
    if (!anchor)
        anchor = order.at(start);
    ids = range(order, start, row);
    cursor = target;
}

void ListSelection::move(int delta, bool extend, const ListOrder& order)
{
    if (order.isEmpty())
        return;
    const qsizetype at = positionOf(cursor, order);
    // Steps past either end stop there: from row 3 of 5, a delta of 10 goes to row 4. Without a
    // shown cursor, moving down enters at the first row and moving up at the last.
    if (at >= 0)
        goTo(std::clamp<qsizetype>(at + delta, 0, order.size() - 1), extend, order);
    else
        goTo(delta > 0 ? 0 : order.size() - 1, extend, order);
}

void ListSelection::moveToEdge(bool first, bool extend, const ListOrder& order)
{
    if (order.isEmpty())
        return;
    goTo(first ? 0 : order.size() - 1, extend, order);
}

void ListSelection::selectAll(const ListOrder& order)
{
    ids = QSet<QString>(order.ids().cbegin(), order.ids().cend());
    if (order.isEmpty()) {
        anchor.reset();
        cursor.reset();
        return;
    }
    anchor = order.ids().first();
    cursor = order.ids().last();
}

void ListSelection::take(const QSet<QString>& selected, const ListOrder& order)
{
    // Must be worked out before ids is overwritten, as it is the difference from the old
    // selection. With b selected and b and d taken, d is added and becomes the cursor, while the
    // anchor stays on b.
    const QSet<QString> added = QSet<QString>(selected).subtract(ids);
    ids = selected;
    if (selected.isEmpty()) {
        anchor.reset();
        cursor.reset();
        return;
    }
    // The first chosen row and the last added one, found by each id's row: a click in a folder of
    // 300,000 rows costs what it chose, not a walk over every row.
    const auto extreme = [&](const QSet<QString>& among, bool last) -> std::optional<QString> {
        // Ids without a row are passed over; if none has one, the result is empty.
        qsizetype best = -1;
        for (const QString& id : among) {
            const qsizetype row = order.indexOf(id);
            if (row >= 0 && (best < 0 || (last ? row > best : row < best)))
                best = row;
        }
        return best >= 0 ? std::optional<QString>(order.at(best)) : std::nullopt;
    };
    const std::optional<QString> lastAdded = extreme(added, true);

    std::optional<QString> candidate;
    if (lastAdded) {
        cursor = lastAdded;
        candidate = cursor;
    } else if (cursor && selected.contains(*cursor)) {
        candidate = cursor;
    } else {
        // Reached when nothing shown was added and the old cursor was deselected, so the topmost
        // remaining row takes over.
        cursor = extreme(selected, false);
        candidate = cursor;
    }
    // An anchor that is still selected is kept, so a later extension starts from the same place.
    if (!anchor || !selected.contains(*anchor))
        anchor = candidate;
}

void ListSelection::keep(const QSet<QString>& allowed)
{
    ids.intersect(allowed);
    if (anchor && !allowed.contains(*anchor))
        anchor.reset();
    if (cursor && !allowed.contains(*cursor))
        cursor.reset();
}

void ListSelection::keep(const ListOrder& shown)
{
    // Tests each selected id against the row index, so no set of the shown ids has to be built.
    ids.removeIf([&](const QString& id) { return shown.indexOf(id) < 0; });
    if (anchor && shown.indexOf(*anchor) < 0)
        anchor.reset();
    if (cursor && shown.indexOf(*cursor) < 0)
        cursor.reset();
}

} // namespace RcloneKit
