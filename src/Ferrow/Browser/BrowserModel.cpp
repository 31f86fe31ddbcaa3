/*
 * Moves one browser panel from place to place and answers what may be done at the open one.
 * Opened, typed, restored and back or forward places all end in go(), which records history, saves
 * the place, drops what belonged to the old one and hands over to load(). Local paths that are
 * typed or restored are first checked in a coroutine, and m_placeAsk lets only the latest check go
 * on. Most fields are written through update(), so `changed` goes out once for each real
 * difference and a slot may run between two steps of one method. The sign-in questions combine the
 * last listing error with what the host knows of the account.
 */
#include "Ferrow/Browser/BrowserModel.h"

#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Services/Trash.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QDir>
#include <QFileInfo>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The result points into the list given, so it holds only while that list lives unchanged; null
// when no remote has the name.
const Remote* findRemote(const QList<Remote>& remotes, const QString& name)
{
    for (const Remote& remote : remotes)
        if (remote.name == name)
            return &remote;
    return nullptr;
}

// Blanks are spaces and tabs; a typed path keeps every other character.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // With " \t~/a b " `from` stops at 2 and `to` at 7, which gives "~/a b"; the inner blank
    // stays. In a text of blanks only, `from` meets `to`, the second loop does not run and the
    // result is empty.
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// True for a symbolic link to a folder too. It reads the file system and may block, so it is
// called only from the checks handed to the disk threads.
bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

} // namespace

BrowserListers BrowserListers::standard()
{
    BrowserListers out;
    out.remote = [](RcloneService service, RemoteLocation place, CancelToken token) {
        return ListingCommands::list(std::move(service), std::move(place), std::move(token));
    };
    out.local = [](RemoteLocation place, ContinuousClock& clock) {
        return LocalFolder::list(std::move(place), clock);
    };
    out.freeSpace = [](const QString& path) { return DiskRoom::freeBytes(path); };
    out.folderSize = [](RcloneService service, RemoteLocation place, CancelToken token) {
        return ListingCommands::folderSize(std::move(service), std::move(place), std::move(token));
    };
    out.trash = [](const QByteArray& path) { Trash::moveNative(path); };
    out.reveal = [](const QStringList& paths) { SystemDesktop().revealAll(paths); };
    return out;
}

BrowserModel::BrowserModel(BrowserHost& app, Side side, BrowserListers listers, QObject* parent)
    : QObject(parent), m_app(app), m_side(side), m_listers(std::move(listers))
{
    // Starting from the queue's present count keeps jobs that finished before this panel existed
    // from passing for new ones; without a queue the count stays 0.
    if (const RcloneKit::TransferQueue* queue = m_app.transferQueue())
        m_seenFinished = queue->finishedCount();
}

BrowserModel::~BrowserModel()
{
    // Ending the folder operations' rclone commands runs the event loop: disk work that ends meanwhile
    // must find the panel closing and change nothing.
    // The sizers watch their own run's token, so it is cancelled before the owner waits for them.
    m_closing = true;
    m_loadCancel.cancel();
    m_slowCancel.cancel();
    m_sizingCancel.cancel();
    for (CancelToken& token : m_unfoldTasks)
        token.cancel();
    for (CancelToken& token : m_arrangeInsideTasks)
        token.cancel();
    if (m_tasks.running() > 0)
        m_tasks.drain();
}

QString BrowserModel::sideWord() const
{
    return m_side == Side::remote ? QStringLiteral("remote") : QStringLiteral("mac");
}

QString BrowserModel::journalForm(const RemoteLocation& place) const
{
    return m_side == Side::remote ? place.argument() : place.path;
}

qint64 BrowserModel::nowNs() const
{
    return qint64(m_app.clock().now().count());
}

// When the value differs, `changed` goes out before the rows are arranged, so a slot reading the
// rows at that moment still finds the old order. The same holds for setFilter().
void BrowserModel::setSort(const EntrySort& sort)
{
    update(m_sort, sort);
    rearrange();
}

void BrowserModel::setFilter(const QString& filter)
{
    update(m_filter, filter);
    rearrange();
}

