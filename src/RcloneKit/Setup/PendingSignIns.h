#pragma once

#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Setup/NewRemoteKind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// rclone's "config create" writes the new remote's section before the browser sign-in finishes, so a
// Ferrow that dies while it waits would leave a half-made remote in the user's configuration. Each
// sign-in is noted in "setup-pending.json" before it starts and forgotten once its remote is named or
// discarded; the next launch removes what a noted sign-in left, and nothing else.
namespace RcloneKit::PendingSignIns {

struct Record {
    QString name;
    NewRemoteKind kind = NewRemoteKind::googleDrive;
    QDateTime started;
    qint64 pid = 0;
    // The id of the user's own Google client the sign-in was given; its secret is never kept here.
    std::optional<QString> clientId;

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
    int leftAlone = 0;
    // Kept for a later launch: rclone could not be asked, or the writer still runs.
    int kept = 0;
};

// At launch: for each record whose writer has gone, removes the remote only while its section still
// holds nothing but what that sign-in wrote, then drops the record; a record rclone could not be asked
// about stays. Journals "remote.setup_recovered" when there was anything to do.
QCoro::Task<Recovery> recover(RcloneService service, QString path);

} // namespace RcloneKit::PendingSignIns
