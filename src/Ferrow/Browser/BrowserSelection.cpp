#include "Ferrow/Browser/BrowserModel.h"
#include "RcloneKit/Listing/Arrange.h"

#include <algorithm>
#include <vector>

namespace Ferrow {

using namespace RcloneKit;

namespace {
// Keystrokes further apart than this start a new name.
constexpr qint64 typeAheadGapNs = 1'000'000'000;
} // namespace

const ListOrder& BrowserModel::rowOrder() const
{
    if (!m_rowOrder) {
        QStringList ids;
        ids.reserve(m_rows.size());
        for (const RemoteEntry& row : m_rows)
            ids.append(row.id);
        m_rowOrder.emplace(std::move(ids));
    }
    return *m_rowOrder;
}

QList<RemoteEntry> BrowserModel::selectedEntries() const
{
    QList<RemoteEntry> out;
    if (m_selection.isEmpty())
        return out;
    // By the rows of the chosen ids rather than a walk over every row: the foot, the tools and the
    // menus ask on every key press, and a folder may hold hundreds of thousands of rows.
    const ListOrder& order = rowOrder();
    std::vector<qsizetype> rows;
    rows.reserve(std::size_t(m_selection.ids.size()));
    for (const QString& id : m_selection.ids)
        if (const qsizetype row = order.indexOf(id); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    out.reserve(qsizetype(rows.size()));
    for (const qsizetype row : rows)
        out.append(m_rows.at(row));
    return out;
}

void BrowserModel::choose(const QSet<QString>& ids)
{
    ListSelection next = m_selection;
    next.take(ids, rowOrder());
    setSelection(next);
}

void BrowserModel::click(const RemoteEntry& entry, Qt::KeyboardModifiers modifiers)
{
    ListSelection next = m_selection;
    next.click(entry.id,
               ListSelection::ClickKeys{modifiers.testFlag(Qt::ControlModifier),
                                        modifiers.testFlag(Qt::ShiftModifier)},
               rowOrder());
    setSelection(next);
}

void BrowserModel::move(int step, bool extend)
{
    if (step < 0 && !extend && showsSharedWithMeRow() && !m_rows.isEmpty() &&
        m_selection.cursor == m_rows.constFirst().id) {
        chooseSharedWithMeRow();
        return;
    }
    ListSelection next = m_selection;
    next.move(step, extend, rowOrder());
    setSelection(next);
}

void BrowserModel::moveToEdge(bool first, bool extend)
{
    ListSelection next = m_selection;
    next.moveToEdge(first, extend, rowOrder());
    setSelection(next);
}

void BrowserModel::selectAll()
{
    ListSelection next = m_selection;
    next.selectAll(rowOrder());
    setSelection(next);
}

void BrowserModel::typeAhead(const QString& characters)
{
    const qint64 now = nowNs();
    if (!m_typedAtNs || now - *m_typedAtNs > typeAheadGapNs)
        m_typed.clear();
    m_typedAtNs = now;
    m_typed += characters;

    QStringList names;
    names.reserve(m_rows.size());
    for (const RemoteEntry& row : std::as_const(m_rows))
        names.append(row.name());
    const auto found = Arrange::typeAheadMatch(m_typed, names);
    if (!found)
        return;
    ListSelection only;
    only.select(m_rows.at(*found).id);
    setSelection(only);
}

void BrowserModel::openSelection()
{
    if (!m_sharedRowChosen) {
        const QList<RemoteEntry> chosen = selectedEntries();
        if (chosen.size() == 1 && chosen.constFirst().isDir)
            go(chosen.constFirst().location, true);
        return;
    }
    if (showsSharedWithMeRow() && m_location)
        go(RemoteLocation(m_location->remote, QString(), true), true);
}

} // namespace Ferrow