void BrowserModel::setSelection(const ListSelection& selection)
{
    update(m_selection, selection);
    selectionChanged();
}

// An empty selection leaves the flag alone: clearing the chosen entries is not a choice of
// something else, and chooseSharedWithMeRow() keeps the two apart by emptying the selection
// itself.
void BrowserModel::selectionChanged()
{
    if (m_sharedRowChosen && !m_selection.ids.isEmpty())
        update(m_sharedRowChosen, false);
}

void BrowserModel::setSheet(const std::optional<Sheet>& sheet)
{
    // Compared before the update, since afterwards the two would be equal. m_sheet is tested again
    // below because a call that closes the sheet leaves nothing to journal.
    const bool same = m_sheet == sheet;
    update(m_sheet, sheet);
    if (!same && m_sheet)
        m_sheet->journal();
}

void BrowserModel::setEditingPath(bool editing)
{
    update(m_editingPath, editing);
}

void BrowserModel::setWantSelected(const std::optional<QString>& id)
{
    // Assigned without `changed`, unlike the setters around it, so views do not hear of it.
    m_wantSelected = id;
}

void BrowserModel::setBusy(bool busy)
{
    update(m_busy, busy);
}

void BrowserModel::requestListFocus()
{
    // A counter and not a flag: a second request differs from the first without anyone having to
    // reset it in between.
    ++m_focusListRequest;
    emit changed();
}

void BrowserModel::requestFilterFocus()
{
    ++m_focusFilterRequest;
    emit changed();
}

// --- places and history ---

void BrowserModel::open(QString remote)
{
    const auto known = m_lastPlace.constFind(remote);
    // The remembered place is copied into go()'s parameter, so go() may insert into m_lastPlace
    // without harming what `known` points to.
    go(known != m_lastPlace.cend() ? *known : RemoteLocation(remote, QString(), false), true);
}

void BrowserModel::go(RemoteLocation place, bool recordHistory)
{
    Journal::debug(JournalArea::browse, QStringLiteral("go"),
                   {{QStringLiteral("place"), JournalValue::location(journalForm(place))},
                    {QStringLiteral("history"), JournalValue::boolean(recordHistory)},
                    {QStringLiteral("side"), JournalValue::word(sideWord())}});
    update(m_statusAccount, std::optional<StatusAccount>());
    // Must run while m_location still holds the old place. With A in the back list and B open,
    // going to C leaves A, B behind and empties the forward list; opening B again changes neither
    // list.
    if (recordHistory && m_location && *m_location != place) {
        m_back.append(*m_location);
        m_forward.clear();
    }
    update(m_location, std::optional<RemoteLocation>(place));
    m_lastPlace.insert(place.remote, place);
    savePlace(place);

    // Raises the unfold epoch, so child listings begun for the old place are dropped when they
    // arrive.
    foldAll();
    update(m_filter, QString());
    update(m_selection, ListSelection());
    update(m_sharedRowChosen, false);
    update(m_editingPath, false);
    // Stopped before the sizes are emptied, so no sizer of the old place can write into the new
    // map.
    stopSizing();
    update(m_folderSizes, QHash<QString, qint64>());
    // The listing arranges the rows, the emptied filter with them.
    load(std::move(place), true);
}

void BrowserModel::savePlace(const RemoteLocation& place)
{
    AppSettings& settings = m_app.settings();
    if (m_side == Side::local) {
        settings.setLastMacPath(place.path);
        return;
    }
    settings.setLastRemote(place.remote);
    // A "Shared with me" place is saved as the remote's top. restoreLastPlace() builds its place
    // with the shared flag off, so a saved shared path would be looked up in the remote's own
    // tree.
    settings.setLastPath(place.sharedWithMe ? QString() : place.path);
    if (!place.sharedWithMe)
        m_app.rememberPlace(place.remote, place.path);
}

void BrowserModel::goBack()
{
    if (m_back.isEmpty())
        return;
    const RemoteLocation place = m_back.takeLast();
    if (m_location)
        m_forward.append(*m_location);
    // Not recorded: the lists were moved by hand above, and recording would put the place just
    // left on the back list and clear the forward one. With A, B behind and C open, this opens B,
    // keeps A behind and puts C ahead.
    go(place, false);
}

