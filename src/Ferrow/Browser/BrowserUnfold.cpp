// Folders unfolded in place: listing a folder's children, arranging them with the panel's sort and
// filter, every-level unfolding within a budget, folding, and keeping it all right across fresh
// listings. Every result is taken only under its epoch, uncancelled, and while its folder is unfolded.

#include "Ferrow/Browser/BrowserModel.h"

#include "Ferrow/Browser/KindWords.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Listing/Arrange.h"
#include "RcloneKit/Listing/ListFacts.h"

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The entries of one folder in shown order, with the name notes made from exactly those entries.
struct Arranged {
    QList<RemoteEntry> entries;
    NameNotes notes;
};

// Works on its arguments alone and touches no member, which lets arrangeInsideOffMain() run it
// away from the main thread. Kinds are looked up only when the sort needs them.
Arranged arrangeChildren(const QList<RemoteEntry>& children, const EntrySort& sort, const QString& filter,
                         const QHash<QString, qint64>& sizes)
{
    ListFacts facts;
    facts.folderSizes = sizes;
    if (sort.key == SortKey::kind)
        facts.kinds = KindWords::kinds(children);
    Arranged out;
    out.entries = Arrange::entries(children, sort, filter, facts);
    out.notes = NameNotes(out.entries);
    return out;
}

} // namespace

bool BrowserModel::showsRow(const QString& id) const
{
    return std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const RemoteEntry& row) { return row.id == id; });
}

// Marks the folder as unfolded, lays out the rows and starts its listing; the children follow when
// runInside() ends. Files and entries that are not on show are ignored.
void BrowserModel::unfold(const RemoteEntry& given, bool everyLevel)
{
    // The caller's entry is often one of our own rows, which rebuilding the rows frees.
    const RemoteEntry entry = given;
    if (!entry.isDir || !m_location || !showsRow(entry.id))
        return;
    if (everyLevel) {
        // A second every-level unfold draws on what the first one left.
        if (m_everyLevel.isEmpty())
            m_everyLevelLeft = m_side == Side::remote ? everyLevelRemote : everyLevelLocal;
        m_everyLevel.insert(entry.id);
    }
    if (m_unfolded.contains(entry.id)) {
        // A listing still running goes on below when it arrives.
        if (everyLevel && !m_unfolding.contains(entry.id))
            unfoldBelow(entry.id);
        return;
    }
    QSet<QString> unfolded = m_unfolded;
    unfolded.insert(entry.id);
    update(m_unfolded, unfolded);
    rebuildRows();
    listInside(entry);
}

// Starts a listing for a folder already in m_unfolded, both for a first unfold and for a
// relisting. A remote panel needs the service here, because runInside() dereferences it without
// asking.
void BrowserModel::listInside(const RemoteEntry& entry)
{
    const std::optional<RcloneService> service = m_app.service();
    if (m_side == Side::remote && !service)
        return;
    // A relisting replaces the one still running. Cancelling the old token makes the older result
    // drop out in runInside(), so it cannot overwrite the newer one.
    if (const auto running = m_unfoldTasks.constFind(entry.id); running != m_unfoldTasks.cend())
        running->cancel();
    QSet<QString> unfolding = m_unfolding;
    unfolding.insert(entry.id);
    update(m_unfolding, unfolding);
    CancelToken token;
    m_unfoldTasks.insert(entry.id, token);
    m_tasks.start(runInside(entry, m_unfoldEpoch, service, token));
}

// Entry, service and token are taken by value because the coroutine outlives the call that started
// it, and references to the caller's objects could dangle after the first wait.
QCoro::Task<void> BrowserModel::runInside(RemoteEntry entry, quint64 epoch,
                                          std::optional<RcloneService> service, CancelToken token)
{
    QPointer<BrowserModel> self(this);
    QList<RemoteEntry> children;
    std::exception_ptr error;
    try {
        if (m_side == Side::local) {
            auto listing = m_listers.local(entry.location, m_app.clock());
            LocalFolder::Listing listed = co_await std::move(listing);
            children = std::move(listed.entries);
        } else {
            auto listing = m_listers.remote(*service, entry.location, token);
            children = co_await std::move(listing);
        }
    } catch (...) {
        // The error is only kept here, so that the checks below can drop a failure that came too
        // late just as they drop a late result.
        error = std::current_exception();
    }
    // The panel is tested first, since reading the epoch needs it alive. A cancelled run leaves
    // before touching m_unfoldTasks, where the entry under this id may already belong to its
    // successor.
    if (!self || token.isCancelled() || epoch != m_unfoldEpoch)
        co_return;
    m_unfoldTasks.remove(entry.id);
    QSet<QString> unfolding = m_unfolding;
    unfolding.remove(entry.id);
    update(m_unfolding, unfolding);
    if (!m_unfolded.contains(entry.id))
        co_return;
    if (error) {
        foldBack(entry, error);
        co_return;
    }
    // m_inside keeps the children as listed, without sort or filter, so that they can be arranged
    // again without another listing.
    m_inside.insert(entry.id, children);
    arrangeInside(entry.id, true, true);
    sizeInside(children);
}

