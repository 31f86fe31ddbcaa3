#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QDateTime>
#include <QStringList>
#include <qcoro/qcorotask.h>

// Before rclone wrote under temporary names (1.63.0), a run cut off mid-file (stopped, killed, or its
// connection lost) left the truncated file under its real name; a keeping run after it then kept that
// file as if it were the user's. What the copy itself wrote is told by its time: changed at or after
// the job first began.
namespace RcloneKit::HalfWritten {

// The named files (as rclone names them for the plan) at the plan's destination whose modification
// time, in whole seconds as an SFTP server lists it, is at or after `since`: a stat of each file for
// a download, one "lsjson" of those names for an upload. A name that cannot be told (not there, or a
// line break in an upload's name) is none of them. Throws RcloneError when rclone fails.
QCoro::Task<QStringList> find(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                              CancelToken token = {});

} // namespace RcloneKit::HalfWritten