void BrowserModel::goForward()
{
    if (m_forward.isEmpty())
        return;
    const RemoteLocation place = m_forward.takeLast();
    if (m_location)
        m_back.append(*m_location);
    // The mirror of goBack(): with A behind, B open and C ahead, it opens C and leaves A, B
    // behind.
    go(place, false);
}

void BrowserModel::goToTyped(const QString& text)
{
    if (m_side == Side::remote) {
        QStringList known;
        for (const Remote& remote : m_app.remotes())
            known.append(remote.name);
        const auto place = RemoteLocation::parse(text, m_location, known, m_app.remotesWithSharedWithMe());
        if (place)
            go(*place, true);
        else
            setSheet(Sheet::message(QStringLiteral("There is no remote by that name.")));
        return;
    }
    QString path = trimBlanks(text);
    // "~" gives the home folder and "~/Music" the home folder plus "/Music". "~other/x" is left as
    // typed and then refused by typedLocal() for lacking a leading slash.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    m_tasks.start(typedLocal(path));
}

QCoro::Task<void> BrowserModel::typedLocal(QString path)
{
    // Raised even for a path refused at once, so a slower check of an earlier path cannot open its
    // folder afterwards.
    const quint64 ask = ++m_placeAsk;
    QPointer<BrowserModel> self(this);
    const QString noFolder = QStringLiteral("There is no folder on this computer by that name.");
    if (!path.startsWith(QLatin1Char('/'))) {
        setSheet(Sheet::message(noFolder));
        co_return;
    }
    // The disk may be a dead network share: the check runs on the disk threads, under the bound.
    // Named: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    std::function<std::optional<QString>()> check = [path]() -> std::optional<QString> {
        // Runs on a disk thread, so it works on its own copy of the path and touches no member of
        // the panel.
        const QString standard = LocalListing::standardPath(path);
        return isFolder(standard) ? std::optional<QString>(standard) : std::nullopt;
    };
    const std::optional<QString> folder = co_await DiskThreads::call<std::optional<QString>>(
        m_app.clock(), path, std::move(check), std::optional<QString>());
    // `self` is tested first because m_placeAsk is a member and cannot be read once the panel is
    // gone. If two paths are typed quickly as asks 1 and 2, the answer to 1 finds 2 here and is
    // dropped.
    if (!self || ask != m_placeAsk)
        co_return;
    if (folder)
        go(LocalFolder::place(*folder), true);
    else
        setSheet(Sheet::message(noFolder));
}

void BrowserModel::restoreLastPlace()
{
    if (m_location)
        return;
    AppSettings& settings = m_app.settings();
    if (m_side == Side::local) {
        m_tasks.start(restoreLocal(settings.lastMacPath()));
        return;
    }
    const std::optional<QString> remote = settings.lastRemote();
    // A saved remote that is no longer configured opens nothing, and the panel stays without a
    // place.
    if (!remote || !findRemote(m_app.remotes(), *remote))
        return;
    go(RemoteLocation(*remote, settings.lastPath().value_or(QString()), false), true);
}

// Opens the saved folder, or the home folder when none was saved, the saved path is empty or it is
// not a folder now. It shares m_placeAsk with typedLocal(), so a path typed meanwhile wins.
QCoro::Task<void> BrowserModel::restoreLocal(std::optional<QString> saved)
{
    const quint64 ask = ++m_placeAsk;
    QPointer<BrowserModel> self(this);
    const QString home = QDir::homePath();
    std::function<QString()> check = [saved, home]() -> QString {
        if (saved && !saved->isEmpty() && isFolder(*saved))
            return *saved;
        return home;
    };
    const QString path =
        co_await DiskThreads::call<QString>(m_app.clock(), saved.value_or(home), std::move(check), home);
    // Unlike a typed path, a restore also gives way to any place opened while the disk was being
    // read.
    if (!self || ask != m_placeAsk || m_location)
        co_return;
    go(LocalFolder::place(path), true);
}

