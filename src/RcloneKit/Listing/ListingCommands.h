#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <qcoro/qcorotask.h>

// The rclone commands that read what a remote folder holds, each one run through the service, which
// is taken by value so that a command outlives the caller's copy.
namespace RcloneKit::ListingCommands {

// The folder's entries, from "lsjson", parsed off the main thread.
QCoro::Task<QList<RemoteEntry>> list(RcloneService service, RemoteLocation location, CancelToken token = {});
// The bytes below a remote folder, from one "size" run.
QCoro::Task<qint64> folderSize(RcloneService service, RemoteLocation location, CancelToken token = {});

} // namespace RcloneKit::ListingCommands
