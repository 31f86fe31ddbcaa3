// Folder operations from a panel: new folders, renames, deletions on a remote and moves to the Trash
// on this computer. Remote changes show in the rows at once and a listing puts them right once rclone
// has answered; this computer's changes run on a worker thread, so a dead mount never holds up the
// window, and the folder is listed again after them.

#include "Ferrow/Browser/BrowserModel.h"

#include "Ferrow/Browser/LocalChange.h"
#include "Ferrow/Browser/WorkerCall.h"
#include "Ferrow/Services/Trash.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalNames.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Util/Format.h"

#include <QDateTime>
#include <QFile>

namespace Ferrow {

using namespace RcloneKit;

namespace {

const QString& badName()
{
    static const QString text = QStringLiteral("That name will not work. It is empty, or it holds a slash.");
    return text;
}

// The rename path uses this sentence twice over: for a clash found among the rows and for one
// rclone reports just before the move, so the user reads the same words either way.
QString alreadyThere(const QString& name)
{
    return QStringLiteral("There is already an item called ") + name + QStringLiteral(" here.");
}

// The user's sentence for a failed change; rclone's own words where rclone failed.
QString describe(std::exception_ptr error)
{
    // The pointer must hold an exception, since rethrowing a null one is undefined; callers test
    // it first. Types without a sentence of their own, a CancellationError among them, end in the
    // catch-all and get the general sentence below.
    try {
        std::rethrow_exception(error);
    } catch (const RcloneError& e) {
        return e.errorDescription();
    } catch (const LocalChangeError& e) {
        return e.errorDescription();
    } catch (const LocalFolderError& e) {
        return e.errorDescription();
    } catch (...) {
    }
    return QStringLiteral("The system could not make that change.");
}

// What came of moving items of this computer to the Trash.
struct TrashOutcome {
    // Items refused for reasons other than a name that is too long, counted one by one while the
    // rest of the batch goes on.
    qsizetype failed = 0;
    // The items whose names are too long for the Trash; they are not counted in `failed`.
    QList<RemoteEntry> tooLong;
    // The disk did not answer within the bound.
    bool late = false;
};

// Why the Trash cannot take these items, and the offer to delete them for good; a second sentence
// counts the items that stayed for other reasons.
QString tooLongForTrash(const QList<RemoteEntry>& entries, qsizetype others)
{
    // `entries` holds the items with names that are too long and `others` is the plain failures of
    // the same batch. With two long names and one other refusal the text speaks of 2 items and
    // then adds the sentence about one other item; with `others` at 0 nothing is added.
    QString out;
    if (entries.size() == 1) {
        const QString kind = entries.front().isDir ? QStringLiteral("folder") : QStringLiteral("file");
        out = QStringLiteral("The name of this ") + kind +
              QStringLiteral(" is too long for the Trash, so Ferrow cannot move it there. Delete it for good "
                             "instead? It cannot be brought back.");
    } else {
        out =
            QStringLiteral("The names of ") + Format::number(entries.size()) +
            QStringLiteral(" items are too long for the Trash, so Ferrow cannot move them there. Delete them "
                           "for good instead? They cannot be brought back.");
    }
    if (others == 1)
        out += QStringLiteral(" The system did not let Ferrow move one other item.");
    else if (others > 1)
        out += QStringLiteral(" The system did not let Ferrow move ") + Format::number(others) +
               QStringLiteral(" other items.");
    return out;
}

// What came of a change to the disk: nothing, or what the system said. (A task's result cannot be an
// exception_ptr itself.)
struct Changed {
    // Null means the change worked. The worker catches the exception and stores it here, so it
    // reaches the window's side as a plain value instead of escaping on the worker thread.
    std::exception_ptr error;
};

// The answer of a change whose disk did not answer in time.
Changed lateError()
{
    // Wrapped as a LocalFolderError so that describe() finds its words the same way as for a
    // change that really failed, and the completion code needs no separate case for a slow disk.
    return {std::make_exception_ptr(LocalFolderError(diskLateWords()))};
}

// Tells a stop from a real failure: rclone's own Cancelled case and a CancellationError both
// count. Callers still journal a cancelled change but show no failure sheet for it. As with
// describe(), the pointer must not be null.
bool isCancel(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RcloneError& e) {
        return e.is<RcloneError::Cancelled>();
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The top of a place is stored as an empty path, which would not do as a folder name for a disk
// call, so it is spelled as a slash here.
QString folderPath(const RemoteLocation& place)
{
    return place.path.isEmpty() ? QStringLiteral("/") : place.path;
}

// A child path of a folder of this computer; the root has no slash to add.
QString childPath(const QString& folder, const QString& name)
{
    // "/" and "New" give "/New", while "/Volumes/Disk" and "New" give "/Volumes/Disk/New". Without
    // the test the root would yield "//New".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The bytes a disk call names an item of this computer by: never its lossy text.
QByteArray nativeOf(const RemoteEntry& entry)
{
    // `native` is filled when the name's bytes are not text. Encoding the shown path of such an
    // item would give other bytes, and the call would miss the item or hit another one.
    return entry.native.isEmpty() ? QFile::encodeName(entry.location.path) : entry.native;
}

// "ui.rename": at info when it worked, as a warning with the sentence when it did not. A rename on
// this computer says so.
void journalRename(const QString& in, bool folder, bool here, const std::optional<QString>& why,
                   const QStringList& names = {})
{
    // `why` decides both the level and the "ok" field: no sentence means success. `names` goes
    // along with the sentence to unnamedMessage; the clash case passes the wanted name there, and
    // the other callers leave it empty.
    JournalFields fields{{QStringLiteral("in"), JournalValue::location(in)},
                         {QStringLiteral("ok"), JournalValue::boolean(!why)},
                         {QStringLiteral("folder"), JournalValue::boolean(folder)}};
    if (here)
        fields.append({QStringLiteral("side"), JournalValue::word(QStringLiteral("mac"))});
    if (!why) {
        Journal::info(JournalArea::ui, QStringLiteral("rename"), fields);
        return;
    }
    fields.append({QStringLiteral("err"), unnamedMessage(*why, names)});
    Journal::warning(JournalArea::ui, QStringLiteral("rename"), fields);
}

} // namespace

// Returns the name to use, not just a verdict, so callers must go on with the result and not with
// the typed text: "  Photos " becomes "Photos". An empty name, "." and "..", and names with a
// slash or a null character give nothing, because they would point at another place or cut the
// path short.
std::optional<QString> BrowserModel::validName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") ||
        trimmed.contains(QLatin1Char('/')) || trimmed.contains(QChar(u'\0')))
        return std::nullopt;
    return trimmed;
}

// More than a question: when it returns true it has already put up the explaining sheet, so a
// caller should just return and leave the sheet alone.
bool BrowserModel::inSharedWithMeTop()
{
    if (!atSharedWithMeTop())
        return false;
    setSheet(Sheet::message(QStringLiteral("Google takes no files or folders at the top of Shared with me. "
                                           "Open one of the shared folders first.")));
    return true;
}

// A row that is a disk's root or a remote's top (a remote's own or Shared with me's) is never renamed,
// deleted or trashed, whatever a view hands in.
bool BrowserModel::refusesTop(const QList<RemoteEntry>& entries)
{
    // One top among the rows refuses the whole list, so a mixed selection is never carried out in
    // part. An empty path is the top of a remote and "/" the root of a disk.
    for (const RemoteEntry& entry : entries) {
        const QString& path = entry.location.path;
        if (path.isEmpty() || path == QLatin1String("/")) {
            setSheet(
                Sheet::message(QStringLiteral("Ferrow does not change the top of a disk or of a remote.")));
            return true;
        }
    }
    return false;
}

// Guards work that must pass a name on as text. The first entry with raw bytes stops the whole
// list and is the one named in the sheet, even if more follow.
bool BrowserModel::refusesNative(const QList<RemoteEntry>& entries)
{
    for (const RemoteEntry& entry : entries) {
        if (entry.native.isEmpty())
            continue;
        setSheet(
            Sheet::message(QStringLiteral("The name of ") + entry.location.name() +
                               QStringLiteral(" holds bytes that are not text (shown as \uFFFD), so Ferrow "
                                              "cannot hand it to rclone or another program. Rename it "
                                              "first."),
                           {entry.location.name()}));
        return true;
    }
    return false;
}

// Looks for a clash in `list` and puts up the message itself when it finds one. `except` is the id
// of a row to skip, so an item being renamed does not clash with itself: with letter case ignored,
// "notes" can still become "Notes".
bool BrowserModel::nameTaken(const QList<RemoteEntry>& list, const QString& name, const QString* except,
                             Qt::CaseSensitivity cs)
{
    for (const RemoteEntry& row : list) {
        if (except && row.id == *except)
            continue;
        if (row.location.name().compare(name, cs) == 0) {
            setSheet(Sheet::message(alreadyThere(name), {name}));
            return true;
        }
    }
    return false;
}

// Changes can overlap, so a count is kept and not a flag: with two running, the end of the first
// leaves the count at 1 and the panel busy. Each start needs its matching operationEnded().
void BrowserModel::operationStarted()
{
    ++m_operations;
    setBusy(true);
}

void BrowserModel::operationEnded()
{
    // Held at zero, so an extra end cannot push the count below it and make a later start look
    // idle.
    m_operations = std::max(0, m_operations - 1);
    setBusy(m_operations > 0);
}

// The user may have gone elsewhere while rclone worked, and then there is nothing to list again.
// If the place is a folder unfolded within the panel, the panel's own folder is what gets loaded,
// not just that branch.
void BrowserModel::relistIfShown(const RemoteLocation& place)
{
    if (!m_location)
        return;
    if (place == *m_location || unfoldedPlaces().contains(place))
        load(*m_location, false);
}

// --- the new folder's target ---

std::optional<BrowserModel::NewFolderTarget> BrowserModel::newFolderPlace() const
{
    if (!m_location)
        return std::nullopt;
    // The first selected row alone decides. If it lies inside an unfolded folder, the new folder
    // goes next to it; a row straight in the panel's folder has no holder, and the panel's folder
    // is used.
    const QList<RemoteEntry> chosen = selectedEntries();
    if (!chosen.isEmpty()) {
        const auto held = m_holder.constFind(chosen.constFirst().id);
        if (held != m_holder.cend()) {
            // The holder is known by id only, so its row is looked up for the location. If no row
            // has that id, control falls through to the panel's folder.
            for (const RemoteEntry& row : m_rows)
                if (row.id == *held)
                    return NewFolderTarget{row.location, row.id};
        }
    }
    return NewFolderTarget{*m_location, std::nullopt};
}

std::optional<BrowserModel::NewFolderTarget> BrowserModel::takeNewFolderTarget()
{
    std::optional<NewFolderTarget> stored;
    // Swapping empties the member, so a target serves one sheet and cannot leak into a later one.
    std::swap(stored, m_newFolderTarget);
    if (stored) {
        // The target was chosen when the sheet opened and may be stale by now. A target inside an
        // unfolded folder holds while that folder is still unfolded, one without a folder while
        // the panel still shows the same place; otherwise the folder now shown takes over.
        const bool holds = stored->folder ? m_unfolded.contains(*stored->folder)
                                          : m_location && stored->place == *m_location;
        if (holds)
            return stored;
    }
    if (!m_location)
        return std::nullopt;
    return NewFolderTarget{*m_location, std::nullopt};
}

// --- rows in and out without a listing ---

void BrowserModel::forget(const QSet<QString>& given, std::optional<RemoteEntry> adding)
{
    // A copy, because the caller's set is taken by reference and the steps below change the
    // model's own sets and lists.
    const QSet<QString> ids = given;
    std::optional<QString> heldIn;
    // The replacement row must appear where the old one was, so the old row's holder is read
    // before anything is removed. One id stands for all of them, which fits a rename, where the
    // set holds a single id.
    if (adding && !ids.isEmpty()) {
        const auto held = m_holder.constFind(*ids.cbegin());
        if (held != m_holder.cend())
            heldIn = *held;
    }
    // A folder that is gone must not stay marked as unfolded. A renamed folder also leaves this
    // set, since its old id no longer names a row.
    if (m_unfolded.intersects(ids))
        update(m_unfolded, m_unfolded - ids);
    const auto gone = [&](const RemoteEntry& entry) { return ids.contains(entry.id); };
    m_entries.removeIf(gone);
    // The cached listing of this place is trimmed as well, or the removed rows would come back
    // when the cache is shown again.
    if (m_location) {
        const auto cached = m_cache.find(*m_location);
        if (cached != m_cache.end())
            cached->removeIf(gone);
    }
    for (QList<RemoteEntry>& children : m_inside)
        children.removeIf(gone);
    emit changed();
    // Rows are rearranged exactly once on either path: show() does it itself after adding the
    // replacement.
    if (adding)
        show(*adding, heldIn);
    else
        rearrange();
}

void BrowserModel::show(RemoteEntry adding, const std::optional<QString>& folder)
{
    // `folder` is the id of the unfolded folder that gets the row; without it the row joins the
    // panel's own list and that list's cached copy.
    if (folder) {
        m_inside[*folder].append(adding);
    } else {
        m_entries.append(adding);
        if (m_location) {
            // A missing cache entry is filled from m_entries, which already holds the new row, so
            // the row must not be appended a second time.
            const auto cached = m_cache.find(*m_location);
            if (cached != m_cache.end())
                cached->append(adding);
            else
                m_cache.insert(*m_location, m_entries);
        }
    }
    emit changed();
    rearrange();
}

// --- new folders ---

void BrowserModel::requestNewFolder()
{
    if (!m_location || inSharedWithMeTop())
        return;
    // Fixed now, while the selection still says where the user was pointing; createFolder() takes
    // it up when the name has been typed.
    m_newFolderTarget = newFolderPlace();
    setSheet(Sheet(Sheet::NewFolder{}));
}

// On a remote the row appears before rclone has been asked, and runNewFolder() takes it away again
// if the call fails. All checks come before that, so a refused name leaves the rows untouched.
void BrowserModel::createFolder(const QString& typed)
{
    if (m_side == Side::local) {
        createFolderLocal(typed);
        return;
    }
    const std::optional<NewFolderTarget> target = takeNewFolderTarget();
    const std::optional<RcloneService> service = m_app.service();
    if (!target || !service)
        return;
    const std::optional<QString> name = validName(typed);
    if (!name) {
        setSheet(Sheet::message(badName()));
        return;
    }
    // A remote may hold names that differ only in letter case.
    if (nameTaken(siblings(target->folder), *name, nullptr, Qt::CaseSensitive))
        return;
    setSheet(std::nullopt);
    // The row built here serves three ends: it is shown, its id is what gets selected, and the
    // same id lets a failure find and remove it.
    const RemoteLocation place = target->place.child(*name);
    const RemoteEntry row(std::nullopt, place, true, std::nullopt, QDateTime::currentDateTimeUtc());
    m_wantSelected = row.id;
    show(row, target->folder);
    operationStarted();
    m_tasks.start(runNewFolder(*service, *target, row, m_tasks.token()));
}

QCoro::Task<void> BrowserModel::runNewFolder(RcloneService service, NewFolderTarget target, RemoteEntry row,
                                             CancelToken token)
{
    // The model may be destroyed while the task waits, so members are touched only after this
    // guarded pointer and the token have been checked.
    QPointer<BrowserModel> self(this);
    std::exception_ptr error;
    try {
        co_await RemoteCommands::makeFolder(std::move(service), row.location, token);
    } catch (...) {
        // Kept for later, because the clean-up should run after the check below and not inside the
        // handler.
        error = std::current_exception();
    }
    if (!self || token.isCancelled())
        co_return;
    const QString in = target.place.argument();
    if (!error) {
        Journal::info(JournalArea::ui, QStringLiteral("new_folder"),
                      {{QStringLiteral("in"), JournalValue::location(in)},
                       {QStringLiteral("ok"), JournalValue::boolean(true)}});
        relistIfShown(target.place);
    } else {
        const QString why = describe(error);
        Journal::warning(JournalArea::ui, QStringLiteral("new_folder"),
                         {{QStringLiteral("in"), JournalValue::location(in)},
                          {QStringLiteral("ok"), JournalValue::boolean(false)},
                          {QStringLiteral("err"), JournalValue::message(why)}});
        // Takes back the row that createFolder() showed ahead of time. This happens for a
        // cancelled call too, which then ends without a sheet.
        forget({row.id}, std::nullopt);
        if (!isCancel(error))
            setSheet(Sheet::failure(QStringLiteral("Could not make the folder"), why));
    }
    operationEnded();
}

// Unlike on a remote, no row is shown ahead of time: the folder appears through the refresh once
// the disk has answered. On failure there is therefore no row to take back.
void BrowserModel::createFolderLocal(const QString& typed)
{
    const std::optional<NewFolderTarget> target = takeNewFolderTarget();
    if (!target)
        return;
    const std::optional<QString> name = validName(typed);
    if (!name) {
        setSheet(Sheet::message(badName()));
        return;
    }
    // This computer's disks are taken to ignore letter case, as some do.
    if (nameTaken(siblings(target->folder), *name, nullptr, Qt::CaseInsensitive))
        return;
    setSheet(std::nullopt);
    const QString in = folderPath(target->place);
    const QString path = childPath(in, *name);
    operationStarted();
    // The first lambda runs on a worker thread and so captures just the path by value, never the
    // model. The second gets its result, or lateError() if the disk did not answer in time, and is
    // the one that touches members.
    callOnDisk<Changed>(
        this, m_app.clock(), in,
        [path]() -> Changed {
            try {
                LocalChange::makeFolder(path);
            } catch (...) {
                return {std::current_exception()};
            }
            return {};
        },
        lateError(),
        [this, in, path](Changed outcome) {
            if (m_closing)
                return;
            const std::exception_ptr error = outcome.error;
            if (!error) {
                Journal::info(JournalArea::ui, QStringLiteral("new_folder"),
                              {{QStringLiteral("in"), JournalValue::location(in)},
                               {QStringLiteral("ok"), JournalValue::boolean(true)},
                               {QStringLiteral("side"), JournalValue::word(QStringLiteral("mac"))}});
                // Set before the refresh, so the selection is already asked for when the new
                // listing comes in.
                m_wantSelected = LocalFolder::place(path).path;
                refresh();
            } else {
                const QString why = describe(error);
                Journal::warning(JournalArea::ui, QStringLiteral("new_folder"),
                                 {{QStringLiteral("in"), JournalValue::location(in)},
                                  {QStringLiteral("ok"), JournalValue::boolean(false)},
                                  {QStringLiteral("side"), JournalValue::word(QStringLiteral("mac"))},
                                  {QStringLiteral("err"), JournalValue::message(why)}});
                setSheet(Sheet::failure(QStringLiteral("Could not make the folder"), why));
            }
            operationEnded();
        });
}

// --- renames ---

void BrowserModel::requestRename(const std::optional<QList<RemoteEntry>>& given)
{
    // A rename takes exactly one item; none or several end here without a message.
    const QList<RemoteEntry> entries = given ? *given : selectedEntries();
    if (entries.size() != 1)
        return;
    if (inSharedWithMeTop() || refusesTop(entries) || refusesTwins(entries))
        return;
    setSheet(Sheet(Sheet::Rename{entries.constFirst()}));
}

// Shared by both sides. Nothing returned means there is no more to do, and the sheet has been
// dealt with where needed: a message for a bad or taken name, a closed sheet for an unchanged one.
// On success it closes the sheet and returns the parent and the trimmed name.
std::optional<std::pair<RemoteLocation, QString>> BrowserModel::renameTarget(const RemoteEntry& entry,
                                                                             const QString& typed)
{
    const std::optional<QString> name = validName(typed);
    if (!name) {
        setSheet(Sheet::message(badName()));
        return std::nullopt;
    }
    if (*name == entry.location.name()) {
        setSheet(std::nullopt);
        return std::nullopt;
    }
    // The clash test must look at the rows beside the item, which for a row inside an unfolded
    // folder are that folder's children and not the panel's own list.
    const auto held = m_holder.constFind(entry.id);
    const std::optional<QString> list =
        held != m_holder.cend() ? std::optional<QString>(*held) : std::nullopt;
    // Letter case is ignored on both sides, which is stricter than for a new folder on a remote:
    // next to an item "Notes", another item cannot be renamed to "notes".
    if (nameTaken(siblings(list), *name, &entry.id, Qt::CaseInsensitive))
        return std::nullopt;
    const std::optional<RemoteLocation> parent = entry.location.parent();
    if (!parent)
        return std::nullopt;
    setSheet(std::nullopt);
    return std::make_pair(*parent, *name);
}

void BrowserModel::rename(const RemoteEntry& given, const QString& typed)
{
    // A copy: the row handed in may be one of the rows the change below rebuilds.
    const RemoteEntry entry = given;
    if (m_side == Side::local) {
        renameLocal(entry, typed);
        return;
    }
    const std::optional<RcloneService> service = m_app.service();
    if (!service || refusesTop({entry}) || refusesTwins({entry}))
        return;
    const auto target = renameTarget(entry, typed);
    if (!target)
        return;
    const auto& [parent, name] = *target;
    // Starts from the old entry so that its other details stay in the row; only the place and the
    // id, which is the path, change. Renaming "Docs/a.txt" to "b.txt" yields "Docs/b.txt" for
    // both.
    RemoteEntry renamed = entry;
    renamed.location = parent.child(name);
    renamed.id = renamed.location.path;
    m_wantSelected = renamed.id;
    // Removes the old row and puts the new one in the same folder in one step, before rclone is
    // asked. The refresh at the end of runRename() corrects it if the rename did not happen.
    forget({entry.id}, renamed);
    operationStarted();
    m_tasks.start(runRename(*service, entry, parent, name, m_tasks.token()));
}

QCoro::Task<void> BrowserModel::runRename(RcloneService service, RemoteEntry entry, RemoteLocation parent,
                                          QString name, CancelToken token)
{
    QPointer<BrowserModel> self(this);
    std::exception_ptr error;
    bool taken = false;
    try {
        // The rows are only what the last listing saw, and "moveto" replaces a file or merges into a
        // folder that another device has made since: rclone is asked about the target just before.
        // On a remote that ignores letter case the item itself answers for a new spelling of its name.
        QCoro::Task<std::optional<RemoteEntry>> asking =
            ListingCommands::stat(service, parent.child(name), token);
        const std::optional<RemoteEntry> there = co_await std::move(asking);
        // Suppose "notes" is to become "Notes". If the remote ignores case and answers with
        // "notes", that is the item itself and the rename goes on; if it answers with "Notes",
        // that is another item and the name is taken.
        taken = there && there->name() != entry.location.name();
        // The model may have gone or the work been stopped during the question, so both are
        // checked again before anything on the remote is changed.
        if (!taken && self && !token.isCancelled())
            co_await RemoteCommands::rename(std::move(service), entry.location, name, token);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || token.isCancelled())
        co_return;
    const QString in = parent.argument();
    // A taken name is not an exception, so it needs its own branch ahead of the `error` test;
    // otherwise it would be journalled as a success.
    if (taken) {
        journalRename(in, entry.isDir, false, alreadyThere(name), {name});
        setSheet(Sheet::message(alreadyThere(name), {name}));
    } else if (!error) {
        journalRename(in, entry.isDir, false, std::nullopt);
    } else {
        const QString why = describe(error);
        journalRename(in, entry.isDir, false, why);
        if (!isCancel(error))
            setSheet(Sheet::failure(QStringLiteral("Could not rename"), why));
    }
    // Either way the listing shows the truth.
    refresh();
    operationEnded();
}

void BrowserModel::renameLocal(const RemoteEntry& entry, const QString& typed)
{
    if (!m_location || refusesTop({entry}))
        return;
    const auto target = renameTarget(entry, typed);
    if (!target)
        return;
    const auto& [parent, name] = *target;
    // The source is named by its raw bytes, so an item whose name is not text can still be
    // renamed, and that is the way to give it a usable name. The target comes from typed text and
    // is encoded normally.
    const QByteArray from = nativeOf(entry);
    const QString to = childPath(folderPath(parent), name);
    // Read before the work starts, because the panel may show another folder by the time the disk
    // answers.
    const QString in = m_location->path;
    const bool folder = entry.isDir;
    operationStarted();
    callOnDisk<Changed>(
        this, m_app.clock(), entry.location.path,
        [from, target = QFile::encodeName(to)]() -> Changed {
            try {
                LocalChange::rename(from, target);
            } catch (...) {
                return {std::current_exception()};
            }
            return {};
        },
        lateError(),
        [this, in, to, folder](Changed outcome) {
            if (m_closing)
                return;
            const std::exception_ptr error = outcome.error;
            if (!error) {
                journalRename(in, folder, true, std::nullopt);
                m_wantSelected = LocalFolder::place(to).path;
            } else {
                const QString why = describe(error);
                journalRename(in, folder, true, why);
                setSheet(Sheet::failure(QStringLiteral("Could not rename"), why));
            }
            // Needed after a failure too: a disk that answered too late may still have made the
            // change, and the listing tells which name is there.
            refresh();
            operationEnded();
        });
}

// --- deletions and the Trash ---

void BrowserModel::requestDelete(const std::optional<QList<RemoteEntry>>& given)
{
    const QList<RemoteEntry> entries = given ? *given : selectedEntries();
    if (entries.isEmpty() || inSharedWithMeTop() || refusesTop(entries))
        return;
    // Deleting a folder while an upload writes into it would pull the target away, so one such
    // entry stops the whole request. The queue's landing places matter for remotes only, so this
    // computer's side skips the test.
    if (m_side == Side::remote) {
        const QList<RemoteLocation> landing = m_app.landingNow();
        for (const RemoteEntry& entry : entries) {
            if (JobPlanner::landsInside(entry.location, landing)) {
                setSheet(Sheet::message(QStringLiteral("An upload is landing in ") + entry.location.name() +
                                            QStringLiteral(" now, so wait for it or stop it first."),
                                        {entry.location.name()}));
                return;
            }
        }
    }
    if (refusesTwins(entries))
        return;
    setSheet(Sheet(Sheet::Delete{entries}));
}

void BrowserModel::confirmDelete(const QList<RemoteEntry>& given)
{
    // A copy, since the list handed in may belong to the open sheet, which the calls below close.
    const QList<RemoteEntry> entries = given;
    // The kind of deletion is read from the sheet before it is closed. Only an offer marked
    // `forGood`, as trashLocal() makes for names that are too long, leads past the Trash; other
    // deletions on this computer go to the Trash.
    const Sheet::Delete* offer = m_sheet ? m_sheet->as<Sheet::Delete>() : nullptr;
    if (m_side == Side::local && offer && offer->forGood)
        deleteLocalForGood(entries);
    else if (m_side == Side::local)
        trashLocal(entries);
    else
        deleteOnRemote(entries);
}

void BrowserModel::deleteOnRemote(const QList<RemoteEntry>& entries)
{
    // Closed first, so that a message put up by one of the refusals below is not wiped away.
    setSheet(std::nullopt);
    if (refusesTwins(entries) || refusesTop(entries))
        return;
    // Gathered in one pass: items for the planner, ids for removing the rows, and the folder count
    // for the journal. Three entries with two folders among them are journalled as items 3,
    // folders 2.
    QList<RemoteItem> items;
    QSet<QString> ids;
    qint64 folders = 0;
    for (const RemoteEntry& entry : entries) {
        items.append(RemoteItem{entry.location, entry.isDir});
        ids.insert(entry.id);
        folders += entry.isDir ? 1 : 0;
    }
    Journal::info(
        JournalArea::ui, QStringLiteral("delete"),
        {{QStringLiteral("items"), JournalValue::integer(entries.size())},
         {QStringLiteral("folders"), JournalValue::integer(folders)},
         {QStringLiteral("in"), JournalValue::location(m_location ? m_location->argument() : QString())}});
    const QList<JobPlan> plans = JobPlanner::deletions(items);
    TransferQueue* queue = m_app.transferQueue();
    // Checked before the rows go, so they do not vanish when there is no plan or no queue to carry
    // the deletion out.
    if (plans.isEmpty() || !queue)
        return;
    // The rows leave at once and the queue does the deleting, so this path does not count as a
    // running operation of the panel.
    forget(ids, std::nullopt);
    queue->add(plans, false);
    m_app.setShowTransfers(true);
}

void BrowserModel::trashLocal(const QList<RemoteEntry>& entries)
{
    setSheet(std::nullopt);
    if (entries.isEmpty() || refusesTop(entries) || !m_location)
        return;
    // Kept in the same order as `entries`, because the worker uses one index for both: the path to
    // move and the entry to report.
    QList<QByteArray> paths;
    for (const RemoteEntry& entry : entries)
        paths.append(nativeOf(entry));
    // Copied out of the model so that the worker thread can call it without reaching into the
    // panel.
    const std::function<void(const QByteArray&)> mover = m_listers.trash;
    operationStarted();
    // The answer handed over when the disk stays silent. Its counts remain at zero, so `late` must
    // be looked at before them.
    TrashOutcome late;
    late.late = true;
    callOnDisk<TrashOutcome>(
        this, m_app.clock(), m_location->path,
        [entries, paths, mover] {
            TrashOutcome out;
            // One after the other; a refusal does not stop the rest.
            for (qsizetype i = 0; i < paths.size(); ++i) {
                try {
                    mover(paths.at(i));
                } catch (const TrashError& e) {
                    if (e.kind() == TrashError::Case::nameTooLong)
                        out.tooLong.append(entries.at(i));
                    else
                        ++out.failed;
                } catch (...) {
                    ++out.failed;
                }
            }
            return out;
        },
        late,
        [this, count = entries.size()](TrashOutcome outcome) {
            if (m_closing)
                return;
            // With 5 items, 1 refused and 2 with names too long, 3 are journalled as failed. A
            // late disk tells nothing about single items, so all of them are counted.
            const qsizetype failed = outcome.late ? count : outcome.failed + outcome.tooLong.size();
            Journal::info(JournalArea::ui, QStringLiteral("trash"),
                          {{QStringLiteral("items"), JournalValue::integer(count)},
                           {QStringLiteral("failed"), JournalValue::integer(failed)},
                           {QStringLiteral("side"), JournalValue::word(QStringLiteral("mac"))}});
            // One sheet has to cover the whole batch, so the order matters: a late disk first,
            // then the offer to delete for good, which also mentions other failures, and plain
            // failures last. By then no name was too long, so `failed` is just the refused items.
            if (outcome.late)
                setSheet(Sheet::failure(QStringLiteral("Could not move to the Trash"), diskLateWords()));
            else if (!outcome.tooLong.isEmpty())
                setSheet(Sheet(
                    Sheet::Delete{outcome.tooLong, true, tooLongForTrash(outcome.tooLong, outcome.failed)}));
            else if (failed == 1)
                setSheet(Sheet::failure(QStringLiteral("Could not move to the Trash"),
                                        QStringLiteral("The system did not let Ferrow move that item.")));
            else if (failed > 1)
                setSheet(Sheet::failure(QStringLiteral("Could not move to the Trash"),
                                        QStringLiteral("The system did not let Ferrow move ") +
                                            Format::number(failed) + QStringLiteral(" of the items.")));
            refresh();
            operationEnded();
        });
}

// Reached through the offer that trashLocal() puts up. What it removes does not pass through the
// Trash, so the checks for an empty list and for a disk's root are made again here.
void BrowserModel::deleteLocalForGood(const QList<RemoteEntry>& entries)
{
    setSheet(std::nullopt);
    if (entries.isEmpty() || refusesTop(entries) || !m_location)
        return;
    operationStarted();
    callOnDisk<qsizetype>(
        this, m_app.clock(), m_location->path,
        [entries] {
            // A failure is counted and the loop goes on, so one stubborn item does not keep the
            // others from being deleted.
            qsizetype failed = 0;
            for (const RemoteEntry& entry : entries) {
                try {
                    LocalChange::remove(nativeOf(entry));
                } catch (...) {
                    ++failed;
                }
            }
            return failed;
        },
        -1,
        [this, count = entries.size()](qsizetype failed) {
            if (m_closing)
                return;
            Journal::info(JournalArea::ui, QStringLiteral("delete"),
                          {{QStringLiteral("items"), JournalValue::integer(count)},
                           {QStringLiteral("failed"), JournalValue::integer(failed < 0 ? count : failed)},
                           {QStringLiteral("side"), JournalValue::word(QStringLiteral("mac"))},
                           {QStringLiteral("for_good"), JournalValue::boolean(true)}});
            if (failed < 0)
                setSheet(Sheet::failure(QStringLiteral("Could not delete"), diskLateWords()));
            else if (failed == 1)
                setSheet(Sheet::failure(QStringLiteral("Could not delete"),
                                        QStringLiteral("The system did not let Ferrow delete that item.")));
            else if (failed > 1)
                setSheet(Sheet::failure(QStringLiteral("Could not delete"),
                                        QStringLiteral("The system did not let Ferrow delete ") +
                                            Format::number(failed) + QStringLiteral(" of the items.")));
            // Listed again in every case, since part of the batch may be gone even when some items
            // failed or the disk was late.
            refresh();
            operationEnded();
        });
}

} // namespace Ferrow