void BrowserModel::forget(const QString& remote)
{
    const auto onRemote = [&](const RemoteLocation& place) { return place.remote == remote; };
    m_back.removeIf(onRemote);
    m_forward.removeIf(onRemote);
    m_lastPlace.remove(remote);
    m_cache.removeIf([&](const auto& item) { return item.key().remote == remote; });
    AppSettings& settings = m_app.settings();
    if (settings.lastRemote() == remote) {
        settings.setLastRemote(std::nullopt);
        settings.setLastPath(std::nullopt);
    }
    if (!m_location || m_location->remote != remote)
        return;
    // Cancelling cannot recall an answer that is already in, so the generation and the arrange
    // epoch are raised as well, which marks late results as stale.
    ++m_generation;
    m_loadCancel.cancel();
    m_slowCancel.cancel();
    ++m_arrangeEpoch;
    // The arrangement just made stale will not report its end, so its two flags are cleared here;
    // otherwise the panel would go on waiting for it.
    m_arranging = m_findingNotes = false;
    update(m_location, std::optional<RemoteLocation>());
    foldAll();
    clearListing();
    update(m_failure, std::optional<RcloneError>());
    update(m_refreshing, false);
    update(m_settling, false);
    update(m_slow, false);
    update(m_selection, ListSelection());
    selectionChanged();
    update(m_sharedRowChosen, false);
    update(m_phase, Phase::idle());
}

void BrowserModel::clearListing()
{
    update(m_entries, QList<RemoteEntry>());
    update(m_visible, QList<RemoteEntry>());
    // This index describes m_visible and has to go whenever that list is replaced.
    m_visibleOrder.reset();
    m_more = 0;
    m_holder.clear();
    update(m_nameNotes, NameNotes());
    if (!m_rows.isEmpty()) {
        m_rows.clear();
        // Dropped before the signals, so a slot that asks for the row order gets one built from
        // the emptied rows and not the old index.
        m_rowOrder.reset();
        emit rowsChanged();
        emit changed();
    }
}

// Forgets all unfolded folders and the work under way for them, but leaves m_rows and m_holder as
// they are. The caller must follow with a new listing, as go() does, or with clearListing(), as
// forget() does.
void BrowserModel::foldAll()
{
    ++m_unfoldEpoch;
    for (CancelToken& token : m_unfoldTasks)
        token.cancel();
    for (CancelToken& token : m_arrangeInsideTasks)
        token.cancel();
    m_unfoldTasks.clear();
    m_arrangeInsideTasks.clear();
    m_inside.clear();
    m_notesInside.clear();
    m_everyLevel.clear();
    m_everyLevelLeft = 0;
    if (!m_unfolded.isEmpty())
        update(m_unfolded, QSet<QString>());
    if (!m_shownInside.isEmpty())
        update(m_shownInside, QHash<QString, QList<RemoteEntry>>());
    if (!m_unfolding.isEmpty())
        update(m_unfolding, QSet<QString>());
    if (m_insideNotes != NameNotes())
        update(m_insideNotes, NameNotes());
}

void BrowserModel::refresh()
{
    if (m_location)
        load(*m_location, false);
}

void BrowserModel::editOpenRemote()
{
    if (!m_location)
        return;
    // Looked up by name in the host's present list; if the remote is not there, no sheet opens.
    // The remove and rename commands below do the same.
    if (const Remote* remote = findRemote(m_app.remotes(), m_location->remote))
        setSheet(Sheet(Sheet::EditRemote{*remote}));
}

void BrowserModel::removeOpenRemote()
{
    if (!m_location)
        return;
    if (const Remote* remote = findRemote(m_app.remotes(), m_location->remote))
        setSheet(Sheet(Sheet::RemoveRemote{*remote}));
}

void BrowserModel::renameOpenRemote()
{
    if (!m_location)
        return;
    if (const Remote* remote = findRemote(m_app.remotes(), m_location->remote))
        setSheet(Sheet(Sheet::RenameRemote{*remote}));
}

