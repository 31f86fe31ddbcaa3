#include "Ferrow/Uploads/TaskLanding.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <fts.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

using Way = Landing::Way;

QString describe(const std::exception& error)
{
    if (const auto* rclone = dynamic_cast<const RcloneError*>(&error))
        return rclone->errorDescription();
    return QString::fromUtf8(error.what());
}

void journalLanding(const UploadTask& task, Way way, const QString& why)
{
    Journal::info(JournalArea::upload, u"landing"_s,
                  {{u"id"_s, JournalValue::id(task.id())},
                   {u"way"_s, JournalValue::word(word(way))},
                   {u"why"_s, JournalValue::word(why)}});
}

void journalNote(const QUuid& id, const QString& step, const std::optional<QString>& error)
{
    JournalFields fields{{u"id"_s, JournalValue::id(id)},
                         {u"step"_s, JournalValue::word(step)},
                         {u"ok"_s, JournalValue::boolean(!error)}};
    if (error) {
        fields.append({u"err"_s, JournalValue::message(*error)});
        Journal::warning(JournalArea::upload, u"note"_s, std::move(fields));
    } else {
        Journal::info(JournalArea::upload, u"note"_s, std::move(fields));
    }
}

// A note that could be neither deleted nor rewritten stays in `notesLeft`; one settled leaves it.
void keepIfLeft(UploadTask& task, const RemoteLocation& place, bool settled)
{
    task.notesLeft.removeAll(place);
    if (!settled)
        task.notesLeft.append(place);
}

void journalKept(const UploadTask& task, const QString& why,
                 const std::optional<QString>& error = std::nullopt)
{
    JournalFields fields{{u"id"_s, JournalValue::id(task.id())},
                         {u"ok"_s, JournalValue::boolean(false)},
                         {u"why"_s, JournalValue::word(why)}};
    if (error)
        fields.append({u"err"_s, JournalValue::message(*error)});
    Journal::warning(JournalArea::upload, u"rename"_s, std::move(fields));
}

// A cancelled command fails like any other; only the token tells a cancel from a refusal.
void stopIfCancelled(const CancelToken& token, const QPointer<UploadTask>& task)
{
    token.check();
    if (!task)
        throw CancellationError();
}

qint64 countEntries(const QString& path)
{
    QByteArray root = QFile::encodeName(path);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    if (root.isEmpty())
        return 0;
    char* paths[] = {root.data(), nullptr};
    // No stat of each entry: only the count is wanted.
    FTS* fts = ::fts_open(paths, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR | FTS_NOSTAT, nullptr);
    if (!fts)
        return 0;
    qint64 count = 0;
    while (FTSENT* entry = ::fts_read(fts)) {
        // A folder is seen again on the way out; the chosen folder itself is not below itself.
        if (entry->fts_info == FTS_DP || entry->fts_level == FTS_ROOTLEVEL)
            continue;
        ++count;
    }
    ::fts_close(fts);
    return count;
}

// The names in a remote folder; none when it cannot be listed (a cancel included: the token tells).
QCoro::Task<std::optional<QStringList>> listedNames(RcloneService service, RemoteLocation folder,
                                                    CancelToken token)
{
    std::optional<QStringList> names;
    try {
        const QList<RemoteEntry> entries = co_await ListingCommands::list(service, folder, token);
        names.emplace();
        for (const RemoteEntry& entry : entries)
            names->append(entry.name());
    } catch (const std::exception&) {
    }
    co_return names;
}

} // namespace

TaskLanding::TaskLanding(Needs needs) : m_needs(std::move(needs))
{
    renameFolder = [](RcloneService service, RemoteLocation at, QString name, CancelToken token) {
        return RemoteCommands::rename(std::move(service), std::move(at), std::move(name), std::move(token));
    };
    putNoteFile = [](RcloneService service, QString local, RemoteLocation target, CancelToken token) {
        return RemoteCommands::copyFile(std::move(service), std::move(local), std::move(target),
                                        std::move(token));
    };
    deleteNote = [](RcloneService service, RemoteLocation at, CancelToken token) {
        return RemoteCommands::deleteFile(std::move(service), std::move(at), std::move(token));
    };
}

