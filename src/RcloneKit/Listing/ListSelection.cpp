#include "RcloneKit/Listing/ListSelection.h"

#include <algorithm>

namespace RcloneKit {

namespace {
QSet<QString> range(const QStringList& order, qsizetype from, qsizetype to)
{
    if (from > to)
        std::swap(from, to);
    QSet<QString> out;
    out.reserve(to - from + 1);
    for (qsizetype i = from; i <= to; ++i)
        out.insert(order.at(i));
    return out;
}

qsizetype positionOf(const std::optional<QString>& id, const QStringList& order)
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

void ListSelection::click(const QString& id, ClickKeys keys, const QStringList& order)
{
    const qsizetype from = positionOf(anchor, order);
    const qsizetype to = order.indexOf(id);
    // A clicked id outside the shown rows cannot span a range; it is taken as a plain click.
    if (keys.extend && from >= 0 && to >= 0) {
        ids = range(order, from, to);
        cursor = id;
        return;
    }
    if (keys.toggle) {
        if (!ids.remove(id))
            ids.insert(id);
        anchor = id;
        cursor = id;
        return;
    }
    select(id);
}

void ListSelection::goTo(qsizetype row, bool extend, const QStringList& order)
{
    const QString& target = order.at(row);
    if (!extend) {
        select(target);
        return;
    }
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

void ListSelection::move(int delta, bool extend, const QStringList& order)
{
    if (order.isEmpty())
        return;
    const qsizetype at = positionOf(cursor, order);
    if (at >= 0)
        goTo(std::clamp<qsizetype>(at + delta, 0, order.size() - 1), extend, order);
    else
        goTo(delta > 0 ? 0 : order.size() - 1, extend, order);
}

void ListSelection::moveToEdge(bool first, bool extend, const QStringList& order)
{
    if (order.isEmpty())
        return;
    goTo(first ? 0 : order.size() - 1, extend, order);
}

void ListSelection::selectAll(const QStringList& order)
{
    ids = QSet<QString>(order.cbegin(), order.cend());
    if (order.isEmpty()) {
        anchor.reset();
        cursor.reset();
        return;
    }
    anchor = order.first();
    cursor = order.last();
}

void ListSelection::take(const QSet<QString>& selected, const QStringList& order)
{
    const QSet<QString> added = QSet<QString>(selected).subtract(ids);
    ids = selected;
    if (selected.isEmpty()) {
        anchor.reset();
        cursor.reset();
        return;
    }
    const auto first =
        std::find_if(order.cbegin(), order.cend(), [&](const QString& id) { return selected.contains(id); });
    const auto lastAdded =
        std::find_if(order.crbegin(), order.crend(), [&](const QString& id) { return added.contains(id); });

    std::optional<QString> candidate;
    if (lastAdded != order.crend()) {
        cursor = *lastAdded;
        candidate = cursor;
    } else if (cursor && selected.contains(*cursor)) {
        candidate = cursor;
    } else {
        cursor = first != order.cend() ? std::optional<QString>(*first) : std::nullopt;
        candidate = cursor;
    }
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

} // namespace RcloneKit
