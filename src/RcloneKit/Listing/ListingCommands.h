#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <optional>
#include <qcoro/qcorotask.h>

// The rclone commands that read what a remote folder holds, each one run through the service, which
// is taken by value so that a command outlives the caller's copy.
namespace RcloneKit::ListingCommands {

// The folder's entries, from "lsjson", parsed off the main thread.
QCoro::Task<QList<RemoteEntry>> list(RcloneService service, RemoteLocation location, CancelToken token = {});
// What stands at the location now, from "lsjson --stat": its entry, named as the remote names it (which
// may differ in letter case on a remote that ignores case), or none when nothing stands there. rclone's
// record of a folder names nothing, so a folder's spelling comes from its parent's listing. Throws
// RcloneError when rclone cannot tell.
QCoro::Task<std::optional<RemoteEntry>> stat(RcloneService service, RemoteLocation location,
                                             CancelToken token = {});
// The bytes below a remote folder, from one "size" run.
QCoro::Task<qint64> folderSize(RcloneService service, RemoteLocation location, CancelToken token = {});

} // namespace RcloneKit::ListingCommands