TaskLanding::Needs TaskLanding::needsOf(UploadTaskCenter& center, UploadEndHost& host, QString reportsFolder)
{
    Needs needs;
    needs.service = [&host] { return host.service(); };
    needs.type = [&center](const RemoteLocation& location) { return center.type(location); };
    needs.noteChanged = [&host](const QList<RemoteLocation>& places) { host.noteChanged(places); };
    needs.noteHeldElsewhere = [&center](const UploadTask& task, const RemoteLocation& place) {
        return noteHeldElsewhere(center.tasks(), task, place);
    };
    needs.reportsFolder = std::move(reportsFolder);
    needs.tasks = [&center] { return center.tasks(); };
    needs.save = [&center] { center.changed(); };
    return needs;
}

bool TaskLanding::noteHeldElsewhere(const QList<UploadTask*>& tasks, const UploadTask& task,
                                    const RemoteLocation& place)
{
    // Only these states can still be sending into the place; a task waiting to start has put no note.
    return std::ranges::any_of(tasks, [&](const UploadTask* other) {
        return other && other != &task && other->state().isRunning() && other->notes.contains(place);
    });
}

std::optional<RcloneService> TaskLanding::service() const
{
    return m_needs.service ? m_needs.service() : std::nullopt;
}

std::optional<QString> TaskLanding::type(const RemoteLocation& location) const
{
    return m_needs.type ? m_needs.type(location) : std::nullopt;
}

void TaskLanding::noteChanged(const QList<RemoteLocation>& places) const
{
    if (m_needs.noteChanged && !places.isEmpty())
        m_needs.noteChanged(places);
}

void TaskLanding::save() const
{
    if (m_needs.save)
        m_needs.save();
}

QList<UploadTask*> TaskLanding::tasks() const
{
    return m_needs.tasks ? m_needs.tasks() : QList<UploadTask*>{};
}

bool TaskLanding::takeOver(UploadTask& task, const RemoteLocation& destination, const QString& listed,
                           const std::optional<QString>& kind)
{
    for (UploadTask* other : tasks()) {
        if (!other || other == &task || !other->state().isEnded() || !other->landings() ||
            other->spec().destination != destination)
            continue;
        QList<Landing> left = *other->landings();
        const auto at = std::ranges::find_if(left, [&](const Landing& l) {
            return l.way == Way::title && l.renamePending() && UploadLanding::same(l.folder, listed, kind);
        });
        if (at == left.end())
            continue;
        // Only one task may call the folder its own.
        left.erase(at);
        other->setLandings(left);
        takeOverReport(task, *other);
        Journal::info(JournalArea::upload, u"taken_over"_s,
                      {{u"id"_s, JournalValue::id(task.id())}, {u"from"_s, JournalValue::id(other->id())}});
        return true;
    }
    return false;
}

void TaskLanding::takeOverReport(UploadTask& task, UploadTask& other)
{
    // A report that a finish cut off left in the folder is replaced by this task's, not joined.
    if (other.state().is != UploadTask::State::Case::interrupted || !other.reportPath() || task.reportPath())
        return;
    task.setReportPath(other.reportPath());
    other.setReportPath(std::nullopt);
}

void TaskLanding::takeOverReports(UploadTask& task, const RemoteLocation& destination,
                                  const QList<Landing>& landings, const std::optional<QString>& kind)
{
    // An interrupted task that had given its names back and written its report before it was cut
    // off: this task lands in the same folders, and its report takes that one's place.
    for (UploadTask* other : tasks()) {
        if (!other || other == &task || !other->landings() || other->spec().destination != destination)
            continue;
        const bool sameFolder = std::ranges::any_of(*other->landings(), [&](const Landing& theirs) {
            return std::ranges::any_of(landings, [&](const Landing& mine) {
                return UploadLanding::same(mine.name, theirs.name, kind);
            });
        });
        if (sameFolder)
            takeOverReport(task, *other);
    }
}

