// Arranging the listing into rows, the twin-name guard and the sample entry points.

#include "Ferrow/Browser/BrowserModel.h"

#include "Ferrow/Browser/KindWords.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Listing/Arrange.h"
#include "RcloneKit/Listing/ListFacts.h"
#include "RcloneKit/Util/Trim.h"

#include <algorithm>

namespace Ferrow {

using namespace RcloneKit;

namespace {

struct Arrangement {
    QList<RemoteEntry> visible;
    NameNotes notes;
    // Made beside a big arrangement, off the main thread, so that the first click or key press in the
    // rows it gives finds them already indexed.
    std::optional<ListOrder> order;
};

// Without a filter the shown entries are the listed ones in another order, and the notes do not
// depend on the order: a big listing's notes are found apart from its arrangement.
bool notesApart(qsizetype entries, const QString& filter)
{
    return entries > BrowserModel::arrangeInPlaceUpTo && Trim::blanks(filter).isEmpty();
}

Arrangement arrange(const QList<RemoteEntry>& entries, const EntrySort& sort, const QString& filter,
                    const QHash<QString, qint64>& sizes)
{
    ListFacts facts;
    facts.folderSizes = sizes;
    // Kind words are looked up only for an order by kind.
    if (sort.key == SortKey::kind)
        facts.kinds = KindWords::kinds(entries);
    Arrangement out;
    out.visible = Arrange::entries(entries, sort, filter, facts);
    if (!notesApart(entries.size(), filter))
        out.notes = NameNotes(out.visible);
    return out;
}

} // namespace

void BrowserModel::rearrange()
{
    // Any arrangement still in flight is outdated from here on.
    const quint64 epoch = ++m_arrangeEpoch;
    // The rows are built below, with the child lists arranged alike.
    arrangeAllInside();
    if (m_entries.size() <= arrangeInPlaceUpTo) {
        m_arranging = m_findingNotes = false;
        Arrangement done = arrange(m_entries, m_sort, m_filter, m_folderSizes);
        takeArrangement(std::move(done.visible), std::move(done.notes), std::nullopt);
        return;
    }
    m_arranging = true;
    m_findingNotes = notesApart(m_entries.size(), m_filter);
    m_tasks.start(arrangeOffMain(m_entries, m_sort, m_filter, m_folderSizes, epoch));
    // The rows show as soon as they are in order; names cut in the middle keep their last notes (right
    // for the same entries in another order) until the new ones come.
    if (m_findingNotes)
        m_tasks.start(notesOffMain(m_entries, epoch));
}

QCoro::Task<void> BrowserModel::arrangeOffMain(QList<RemoteEntry> entries, EntrySort sort, QString filter,
                                               QHash<QString, qint64> sizes, quint64 epoch)
{
    QPointer<BrowserModel> self(this);
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [entries = std::move(entries), sort, filter = std::move(filter), sizes = std::move(sizes)] {
        Arrangement out = arrange(entries, sort, filter, sizes);
        QStringList ids;
        ids.reserve(out.visible.size());
        for (const RemoteEntry& entry : std::as_const(out.visible))
            ids.append(entry.id);
        out.order.emplace(std::move(ids));
        return out;
    };
    Arrangement done = co_await runOffMain(std::move(work));
    if (!self || epoch != m_arrangeEpoch)
        co_return;
    m_arranging = false;
    if (m_findingNotes)
        takeArrangement(std::move(done.visible), std::nullopt, std::move(done.order));
    else
        takeArrangement(std::move(done.visible), std::move(done.notes), std::move(done.order));
}

QCoro::Task<void> BrowserModel::notesOffMain(QList<RemoteEntry> entries, quint64 epoch)
{
    QPointer<BrowserModel> self(this);
    NameNotes notes = co_await NameNotes::offMain(std::move(entries));
    if (!self || epoch != m_arrangeEpoch)
        co_return;
    m_findingNotes = false;
    update(m_nameNotes, std::move(notes));
    if (!m_arranging)
        update(m_settling, false);
}

void BrowserModel::takeArrangement(QList<RemoteEntry> visible, std::optional<NameNotes> notes,
                                   std::optional<ListOrder> order)
{
    m_visible = std::move(visible);
    m_visibleOrder = std::move(order);
    if (notes)
        update(m_nameNotes, std::move(*notes));
    rebuildRows();
    if (!m_findingNotes)
        update(m_settling, false);
    emit changed();
}

void BrowserModel::rebuildRows()
{
    QHash<QString, QString> holder;
    if (m_unfolded.isEmpty() || m_shownInside.isEmpty()) {
        // Nothing unfolded: the rows are the visible entries themselves, sharing their storage, and
        // their order's index too where one was made with them.
        m_rows = m_visible;
        m_rowOrder = m_visibleOrder;
    } else {
        m_rowOrder.reset();
        QList<RemoteEntry> rows;
        rows.reserve(m_visible.size());
        const std::function<void(const QList<RemoteEntry>&, const QString*)> walk =
            [&](const QList<RemoteEntry>& level, const QString* folder) {
                for (const RemoteEntry& entry : level) {
                    rows.append(entry);
                    if (folder)
                        holder.insert(entry.id, *folder);
                    if (!entry.isDir || !m_unfolded.contains(entry.id))
                        continue;
                    const auto children = m_shownInside.constFind(entry.id);
                    if (children != m_shownInside.cend())
                        walk(*children, &entry.id);
                }
            };
        walk(m_visible, nullptr);
        m_rows = std::move(rows);
    }
    m_holder = std::move(holder);
    emit rowsChanged();

    if (!m_selection.isEmpty()) {
        // By the rows' index, which the next click or key press needs anyway.
        ListSelection kept = m_selection;
        kept.keep(rowOrder());
        update(m_selection, kept);
        selectionChanged();
    }
    if (m_wantSelected) {
        for (const RemoteEntry& row : std::as_const(m_rows)) {
            if (row.id != *m_wantSelected)
                continue;
            ListSelection only;
            only.select(row.id);
            update(m_selection, only);
            selectionChanged();
            m_wantSelected.reset();
            break;
        }
    }
}

QList<RemoteEntry> BrowserModel::siblings(const std::optional<QString>& folder) const
{
    if (!folder)
        return m_entries;
    return m_inside.value(*folder);
}

bool BrowserModel::refusesTwins(const QList<RemoteEntry>& entries)
{
    QHash<QString, QHash<QString, int>> counts; // list (folder id, empty for the panel's own) → name → rows
    const auto listOf = [&](const RemoteEntry& entry) -> const QHash<QString, int>& {
        const auto held = m_holder.constFind(entry.id);
        const std::optional<QString> folder =
            held != m_holder.cend() ? std::optional<QString>(*held) : std::nullopt;
        const QString key = folder ? QLatin1Char('/') + *folder : QString();
        auto found = counts.find(key);
        if (found == counts.end()) {
            QHash<QString, int> names;
            for (const RemoteEntry& sibling : siblings(folder))
                ++names[sibling.location.name()];
            found = counts.insert(key, names);
        }
        return *found;
    };
    for (const RemoteEntry& entry : entries) {
        const QString name = entry.location.name();
        if (listOf(entry).value(name) > 1) {
            setSheet(Sheet::message(twinsSentence(name), {name}));
            return true;
        }
    }
    if (m_side == Side::local)
        return false;
    // rclone shows a name that is not valid UTF-8 with U+FFFD for its bad bytes, and no command line
    // can give it back those bytes: the text would name another item, or none.
    for (const RemoteEntry& entry : entries) {
        const QStringList parts = entry.location.path.split(QLatin1Char('/'));
        const auto lossy = std::find_if(parts.cbegin(), parts.cend(), [](const QString& part) {
            return part.contains(QChar::ReplacementCharacter);
        });
        if (lossy == parts.cend())
            continue;
        setSheet(
            Sheet::message(QStringLiteral("The name of ") + *lossy +
                               QStringLiteral(" holds bytes that are not text (shown as \uFFFD), and rclone "
                                              "may take it for another item. Rename it where it is "
                                              "stored first."),
                           {*lossy}));
        return true;
    }
    return false;
}

QString BrowserModel::twinsSentence(const QString& name) const
{
    QString type;
    if (m_side == Side::remote && m_location)
        for (const Remote& remote : m_app.remotes())
            if (remote.name == m_location->remote)
                type = remote.type;
    // Google Drive lets a folder hold two items of one name; elsewhere such twins are names that are
    // not valid UTF-8, shown alike.
    if (type == QLatin1String("drive"))
        return QStringLiteral("Two items here are called ") + name +
               QStringLiteral(", so rename one of them in Google Drive first.");
    const bool here =
        m_side == Side::local || type == QLatin1String("local") || type == QLatin1String("alias");
    return QStringLiteral("Two items here are shown as ") + name +
           QStringLiteral(", so Ferrow cannot tell them apart. Rename one of them ") +
           (here ? QStringLiteral("in the file manager") : QStringLiteral("where it is stored")) +
           QStringLiteral(" first.");
}

void BrowserModel::loadSample(const RemoteLocation& place, const QList<RemoteEntry>& entries)
{
    update(m_location, std::optional<RemoteLocation>(place));
    m_lastPlace.insert(place.remote, place);
    m_entries = entries;
    ListFacts facts;
    facts.folderSizes = m_folderSizes;
    m_visible = Arrange::entries(m_entries, m_sort, m_filter, facts);
    m_visibleOrder.reset();
    update(m_nameNotes, NameNotes(m_visible));
    update(m_phase, Phase::loaded());
    rebuildRows();
    emit changed();
}

void BrowserModel::loadSampleFailure(const RemoteLocation& place, const RcloneError& error)
{
    update(m_location, std::optional<RemoteLocation>(place));
    m_lastPlace.insert(place.remote, place);
    update(m_failure, std::optional<RcloneError>(error));
    update(m_phase, Phase::failed(error.errorDescription()));
}

} // namespace Ferrow