std::optional<QString> BrowserModel::selectedRemote() const
{
    if (m_statusAccount || !m_location)
        return std::nullopt;
    return m_location->remote;
}

// The open place stays set underneath; the next go() takes the status page away again.
void BrowserModel::showStatus(const QString& id, const QString& title)
{
    update(m_statusAccount, std::optional<StatusAccount>(StatusAccount{id, title}));
}

// --- sign-in state ---

namespace {

// False also when the remote is not configured or the host knows of no problem with its account.
bool accountSays(const BrowserHost& app, const QString& name, AccountFailure::Case wanted)
{
    const Remote* remote = findRemote(app.remotes(), name);
    if (!remote)
        return false;
    const auto problem = app.accountProblem(*remote);
    return problem && problem->kind() == wanted;
}

} // namespace

bool BrowserModel::signInExpired() const
{
    if (m_phase.kind != Phase::Kind::failed || !m_location)
        return false;
    if (m_failure && m_failure->is<RcloneError::SignInExpired>())
        return true;
    // The host's view of the account counts only when the listing error is missing or the general
    // `Failed`. A more specific error speaks for itself: with `ClientRefused` this is false even
    // if the host calls the account signed out, and signInRefused() is true.
    if (!m_failure || m_failure->is<RcloneError::Failed>())
        return accountSays(m_app, m_location->remote, AccountFailure::Case::signedOut);
    return false;
}

bool BrowserModel::signInRefused() const
{
    if (m_phase.kind != Phase::Kind::failed || !m_location)
        return false;
    if (m_failure && m_failure->is<RcloneError::ClientRefused>())
        return true;
    if (!m_failure || m_failure->is<RcloneError::Failed>())
        return accountSays(m_app, m_location->remote, AccountFailure::Case::clientRefused);
    return false;
}

// Both sign-in questions are false unless the listing failed, so a place still loading counts as
// reachable, and so does one whose listing failed for another reason.
bool BrowserModel::canReach() const
{
    return m_side == Side::remote && m_location && !signInExpired() && !signInRefused();
}

// The remote named by the error comes first, as it may not be the open one: an rclone crypt
// remote, for instance, depends on the account of the remote it wraps. A name that is not
// configured is passed over for the open place's remote.
std::optional<QString> BrowserModel::signInRemote() const
{
    if (m_failure) {
        if (const auto* expired = m_failure->as<RcloneError::SignInExpired>())
            if (expired->remote && findRemote(m_app.remotes(), *expired->remote))
                return expired->remote;
    }
    if (!m_location)
        return std::nullopt;
    return m_location->remote;
}

void BrowserModel::retryAfterSignIn()
{
    if (m_phase.kind != Phase::Kind::failed || !m_location)
        return;
    // The third test catches a listing that ended in a general `Failed`: once the host no longer
    // reports the account problem, the first two are false although the renewed sign-in is the
    // reason to try again.
    if (signInExpired() || signInRefused() || m_app.renewedSignIns().contains(m_location->remote))
        refresh();
}

// --- the "Shared with me" row ---

bool BrowserModel::atSharedWithMeTop() const
{
    return m_side == Side::remote && m_location && m_location->sharedWithMe && m_location->path.isEmpty();
}

// Shown at the top of the remote's own tree only, so never together with atSharedWithMeTop(). It
// is there while the listing loads, and hidden when the listing failed or the status page is up.
bool BrowserModel::showsSharedWithMeRow() const
{
    return m_side == Side::remote && !m_statusAccount && m_location && m_location->path.isEmpty() &&
           !m_location->sharedWithMe &&
           (m_phase.kind == Phase::Kind::loading || m_phase.kind == Phase::Kind::loaded) &&
           m_app.hasSharedWithMe(m_location->remote);
}

void BrowserModel::chooseSharedWithMeRow()
{
    if (!showsSharedWithMeRow())
        return;
    // Emptied before the flag is set, so no slot sees a chosen entry and the chosen row together.
    update(m_selection, ListSelection());
    update(m_sharedRowChosen, true);
}

} // namespace Ferrow