bool TaskLanding::othersMayOwn(const UploadTask& task, const RemoteLocation& destination, const QString& name,
                               const std::optional<QString>& kind) const
{
    return std::ranges::any_of(tasks(), [&](const UploadTask* other) {
        return other && other != &task && other->startedAt() && other->spec().destination == destination &&
               std::ranges::any_of(other->spec().items, [&](const LocalItem& item) {
                   return item.isDirectory && UploadLanding::same(item.name(), name, kind);
               });
    });
}

QString TaskLanding::localNotePath(const UploadTask& task) const
{
    return QDir(m_needs.reportsFolder)
        .filePath(u".note-"_s + task.id().toString(QUuid::WithoutBraces) + u".txt"_s);
}

QCoro::Task<QList<Landing>> TaskLanding::land(UploadTask& given, bool resuming, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    const std::optional<RcloneService> rclone = service();
    if (!rclone)
        co_return QList<Landing>();
    const RcloneService svc = *rclone;
    const RemoteLocation destination = given.spec().destination;
    const std::optional<QString> kind = type(destination);
    // What a run cut off by a crash kept of its landings; none in a file of an older version.
    const std::optional<QList<Landing>> kept = resuming ? given.landings() : std::nullopt;
    const bool olderFile = resuming && !kept;
    given.madeEmpty.clear();

    QList<LocalItem> folders;
    for (const LocalItem& item : given.spec().items)
        if (item.isDirectory)
            folders.append(item);

    std::optional<QStringList> there;
    if (!folders.isEmpty()) {
        try {
            const QList<RemoteEntry> entries = co_await ListingCommands::list(svc, destination, token);
            QStringList names;
            for (const RemoteEntry& entry : entries)
                names.append(entry.name());
            there = names;
        } catch (const std::exception& error) {
            stopIfCancelled(token, task);
            // A destination that does not exist yet has nothing in the way.
            if (describe(error).contains(u"directory not found"_s, Qt::CaseInsensitive))
                there = QStringList();
        }
        stopIfCancelled(token, task);
    }

    QList<Landing> landings;
    // Kept before a folder is made, so that a crash in between leaves the folder this task's own.
    const auto keep = [&](const std::optional<Landing>& planned) {
        QList<Landing> now = landings;
        if (planned)
            now.append(*planned);
        task->setLandings(now);
        save();
    };
    for (const LocalItem& item : folders) {
        if (!QFileInfo::exists(item.path))
            continue;
        const QString name = item.name();
        Landing landing{item.path, name, name, Way::note, false};
        QString why;
        std::optional<Landing> own;
        if (kept)
            for (const Landing& earlier : *kept)
                if (earlier.item == item.path)
                    own = earlier;
        if (own && own->way == Way::note) {
            landing = *own;
            why = u"again"_s;
        } else if (own && !there) {
            // Nothing to look at: the folder it made is where it goes on.
            landing = *own;
            why = u"again"_s;
        } else if (own && UploadLanding::foundOwn(own->folder, *there, kind)) {
            landing = *own;
            landing.folder = *UploadLanding::foundOwn(own->folder, *there, kind);
            why = u"again"_s;
        } else if (own && UploadLanding::foundOwn(name, *there, kind)) {
            // Made under its own name and cut off before the rename, or cut off after its name was
            // given back: either way the folder is this task's, and nothing is left to rename.
            const QString listed = *UploadLanding::foundOwn(name, *there, kind);
            landing = {item.path, listed, listed, Way::title, true};
            why = u"again"_s;
        } else if (!there) {
            why = u"look"_s;
        } else {
            qint64 files = 0;
            if (kind && kind->toLower() == u"dropbox"_s) {
                files = co_await fileCount(item.path);
                stopIfCancelled(token, task);
            }
            UploadLanding::Choice choice = UploadLanding::decide(name, *there, kind, files);
            if (choice.kind == UploadLanding::Choice::Kind::goOn) {
                if (takeOver(*task, destination, choice.text, kind)) {
                    why = u"taken_over"_s;
                } else if (olderFile && !othersMayOwn(*task, destination, name, kind)) {
                    why = u"again"_s;
                } else {
                    choice = UploadLanding::Choice::note(u"exists"_s);
                }
            }
            switch (choice.kind) {
            case UploadLanding::Choice::Kind::goOn:
                landing = {item.path, name, choice.text, Way::title, true};
                break;
            case UploadLanding::Choice::Kind::note:
                why = choice.text;
                break;
            case UploadLanding::Choice::Kind::tryTitle: {
                const QString temporary = UploadLanding::temporary(name);
                // What a failed run of this upload left under the failure's name goes on, under the
                // temporary name again.
                if (const std::optional<QString> failed =
                        UploadLanding::found(name + UploadLanding::failedSuffix(), *there, kind);
                    failed && takeOver(*task, destination, *failed, kind)) {
                    keep(Landing{item.path, name, *failed, Way::title, true});
                    const RenameFolder rename = renameFolder;
                    bool back = false;
                    try {
                        co_await rename(svc, destination.child(*failed), temporary, token);
                        back = true;
                    } catch (const std::exception&) {
                        stopIfCancelled(token, task);
                    }
                    stopIfCancelled(token, task);
                    landing = {item.path, name, back ? temporary : *failed, Way::title, true};
                    why = u"taken_over"_s;
                    break;
                }
                keep(Landing{item.path, name, temporary, Way::title, true});
                const RemoteLocation madeAt = destination.child(name);
                bool made = false;
                try {
                    co_await RemoteCommands::makeFolder(svc, madeAt, token);
                    made = true;
                } catch (const std::exception&) {
                    stopIfCancelled(token, task);
                }
                stopIfCancelled(token, task);
                if (!made) {
                    why = u"refused"_s;
                    break;
                }
                // The folder made under its own name stays the upload's own, whatever the rename does.
                landing.fresh = true;
                const RenameFolder rename = renameFolder;
                bool renamed = false;
                try {
                    co_await rename(svc, madeAt, temporary, token);
                    renamed = true;
                } catch (const std::exception&) {
                    stopIfCancelled(token, task);
                }
                stopIfCancelled(token, task);
                if (renamed) {
                    landing = {item.path, name, temporary, Way::title, true};
                    why = u"new"_s;
                    task->madeEmpty.insert(item.path);
                } else {
                    why = u"refused"_s;
                }
                break;
            }
            }
        }
        journalLanding(*task, landing.way, why);
        landings.append(landing);
    }
    takeOverReports(*task, destination, landings, kind);
    keep(std::nullopt);

    QList<RemoteLocation> notePlaces;
    for (const Landing& landing : landings)
        if (landing.way == Way::note)
            notePlaces.append(landing.place(destination));
    if (folders.size() < task->spec().items.size())
        notePlaces.append(destination);

    const QDateTime started = task->startedAt().value_or(task->wall().now());
    const QString text = UploadLanding::noteText(started, QTimeZone::systemTimeZone());
    for (const RemoteLocation& place : notePlaces) {
        const bool put = co_await putNote(text, place, *task, u"put"_s, token);
        stopIfCancelled(token, task);
        if (put)
            task->notes.append(place);
    }

    if (!landings.isEmpty() || !notePlaces.isEmpty())
        noteChanged({destination});
    co_return landings;
}

