#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

// Before rclone wrote under temporary names (1.63.0), a run cut off mid-file (stopped, killed, or its
// connection lost) left the truncated file under its real name; a keeping run after it then kept that
// file as if it were the user's. Only the job's own half files may go unasked: what its runs left under
// the names they started and never landed, while it is still that file, or, after a crash that took
// those names with it, files changed while the cut-off run ran that are smaller than their source.
// Times are whole seconds, as an SFTP server lists them.
namespace RcloneKit::HalfWritten {

// One file's modification time in whole seconds and its size.
struct Facts {
    qint64 modified = 0;
    qint64 size = 0;

    bool operator==(const Facts&) const = default;
};
using FactsByName = QHash<QString, Facts>;

// The named files (as rclone names them for the plan) at the plan's destination, or at its source,
// as they stand. A name that cannot be told (not there, or a line break in an upload's name) is not in
// it. Throws RcloneError when rclone fails.
QCoro::Task<FactsByName> facts(RcloneService service, JobPlan plan, QStringList names, bool destination,
                               CancelToken token = {});

// The named files (as rclone names them for the plan) at the plan's destination whose modification
// time is at or after `since`: a stat of each file for a download, one "lsjson" of those names for an
// upload. A name that cannot be told (not there, or a line break in an upload's name) is none of them.
// Throws RcloneError when rclone fails.
QCoro::Task<QStringList> find(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                              CancelToken token = {});

// The named files at the destination changed from `from` to `until` (both included) that are smaller
// than the same file at the source: what a run cut off in that window left truncated. A name missing
// on either side is none of them. Throws RcloneError when rclone fails.
QCoro::Task<QStringList> cutOff(RcloneService service, JobPlan plan, QStringList names, QDateTime from,
                                QDateTime until, CancelToken token = {});

// The named files at the destination smaller than the same file at the source. Throws RcloneError
// when rclone fails.
QCoro::Task<QStringList> smaller(RcloneService service, JobPlan plan, QStringList names,
                                 CancelToken token = {});

// What a run cut off mid-file left under one name: when the job's runs began, when the run that last
// wrote under that name lost the connection or ended, and the file as a look after it saw it (none when
// the remote did not answer). The file stays the job's own only while it is still that one: as the look
// saw it, or, never seen, changed while that run wrote and smaller than its source. Anything written
// there later is the user's.
struct LeftBehind {
    QDateTime since;
    std::optional<QDateTime> until;
    std::optional<Facts> as;

    bool operator==(const LeftBehind&) const = default;
};
using LeftByName = QHash<QString, LeftBehind>;

// Of the named files a job left behind (as rclone names them for the plan), the ones at the plan's
// destination that are still as it left them. Throws RcloneError when rclone fails.
QCoro::Task<QStringList> stillLeft(RcloneService service, JobPlan plan, LeftByName left,
                                   CancelToken token = {});

// What tells a keeping run's own half files from the user's files: nothing else goes again unasked.
struct Own {
    // What the runs in this process began under names they never landed.
    LeftByName begun;
    // What an ended upload to the same place left behind.
    LeftByName uploaded;
    // After a crash: from the cut-off run's first start to the restore.
    std::optional<std::pair<QDateTime, QDateTime>> cutOff;
};

// Of the named files a keeping run found at the plan's destination, its own half files by `own`: the
// begun and uploaded names while they are still as those runs left them and, after a crash, the others
// changed in the cut-off window that are smaller than their source. Throws RcloneError when rclone
// fails.
QCoro::Task<QStringList> ownOf(RcloneService service, JobPlan plan, QStringList names, Own own,
                               CancelToken token = {});

// Whether some named file at the destination is smaller than its source, so that a question about
// them must not lean to keeping them; false when rclone cannot tell.
QCoro::Task<bool> anySmaller(RcloneService service, JobPlan plan, QStringList names, CancelToken token = {});

// The latest moment each named file may have been written by the job's runs: the run that wrote it lost
// the connection or ended then. A name not in it has no such bound.
using WrittenUntil = QHash<QString, QDateTime>;

// A download's named files changed at or after `since` and not after their `until` (its own truncated
// files) are deleted from this computer; gives the names deleted. Nothing for any other kind of plan.
QCoro::Task<QStringList> removeDownloaded(JobPlan plan, QStringList names, QDateTime since,
                                          WrittenUntil until = {});

// What an upload's removal did: the names it deleted, and those it found and rclone would not delete,
// with those files as it found them.
struct Removal {
    QStringList removed;
    QStringList left;
    FactsByName leftAs;
};

// The same for an upload: its named files on the remote changed at or after `since` and not after
// their `until` are deleted there (one "deletefile" each). Throws RcloneError when rclone cannot list
// them. Nothing for any other kind of plan.
QCoro::Task<Removal> removeUploaded(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                                    WrittenUntil until, CancelToken token = {});

// The same for what an ended upload left behind: the files still as it left them are deleted.
QCoro::Task<Removal> removeLeft(RcloneService service, JobPlan plan, LeftByName left, CancelToken token = {});

} // namespace RcloneKit::HalfWritten