// Brings one folder's listed children into shown order: at once for a small folder, off the main
// thread for a large one. With thenBelow, every-level unfolding goes on once the order is known,
// because it follows the shown rows.
void BrowserModel::arrangeInside(const QString& id, bool layOut, bool thenBelow)
{
    const auto found = m_inside.constFind(id);
    if (found == m_inside.cend())
        return;
    // An arrangement still running may carry an older sort or filter, and finishing later it would
    // replace this one.
    if (const auto running = m_arrangeInsideTasks.constFind(id); running != m_arrangeInsideTasks.cend()) {
        running->cancel();
        m_arrangeInsideTasks.remove(id);
    }
    if (found->size() <= arrangeInPlaceUpTo) {
        Arranged done = arrangeChildren(*found, m_sort, m_filter, m_folderSizes);
        placeInside(id, std::move(done.entries), std::move(done.notes), layOut);
        if (thenBelow)
            unfoldBelow(id);
        return;
    }
    CancelToken token;
    m_arrangeInsideTasks.insert(id, token);
    // layOut is not handed on: this result arrives after the caller has finished, so it has to lay
    // out the rows itself.
    m_tasks.start(
        arrangeInsideOffMain(id, *found, m_sort, m_filter, m_folderSizes, m_unfoldEpoch, token, thenBelow));
}

QCoro::Task<void> BrowserModel::arrangeInsideOffMain(QString id, QList<RemoteEntry> children, EntrySort sort,
                                                     QString filter, QHash<QString, qint64> sizes,
                                                     quint64 epoch, CancelToken token, bool thenBelow)
{
    QPointer<BrowserModel> self(this);
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [children = std::move(children), sort, filter = std::move(filter), sizes = std::move(sizes)] {
        return arrangeChildren(children, sort, filter, sizes);
    };
    Arranged done = co_await runOffMain(std::move(work));
    if (!self || token.isCancelled() || epoch != m_unfoldEpoch)
        co_return;
    m_arrangeInsideTasks.remove(id);
    placeInside(id, std::move(done.entries), std::move(done.notes), true);
    if (thenBelow)
        unfoldBelow(id);
}

// Stores one folder's arranged children and joins the name notes of all folders anew, so notes
// from its earlier arrangement vanish. Where several folders hold the same key in middles, the
// first one met keeps its value.
void BrowserModel::placeInside(const QString& id, QList<RemoteEntry> arranged, NameNotes notes, bool layOut)
{
    QHash<QString, QList<RemoteEntry>> shown = m_shownInside;
    shown.insert(id, std::move(arranged));
    update(m_shownInside, shown);
    m_notesInside.insert(id, std::move(notes));
    NameNotes joined;
    for (const NameNotes& each : std::as_const(m_notesInside)) {
        joined.twoWays.unite(each.twoWays);
        for (auto it = each.middles.cbegin(); it != each.middles.cend(); ++it)
            if (!joined.middles.contains(it.key()))
                joined.middles.insert(it.key(), it.value());
    }
    update(m_insideNotes, joined);
    if (layOut)
        rebuildRows();
}

