#pragma once

#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Setup/NewRemoteKind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// rclone's "config create" writes the new remote's section before the browser sign-in finishes, so a
// Ferrow that dies while it waits would leave a half-made remote in the user's configuration. Each
// sign-in is noted in "setup-pending.json" before it starts and forgotten once its remote is named or
// discarded; the next launch removes what a noted sign-in left, and nothing else. An SFTP add or edit
// is noted the same way (ServerChange); the file is the user's alone (0600), like rclone.conf.
namespace RcloneKit::PendingSignIns {

// An SFTP add or edit under way. rclone saves a remote one key at a time, so a Ferrow that dies during
// one would leave a section without its host, or an edit half made: the note keeps what undoes it.
struct ServerChange {
    enum class Is { add, edit };
    Is is = Is::add;
    // add: the words of its "config create"; edit: the key=value words that put back what it changes,
    // each key with its value before ("" for a key the section did not hold). Never the password.
    QStringList words;
    // Whether the change ends by writing or dropping the stored password, the last key it changes.
    bool passwordLast = false;
    // edit: passwordPrint of the stored password before; empty when there was none.
    QString passwordBefore;

    bool operator==(const ServerChange&) const = default;
};

// A SHA-256 of a stored (obscured) password, hex, which tells whether it changed and gives nothing
// back; empty for none.
QString passwordPrint(const QString& stored);

struct Record {
    QString name;
    NewRemoteKind kind = NewRemoteKind::googleDrive;
    QDateTime started;
    qint64 pid = 0;
    // The id of the user's own Google client the sign-in was given; its secret is never kept here.
    std::optional<QString> clientId;
    // The SFTP change of a server record (kind server).
    std::optional<ServerChange> server;

    bool operator==(const Record&) const = default;
};

// "setup-pending.json".
QString fileName();

// The records of the file; an absent or unreadable file holds none.
QList<Record> read(const QString& path);
// Adds a record, replacing one of the same name, and writes the file whole; none on success, else a
// sentence saying what went wrong.
std::optional<QString> add(const QString& path, const Record& record);
// Drops the record of that name; the file goes with its last record.
std::optional<QString> remove(const QString& path, const QString& name);

// Whether the process that wrote a record still runs as a copy of this program (not this process).
bool writerRuns(const Record& record);

// What a launch did with the records.
struct Recovery {
    int removed = 0;
    // Edits whose earlier keys were put back.
    int putBack = 0;
    int leftAlone = 0;
    // Kept for a later launch: rclone could not be asked, or the writer still runs.
    int kept = 0;
    // Whether the configuration, found moved aside by a save the cut-off run never finished, was put
    // back before the records were looked at.
    bool configPutBack = false;
};

// At launch: for each record whose writer has gone, removes the remote only while its section still
// holds nothing but what that sign-in wrote, then drops the record; a record rclone could not be asked
// about stays. An SFTP record is undone (RemoteSetup::undoServerChange) unless all of it landed.
// rclone saves by moving the configuration aside to a ".old" name and the new text into its place; when
// every writer has gone and nothing is at the configuration's place, the copy a cut-off save moved
// aside since the earliest record began goes back first (never over anything), journaled as
// "remote.config_put_back". Journals "remote.setup_recovered" when there was anything to do.
QCoro::Task<Recovery> recover(RcloneService service, QString path);

} // namespace RcloneKit::PendingSignIns
