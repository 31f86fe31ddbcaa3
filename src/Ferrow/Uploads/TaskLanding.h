#pragma once

#include "Ferrow/Uploads/UploadEndHost.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/Landing.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// How an upload task's top folders show on the remote while they are sent, so that nobody takes them
// for finished ones: each lands under its temporary name ("Shoot STILL UPLOADING") or under its own
// name beside a "!STILL UPLOADING.txt" note, and loose files get one note in the destination. The
// same object gives the names back and clears the notes when the task finishes. Main thread; one
// rclone command at a time. It must outlive the coroutines it starts (the center drains its runners
// before it goes).
class TaskLanding final {
public:
    // What landing reads of the center and the root model; an empty function counts as "none".
    struct Needs {
        // The rclone in use; none while there is none or the root model is gone, and then nothing
        // lands, no name is given back and no note is put or cleared.
        std::function<std::optional<RcloneKit::RcloneService>()> service;
        // The rclone type of the location's remote (an alias followed), none when it is unknown.
        std::function<std::optional<QString>(const RcloneKit::RemoteLocation&)> type;
        // Tells the transfer queue that these places changed, so panels showing them list them again.
        std::function<void(const QList<RcloneKit::RemoteLocation>&)> noteChanged;
        // Another task, waiting for the configuration, quiet or running, also keeps a note there.
        std::function<bool(const UploadTask& task, const RcloneKit::RemoteLocation& place)> noteHeldElsewhere;
        // Where a note waits on this computer (".note-<id>.txt") while it is copied.
        QString reportsFolder;
        // Every task of the center: a task takes over the folders an ended one left under their
        // temporary names, and never takes a folder another task may have made.
        std::function<QList<UploadTask*>()> tasks;
        // Stores the task list now: a landing is kept before the folder is made, and again as it
        // changes, so a run a crash cuts off goes on in exactly that folder.
        std::function<void()> save;
        // Waits before a rename is tried again; none tries again at once.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
    };

    // A rename that fails is tried this many times in all, after these pauses: a server may still be
    // closing the files the check read.
    static constexpr int renameTries = 3;
    static constexpr std::chrono::milliseconds renamePauses[] = {std::chrono::seconds(1),
                                                                 std::chrono::seconds(4)};

    // The rclone actions, replaceable for tests: a folder renamed beside itself ("moveto"), a local
    // file copied to a remote place ("copyto"), a remote file deleted ("deletefile").
    using RenameFolder = std::function<QCoro::Task<void>(RcloneKit::RcloneService, RcloneKit::RemoteLocation,
                                                         QString, RcloneKit::CancelToken)>;
    using PutNoteFile = std::function<QCoro::Task<void>(RcloneKit::RcloneService, QString,
                                                        RcloneKit::RemoteLocation, RcloneKit::CancelToken)>;
    using DeleteNote = std::function<QCoro::Task<void>(RcloneKit::RcloneService, RcloneKit::RemoteLocation,
                                                       RcloneKit::CancelToken)>;

    explicit TaskLanding(Needs needs);

    // The needs of the center's tasks: the root model's rclone and its panels through `host`, the
    // remote types and the other tasks' notes through `center`. Both must outlive the landing.
    static Needs needsOf(UploadTaskCenter& center, UploadEndHost& host, QString reportsFolder);
    // Another task of `tasks` that waits for the configuration, waits for quiet or runs keeps a note
    // at `place` too.
    static bool noteHeldElsewhere(const QList<UploadTask*>& tasks, const UploadTask& task,
                                  const RcloneKit::RemoteLocation& place);

    RenameFolder renameFolder;
    PutNoteFile putNoteFile;
    DeleteNote deleteNote;

    // Decides how every top folder of the task that exists here lands, makes and renames the folders
    // that land by title and puts the notes (the places that got one are appended to `task.notes`).
    // A folder under its temporary name found on the remote is the task's own only when the task
    // made it: a resumed run goes on in the landings it kept (`task.landings()`), and a task takes
    // over what an ended task of the same destination left under a temporary name (Run again of an
    // interrupted task, a task that replaces its parent). A resumed task of an older file, which kept
    // no landings, goes on in such a folder only when no other task could have made it. Any other is
    // someone else's, and the folder lands beside a note. Journals "upload.landing" per folder. Never
    // fails: what rclone refuses becomes a landing beside a note; throws CancellationError only when
    // `token` is cancelled.
    QCoro::Task<QList<RcloneKit::Landing>> land(UploadTask& task, bool resuming,
                                                RcloneKit::CancelToken token = {});