// Opens the next level under a folder marked for every level. Each opened child is marked too, so
// its own listing leads back here through arrangeInside(), until there are no more folders or the
// budget is spent.
void BrowserModel::unfoldBelow(const QString& id)
{
    const auto children = m_shownInside.constFind(id);
    if (!m_everyLevel.contains(id) || children == m_shownInside.cend())
        return;
    QList<RemoteEntry> opened;
    QSet<QString> unfolded = m_unfolded;
    // Walks the shown children, so folders hidden by the filter are not opened and cost nothing.
    // With 3 left and five folded folders on show, the first three open and the other two stay
    // folded.
    for (const RemoteEntry& child : *children) {
        if (!child.isDir || unfolded.contains(child.id))
            continue;
        if (m_everyLevelLeft < 1)
            break;
        --m_everyLevelLeft;
        m_everyLevel.insert(child.id);
        unfolded.insert(child.id);
        opened.append(child);
    }
    if (opened.isEmpty())
        return;
    update(m_unfolded, unfolded);
    // Listing starts only after all opened folders are in m_unfolded, since runInside() drops the
    // children of a folder missing from it.
    for (const RemoteEntry& child : std::as_const(opened))
        listInside(child);
    rebuildRows();
}

// Gives the ids of the rows below a folder, depth first, in shown order. A folder without arranged
// children gives an empty list.
QStringList BrowserModel::rowsUnder(const QString& id) const
{
    QStringList out;
    const std::function<void(const QString&)> walk = [&](const QString& folder) {
        const auto children = m_shownInside.constFind(folder);
        if (children == m_shownInside.cend())
            return;
        for (const RemoteEntry& child : *children) {
            out.append(child.id);
            if (child.isDir && m_unfolded.contains(child.id))
                walk(child.id);
        }
    };
    walk(id);
    return out;
}

// Folds the folder and each unfolded folder beneath it, cancelling their listings. The children
// stay in m_inside and m_shownInside; foldBack() is what removes them for a folder that failed.
void BrowserModel::fold(const RemoteEntry& given)
{
    const RemoteEntry entry = given;
    if (!m_unfolded.contains(entry.id))
        return;
    QStringList folding{entry.id};
    // Goes by m_inside rather than the shown rows, so that unfolded folders hidden by the filter
    // are folded as well.
    const std::function<void(const QString&)> below = [&](const QString& folder) {
        for (const RemoteEntry& child : m_inside.value(folder)) {
            if (child.isDir && m_unfolded.contains(child.id)) {
                folding.append(child.id);
                below(child.id);
            }
        }
    };
    below(entry.id);
    // This has to be settled before m_unfolded changes, because rowsUnder() reads it to find the
    // nested rows.
    bool chosenUnder = false;
    for (const QString& row : rowsUnder(entry.id))
        chosenUnder = chosenUnder || m_selection.ids.contains(row);

    QSet<QString> unfolded = m_unfolded;
    QSet<QString> unfolding = m_unfolding;
    for (const QString& id : std::as_const(folding)) {
        if (const auto running = m_unfoldTasks.constFind(id); running != m_unfoldTasks.cend())
            running->cancel();
        m_unfoldTasks.remove(id);
        m_everyLevel.remove(id);
        unfolded.remove(id);
        unfolding.remove(id);
    }
    update(m_unfolded, unfolded);
    update(m_unfolding, unfolding);
    rebuildRows();
    // A chosen row is about to disappear with the fold, so the selection moves to the folder that
    // held it.
    if (chosenUnder) {
        ListSelection only;
        only.select(entry.id);
        setSelection(only);
    }
}

// Undoes an unfold whose listing failed, then reports the failure unless a sheet is already open.
void BrowserModel::foldBack(const RemoteEntry& entry, std::exception_ptr error)
{
    const auto failure = listingFailure(error, entry.location);
    // fold() finds the unfolded folders beneath through m_inside, so it must run before this
    // folder's children are removed.
    fold(entry);
    m_inside.remove(entry.id);
    if (m_shownInside.contains(entry.id)) {
        QHash<QString, QList<RemoteEntry>> shown = m_shownInside;
        shown.remove(entry.id);
        update(m_shownInside, shown);
    }
    m_notesInside.remove(entry.id);
    if (!failure || m_sheet)
        return;
    setSheet(Sheet::failure(QStringLiteral("Could not open ") + entry.location.name(), failure->sentence));
}

// True means that at least one folder was chosen, even if it was unfolded already. The folders are
// gathered first, because each unfold() rebuilds the rows.
bool BrowserModel::unfoldChosen(bool everyLevel)
{
    if (m_sharedRowChosen)
        return false;
    QList<RemoteEntry> folders;
    for (const RemoteEntry& entry : selectedEntries())
        if (entry.isDir)
            folders.append(entry);
    if (folders.isEmpty())
        return false;
    for (const RemoteEntry& folder : std::as_const(folders))
        unfold(folder, everyLevel);
    return true;
}

