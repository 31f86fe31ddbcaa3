#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The total size of a folder: on this machine by walking it, on a remote from rclone's size answer.
namespace FolderSize {

// The logical sizes of the regular files below `path`, hidden ones and those inside bundles
// included, links not followed, unreadable sub-folders skipped. Nothing when the folder cannot be
// walked or `cancel` fired (looked at every 512 items), never a partial total. Runs on the disk
// threads, outside the turns of the mounts.
QCoro::Task<std::optional<qint64>> local(QString path, CancelToken cancel = {});
// The same walk on the calling thread.
std::optional<qint64> walk(const QString& path, const CancelToken& cancel = {});

// The "bytes" of `rclone size --json`; throws RcloneError::unreadable("a folder's size").
qint64 parse(const QByteArray& output);

} // namespace FolderSize

} // namespace RcloneKit