QCoro::Task<bool> TaskLanding::putNote(QString text, RemoteLocation place, const UploadTask& task,
                                       QString step, CancelToken token)
{
    const std::optional<RcloneService> rclone = service();
    if (!rclone)
        co_return false;
    const RcloneService svc = *rclone;
    // Read before any wait: the task may go while the copy runs.
    const QUuid id = task.id();
    const QString local = localNotePath(task);
    // Without a reports folder the note would land wherever the process happens to stand.
    std::optional<QString> failure = m_needs.reportsFolder.isEmpty()
                                         ? std::optional<QString>(u"There is no folder for the note."_s)
                                         : StateFile::write(local, text.toUtf8());
    if (!failure) {
        const PutNoteFile put = putNoteFile;
        const RemoteLocation target = place.child(UploadLanding::noteName());
        try {
            co_await put(svc, local, target, token);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
    }
    if (!m_needs.reportsFolder.isEmpty())
        QFile::remove(local);
    journalNote(id, step, failure);
    co_return !failure;
}

QCoro::Task<void> TaskLanding::giveNamesBack(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    if (!given.landings())
        co_return;
    QList<Landing> landings = *given.landings();
    if (std::ranges::none_of(landings, [](const Landing& l) { return l.renamePending(); }))
        co_return;
    // Whatever stops the renames, a folder left under its temporary name is never passed over in
    // silence.
    const auto sayWhatIsLeft = [](UploadTask& t, const QList<Landing>& left) {
        if (t.nameKept())
            return;
        const auto pending = std::ranges::find_if(left, [](const Landing& l) { return l.renamePending(); });
        if (pending != left.end()) {
            t.setNameKept(NameKept{pending->name, NameKept::Why::refused});
            journalKept(t, u"stopped"_s);
        }
    };
    const std::optional<RcloneService> rclone = service();
    if (!rclone) {
        sayWhatIsLeft(given, landings);
        co_return;
    }
    const RcloneService svc = *rclone;
    const RemoteLocation destination = given.spec().destination;
    const std::optional<QString> kind = type(destination);

    const std::optional<QStringList> there = co_await listedNames(svc, destination, token);
    if (!task)
        co_return;
    if (token.isCancelled()) {
        sayWhatIsLeft(*task, landings);
        co_return;
    }

    for (Landing& landing : landings) {
        if (!landing.renamePending())
            continue;
        if (!task->cleanChecks.contains(landing.name)) {
            task->setNameKept(NameKept{landing.name, NameKept::Why::check});
            journalKept(*task, u"check"_s);
        } else if (!there) {
            task->setNameKept(NameKept{landing.name, NameKept::Why::refused});
            journalKept(*task, u"look"_s);
        } else if (UploadLanding::found(landing.name, *there, kind)) {
            task->setNameKept(NameKept{landing.name, NameKept::Why::taken});
            journalKept(*task, u"taken"_s);
        } else {
            const RenameFolder rename = renameFolder;
            const RemoteLocation place = landing.place(destination);
            const QString name = landing.name;
            std::optional<QString> failure;
            for (int attempt = 1; attempt <= renameTries; ++attempt) {
                failure.reset();
                try {
                    co_await rename(svc, place, name, token);
                } catch (const std::exception& error) {
                    failure = describe(error);
                }
                if (!task)
                    co_return;
                if (!failure || token.isCancelled() || attempt == renameTries)
                    break;
                if (m_needs.pause)
                    co_await m_needs.pause(renamePauses[attempt - 1]);
                if (!task)
                    co_return;
            }
            if (failure) {
                task->setNameKept(NameKept{landing.name, NameKept::Why::refused});
                journalKept(*task, u"refused"_s, failure);
            } else {
                landing.folder = landing.name;
                Journal::info(
                    JournalArea::upload, u"rename"_s,
                    {{u"id"_s, JournalValue::id(task->id())}, {u"ok"_s, JournalValue::boolean(true)}});
                // Kept at once: a crash now must not send the next run after the temporary name.
                task->setLandings(landings);
                save();
            }
            if (token.isCancelled())
                break;
        }
    }
    task->setLandings(landings);
    sayWhatIsLeft(*task, landings);
    save();
    noteChanged({destination});
}

QCoro::Task<void> TaskLanding::clearNotes(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    if (given.notes.isEmpty())
        co_return;
    const std::optional<RcloneService> rclone = service();
    if (!rclone)
        co_return;
    const RcloneService svc = *rclone;
    const QList<RemoteLocation> places = given.notes;
    for (qsizetype at = 0; at < places.size(); ++at) {
        const RemoteLocation& place = places[at];
        if (m_needs.noteHeldElsewhere && m_needs.noteHeldElsewhere(*task, place))
            continue;
        const DeleteNote remove = deleteNote;
        const RemoteLocation note = place.child(UploadLanding::noteName());
        std::optional<QString> failure;
        try {
            co_await remove(svc, note, token);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!task)
            co_return;
        // A cancel leaves the notes still standing listed, so that a later finish clears them.
        if (token.isCancelled()) {
            task->notes = places.mid(failure ? at : at + 1);
            co_return;
        }
        journalNote(task->id(), u"delete"_s, failure);
        bool settled = !failure;
        if (failure) {
            const QDateTime finished = task->finishedAt().value_or(task->wall().now());
            const QString text = UploadLanding::finishedText(finished, QTimeZone::systemTimeZone());
            settled = co_await putNote(text, place, *task, u"rewrite"_s, token);
            if (!task)
                co_return;
        }
        keepIfLeft(*task, place, settled);
    }
    task->notes.clear();
    noteChanged({task->spec().destination});
}

QCoro::Task<void> TaskLanding::settleNotesAfterStop(UploadTask& given, CancelToken token)
{
    co_await settleNotes(given, given.stoppedByQuit ? Ending::quit : Ending::stopped, std::move(token));
}

QCoro::Task<void> TaskLanding::settleNotesAfterFailure(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    co_await settleNotes(given, Ending::failed, token);
    if (task && !token.isCancelled())
        co_await settleFoldersAfterFailure(*task, token);
}

QCoro::Task<void> TaskLanding::settleFoldersAfterFailure(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    if (!given.landings() || !service())
        co_return;
    const RcloneService svc = *service();
    const RemoteLocation destination = given.spec().destination;
    const std::optional<QString> kind = type(destination);
    QList<Landing> landings = *given.landings();
    const auto made = [](const Landing& l) { return l.way == Way::title && l.fresh && l.renamePending(); };
    if (std::ranges::none_of(landings, made))
        co_return;
    const std::optional<QStringList> there = co_await listedNames(svc, destination, token);
    if (!task || token.isCancelled())
        co_return;
    QStringList left;
    QList<Landing> kept;
    bool changed = false;
    for (Landing landing : landings) {
        if (!made(landing)) {
            kept.append(landing);
            continue;
        }
        const RemoteLocation place = landing.place(destination);
        const std::optional<QStringList> inside = co_await listedNames(svc, place, token);
        if (!task || token.isCancelled())
            co_return;
        const std::optional<bool> empty = inside ? std::optional<bool>(inside->isEmpty()) : std::nullopt;
        QString step = u"kept"_s;
        if (empty && *empty) {
            bool gone = false;
            try {
                co_await RemoteCommands::removeEmptyFolder(svc, place, token);
                gone = true;
            } catch (const std::exception&) {
            }
            if (!task || token.isCancelled())
                co_return;
            if (gone) {
                changed = true;
                Journal::info(
                    JournalArea::upload, u"failed_folder"_s,
                    {{u"id"_s, JournalValue::id(task->id())}, {u"step"_s, JournalValue::word(u"removed"_s)}});
                continue;
            }
        } else if (empty && there) {
            const QString failedName = landing.name + UploadLanding::failedSuffix();
            // A folder of that name is someone's: a rename onto it would pour one into the other.
            if (!UploadLanding::found(failedName, *there, kind)) {
                const RenameFolder rename = renameFolder;
                bool renamed = false;
                try {
                    co_await rename(svc, place, failedName, token);
                    renamed = true;
                } catch (const std::exception&) {
                }
                if (!task || token.isCancelled())
                    co_return;
                if (renamed) {
                    landing.folder = failedName;
                    step = u"renamed"_s;
                    changed = true;
                }
            }
        }
        if (step == u"kept"_s)
            Journal::warning(
                JournalArea::upload, u"failed_folder"_s,
                {{u"id"_s, JournalValue::id(task->id())}, {u"step"_s, JournalValue::word(step)}});
        else
            Journal::info(JournalArea::upload, u"failed_folder"_s,
                          {{u"id"_s, JournalValue::id(task->id())}, {u"step"_s, JournalValue::word(step)}});
        left.append(landing.folder);
        kept.append(landing);
    }
    task->setLandings(kept);
    if (!left.isEmpty()) {
        QStringList quoted;
        for (const QString& folder : left)
            quoted.append(u'"' + folder + u'"');
        task->leftWords = u"What arrived is in "_s + quoted.join(u", "_s) + u'.';
        if (task->state().is == UploadTask::State::Case::failed)
            task->setState(UploadTask::State::failed(task->state().text + u' ' + *task->leftWords));
    }
    save();
    if (changed)
        noteChanged({destination});
}

QCoro::Task<void> TaskLanding::settleNotes(UploadTask& given, Ending ending, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    if (given.notes.isEmpty() || !service())
        co_return;
    const RcloneService svc = *service();
    const bool quit = ending == Ending::quit;
    qint64 arrived = given.passSoFar ? given.passSoFar->transferred : 0;
    for (const PassResult& pass : given.summary().passes)
        arrived += pass.transferred;
    // A note settled later still gives the time the task ended.
    const QDateTime now = quit ? given.wall().now() : given.finishedAt().value_or(given.wall().now());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QList<RemoteLocation> places = given.notes;
    for (const RemoteLocation& place : places) {
        // At a quit every task stops, and each says the same of a note they share.
        if (!quit && m_needs.noteHeldElsewhere && m_needs.noteHeldElsewhere(*task, place))
            continue;
        bool gone = false;
        if (!quit && arrived == 0) {
            const DeleteNote remove = deleteNote;
            std::optional<QString> failure;
            try {
                co_await remove(svc, place.child(UploadLanding::noteName()), token);
            } catch (const std::exception& error) {
                failure = describe(error);
            }
            if (!task || token.isCancelled())
                co_return;
            journalNote(task->id(), u"delete"_s, failure);
            gone = !failure;
        }
        if (!gone) {
            const QString text = quit                       ? UploadLanding::quitText(now, zone)
                                 : ending == Ending::failed ? UploadLanding::failedText(now, zone)
                                                            : UploadLanding::stoppedText(now, zone);
            gone = co_await putNote(text, place, *task, u"rewrite"_s, token);
            if (!task || token.isCancelled())
                co_return;
        }
        // The quit's note is put back by the next launch's landing.
        if (!quit)
            keepIfLeft(*task, place, gone);
    }
    task->notes.clear();
    noteChanged({task->spec().destination});
}

QCoro::Task<void> TaskLanding::settleLeftNotes(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    if (given.notesLeft.isEmpty() || !given.state().isEnded() || !service())
        co_return;
    for (const RemoteLocation& place : std::exchange(given.notesLeft, {}))
        if (!given.notes.contains(place))
            given.notes.append(place);
    switch (given.state().is) {
    case UploadTask::State::Case::finished:
        co_await clearNotes(given, token);
        break;
    case UploadTask::State::Case::cancelled:
        co_await settleNotes(given, Ending::stopped, token);
        break;
    default:
        co_await settleNotes(given, Ending::failed, token);
        break;
    }
    if (!task)
        co_return;
    // What a cancel or a missing rclone left untried stays for the next try.
    for (const RemoteLocation& place : std::exchange(task->notes, {}))
        keepIfLeft(*task, place, false);
    save();
}

QCoro::Task<qint64> TaskLanding::fileCount(QString path)
{
    auto work = [path = std::move(path)] { return countEntries(path); };
    co_return co_await runOffMain(std::move(work));
}

} // namespace Ferrow
