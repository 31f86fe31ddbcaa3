#include "Ferrow/Browser/BrowserModel.h"
#include "RcloneKit/Listing/Arrange.h"

namespace Ferrow {

using namespace RcloneKit;

namespace {
// Keystrokes further apart than this start a new name.
constexpr qint64 typeAheadGapNs = 1'000'000'000;
} // namespace

QStringList BrowserModel::rowIds() const
{
    QStringList out;
    out.reserve(m_rows.size());
    for (const RemoteEntry& row : m_rows)
        out.append(row.id);
    return out;
}

QList<RemoteEntry> BrowserModel::selectedEntries() const
{
    QList<RemoteEntry> out;
    if (m_selection.isEmpty())
        return out;
    for (const RemoteEntry& row : m_rows)
        if (m_selection.ids.contains(row.id))
            out.append(row);
    return out;
}

void BrowserModel::choose(const QSet<QString>& ids)
{
    ListSelection next = m_selection;
    next.take(ids, rowIds());
    setSelection(next);
}

void BrowserModel::click(const RemoteEntry& entry, Qt::KeyboardModifiers modifiers)
{
    ListSelection next = m_selection;
    next.click(entry.id,
               ListSelection::ClickKeys{modifiers.testFlag(Qt::ControlModifier),
                                        modifiers.testFlag(Qt::ShiftModifier)},
               rowIds());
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
    next.move(step, extend, rowIds());
    setSelection(next);
}

void BrowserModel::moveToEdge(bool first, bool extend)
{
    ListSelection next = m_selection;
    next.moveToEdge(first, extend, rowIds());
    setSelection(next);
}

void BrowserModel::selectAll()
{
    ListSelection next = m_selection;
    next.selectAll(rowIds());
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
