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
    };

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
    static Needs needsOf(const UploadTaskCenter& center, UploadEndHost& host, QString reportsFolder);
    // Another task of `tasks` that waits for the configuration, waits for quiet or runs keeps a note
    // at `place` too.
    static bool noteHeldElsewhere(const QList<UploadTask*>& tasks, const UploadTask& task,
                                  const RcloneKit::RemoteLocation& place);

    RenameFolder renameFolder;
    PutNoteFile putNoteFile;
    DeleteNote deleteNote;

    // Decides how every top folder of the task that exists here lands, makes and renames the folders
    // that land by title and puts the notes (the places that got one are appended to `task.notes`).
    // The task's own temporary folder found on the remote goes on as its own only on a resumed run
    // or for a task that replaces its parent; otherwise it is someone else's, and the folder lands
    // beside a note. Journals "upload.landing" per folder. Never fails: what rclone refuses becomes a
    // landing beside a note; throws CancellationError only when `token` is cancelled.
    QCoro::Task<QList<RcloneKit::Landing>> land(UploadTask& task, bool resuming,
                                                RcloneKit::CancelToken token = {});

    // Puts `text` as the note file into the remote folder `place`; true when it arrived. `step` is the
    // journal's word ("put", "rewrite").
    QCoro::Task<bool> putNote(QString text, RcloneKit::RemoteLocation place, const UploadTask& task,
                              QString step, RcloneKit::CancelToken token = {});

    // Gives every landed folder that still has its temporary name its own name back, unless its files
    // were not all checked, the destination cannot be listed, or a folder of that name is there
    // already; then the task's `nameKept` says why. Never fails; a cancel stops it where it stands.
    QCoro::Task<void> giveNamesBack(UploadTask& task, RcloneKit::CancelToken token = {});

    // Deletes the task's notes, except those another pending task keeps too; a note that cannot be
    // deleted is rewritten to say the upload finished. Empties `task.notes`. Never fails.
    QCoro::Task<void> clearNotes(UploadTask& task, RcloneKit::CancelToken token = {});

    // The entries (files and folders, hidden ones too, links not followed) below a folder of this
    // computer, counted on the worker pool; 0 when it cannot be read.
    static QCoro::Task<qint64> fileCount(QString path);

    // ".note-<id>.txt" in the reports folder.
    QString localNotePath(const UploadTask& task) const;

private:
    std::optional<RcloneKit::RcloneService> service() const;
    std::optional<QString> type(const RcloneKit::RemoteLocation& location) const;
    void noteChanged(const QList<RcloneKit::RemoteLocation>& places) const;

    Needs m_needs;
};

} // namespace Ferrow
