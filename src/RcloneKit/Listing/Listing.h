#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QByteArray>
#include <QList>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The reader of rclone's "lsjson" answer for one folder.
namespace Listing {

// The entries in rclone's order. Throws RcloneError::unreadable("the folder's listing") for anything
// but an array of records with a text "Name". An entry named "." or "..", or with "/" in its name, is
// left out: as a child of the folder it would point into another folder, so a delete or rename of it
// would reach there.
QList<RemoteEntry> parse(const QByteArray& data, const RemoteLocation& in);

// A finished "lsjson" run: its exit status decides, never the shape of its output (rclone prints "["
// and exits 3 for a folder that is not there). A non-zero status throws RcloneError::failed with that
// status and no message, so 3 reads as the folder not being found.
QList<RemoteEntry> parse(const QByteArray& output, int exitStatus, const RemoteLocation& in);

// parse(data, in) on the shared worker pool, so a large folder is never read on the main thread; the
// caller resumes on its own thread with the entries or the failure.
QCoro::Task<QList<RemoteEntry>> parseOffMain(QByteArray data, RemoteLocation in);

} // namespace Listing

} // namespace RcloneKit