// Folds the chosen folders that are unfolded. If there are none and a single row is chosen, the
// selection moves to the folder holding it: from a file inside an unfolded folder, the first call
// selects the folder and the second folds it. A row without a holder gives false.
bool BrowserModel::foldChosen()
{
    if (m_sharedRowChosen)
        return false;
    const QList<RemoteEntry> chosen = selectedEntries();
    QList<RemoteEntry> unfoldedFolders;
    for (const RemoteEntry& entry : chosen)
        if (entry.isDir && m_unfolded.contains(entry.id))
            unfoldedFolders.append(entry);
    if (!unfoldedFolders.isEmpty()) {
        for (const RemoteEntry& folder : std::as_const(unfoldedFolders))
            fold(folder);
        return true;
    }
    if (chosen.size() == 1) {
        const auto held = m_holder.constFind(chosen.constFirst().id);
        if (held != m_holder.cend()) {
            ListSelection only;
            only.select(*held);
            setSelection(only);
            return true;
        }
    }
    return false;
}

QList<RemoteEntry> BrowserModel::childRows(const RemoteEntry& entry) const
{
    return m_shownInside.value(entry.id);
}

// Collects the unfolded folders that can still be reached from the current listing, parents before
// their children. It goes by the unfiltered lists, so a folder hidden by the filter counts, while
// one whose parent is gone or folded does not.
QList<RemoteEntry> BrowserModel::unfoldedEntries() const
{
    QList<RemoteEntry> out;
    const std::function<void(const QList<RemoteEntry>&)> walk = [&](const QList<RemoteEntry>& level) {
        for (const RemoteEntry& entry : level) {
            if (!entry.isDir || !m_unfolded.contains(entry.id))
                continue;
            out.append(entry);
            walk(m_inside.value(entry.id));
        }
    };
    walk(m_entries);
    return out;
}

QList<RemoteLocation> BrowserModel::unfoldedPlaces() const
{
    QList<RemoteLocation> out;
    for (const RemoteEntry& entry : unfoldedEntries())
        out.append(entry.location);
    return out;
}

// Carries unfolded folders over to a fresh listing: those no longer reachable are forgotten, the
// others are listed again. If A, B inside A, and C are unfolded and the new listing lacks A, then
// A and B go and only C is relisted.
void BrowserModel::relistUnfolded()
{
    if (m_unfolded.isEmpty())
        return;
    const QList<RemoteEntry> reach = unfoldedEntries();
    QSet<QString> kept;
    for (const RemoteEntry& entry : reach)
        kept.insert(entry.id);
    if (kept != m_unfolded) {
        for (const QString& id : std::as_const(m_unfolded)) {
            if (kept.contains(id))
                continue;
            if (const auto running = m_unfoldTasks.constFind(id); running != m_unfoldTasks.cend())
                running->cancel();
            m_unfoldTasks.remove(id);
            m_inside.remove(id);
            m_notesInside.remove(id);
        }
        QHash<QString, QList<RemoteEntry>> shown = m_shownInside;
        // Erases just the lists of unfolded folders that were lost; those of folded folders stay.
        // The test needs the old m_unfolded, so that set is replaced only afterwards.
        for (auto it = shown.begin(); it != shown.end();)
            it = kept.contains(it.key()) || !m_unfolded.contains(it.key()) ? std::next(it) : shown.erase(it);
        update(m_shownInside, shown);
        update(m_unfolded, kept);
        update(m_unfolding, m_unfolding & kept);
        rebuildRows();
    }
    for (const RemoteEntry& entry : reach)
        listInside(entry);
}

// Applies the current sort, filter and sizes to the children already listed. Folded folders are
// passed over, as unfolding lists and arranges them anew. Small folders are placed without
// rebuilding the rows, which is left to the caller, and no further level is opened.
void BrowserModel::arrangeAllInside()
{
    const QStringList ids = m_inside.keys();
    for (const QString& id : ids)
        if (m_unfolded.contains(id))
            arrangeInside(id, false, false);
}

// Puts given entries inside a folder as if they had been listed: no listing is started and nothing
// below is unfolded.
void BrowserModel::loadSampleInside(const RemoteEntry& folder, const QList<RemoteEntry>& entries)
{
    QSet<QString> unfolded = m_unfolded;
    unfolded.insert(folder.id);
    update(m_unfolded, unfolded);
    m_inside.insert(folder.id, entries);
    arrangeInside(folder.id, true, false);
}

} // namespace Ferrow
