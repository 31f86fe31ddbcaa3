#pragma once

#include "RcloneKit/Transfer/JobPlan.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// One file an upload plan will send: its path relative to the plan's source (a single-file copy:
// its name) and its size when listed, 0 when it could not be read.
struct PlannedFile {
    QString name;
    qint64 size = 0;

    bool operator==(const PlannedFile&) const = default;
};

// The files of an upload plan, listed from this computer before or while the job runs.
namespace PlannedFiles {

// None for a plan that is not an upload. A single-file copy lists its one file and a limited run
// its listed names as they stand; otherwise the source folder is walked through every level, links
// not followed, and its regular files but the names uploads never send are listed in byte order of
// their names. A source that cannot be opened lists nothing. Blocks on the disk.
std::optional<QList<PlannedFile>> of(const JobPlan& plan);
// The same listing on the worker pool, for callers on the main thread.
QCoro::Task<std::optional<QList<PlannedFile>>> ofOffMain(JobPlan plan);

} // namespace PlannedFiles

} // namespace RcloneKit