    // Puts `text` as the note file into the remote folder `place`; true when it arrived. `step` is the
    // journal's word ("put", "rewrite").
    QCoro::Task<bool> putNote(QString text, RcloneKit::RemoteLocation place, const UploadTask& task,
                              QString step, RcloneKit::CancelToken token = {});

    // Gives every landed folder that still has its temporary name its own name back, unless its files
    // were not all checked, the destination cannot be listed, or a folder of that name is there
    // already; then the task's `nameKept` says why. A folder left under its temporary name always
    // has a `nameKept`, whatever stopped the rename (no rclone, a cancel). Never fails.
    QCoro::Task<void> giveNamesBack(UploadTask& task, RcloneKit::CancelToken token = {});

    // Deletes the task's notes, except those another pending task keeps too; a note that cannot be
    // deleted is rewritten to say the upload finished. Empties `task.notes`. Never fails.
    QCoro::Task<void> clearNotes(UploadTask& task, RcloneKit::CancelToken token = {});

    // After a cancel or the quit stopped the task: a note must not say that the folder is still
    // uploading. The quit's notes say that the upload goes on at the next launch (which lands again
    // and puts them back); a cancel's go where nothing of the task arrived, and elsewhere say that it
    // stopped. A cancel leaves a note another running task keeps too. Empties `task.notes`. Never
    // fails.
    QCoro::Task<void> settleNotesAfterStop(UploadTask& task, RcloneKit::CancelToken token = {});
    // The same after the task failed: a note goes where nothing of the task arrived, and elsewhere says
    // that the upload failed. A folder the task made under its temporary name must not say so either:
    // one that holds nothing is taken away, one that holds files is named after the failure ("Shoot
    // UPLOAD FAILED", which a later run of the task takes over), and `leftWords` says where they are;
    // a folder that cannot be renamed keeps its temporary name, and the words say that name.
    QCoro::Task<void> settleNotesAfterFailure(UploadTask& task, RcloneKit::CancelToken token = {});
    // Each of these keeps in `task.notesLeft` a note it could neither delete nor rewrite. This settles
    // those of an ended task again, as its end asks; what still fails stays there. Never fails.
    QCoro::Task<void> settleLeftNotes(UploadTask& task, RcloneKit::CancelToken token = {});

    // The entries (files and folders, hidden ones too, links not followed) below a folder of this
    // computer, counted on the worker pool; 0 when it cannot be read.
    static QCoro::Task<qint64> fileCount(QString path);

    // ".note-<id>.txt" in the reports folder.
    QString localNotePath(const UploadTask& task) const;

private:
    enum class Ending { stopped, quit, failed };
    QCoro::Task<void> settleNotes(UploadTask& task, Ending ending, RcloneKit::CancelToken token);
    QCoro::Task<void> settleFoldersAfterFailure(UploadTask& task, RcloneKit::CancelToken token);
    std::optional<RcloneKit::RcloneService> service() const;
    std::optional<QString> type(const RcloneKit::RemoteLocation& location) const;
    void noteChanged(const QList<RcloneKit::RemoteLocation>& places) const;
    void save() const;
    QList<UploadTask*> tasks() const;
    // Takes over, from an ended task of the same destination, the landing it left under the listed
    // temporary name (or the name a failure gave it); true when there was one.
    bool takeOver(UploadTask& task, const RcloneKit::RemoteLocation& destination, const QString& listed,
                  const std::optional<QString>& kind);
    // Takes over the report an interrupted task left in a folder this task lands in, so that this
    // task's report replaces it.
    void takeOverReport(UploadTask& task, UploadTask& other);
    void takeOverReports(UploadTask& task, const RcloneKit::RemoteLocation& destination,
                         const QList<RcloneKit::Landing>& landings, const std::optional<QString>& kind);
    // Another task that ran could have made a temporary folder of this name there.
    bool othersMayOwn(const UploadTask& task, const RcloneKit::RemoteLocation& destination,
                      const QString& name, const std::optional<QString>& kind) const;

    Needs m_needs;
};

} // namespace Ferrow
