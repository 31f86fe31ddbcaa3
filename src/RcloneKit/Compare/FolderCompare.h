#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Compare/CompareResult.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// Proves, file by file, whether a folder on this computer is on a remote folder: the markers a killed
// look left taken away (SameFolder::sweep), a scan with a look beside it whether the remote folder
// is this folder itself (SameFolder), rclone's check one way with a combined report read as rclone
// writes it, a second scan to see whether the folder changed meanwhile, and the verdict of
// CompareResult.
namespace RcloneKit::FolderCompare {

// rclone's argument list. Pure.
QStringList arguments(const RcloneService& service, const QString& local, const RemoteLocation& remote,
                      const QString& combined);
// Runs the comparison; `progress` is called on the caller's thread while it runs and never after.
// Throws RcloneError::cancelled when cancelled (rclone stopped), the interpreted rclone failure when
// rclone answered for no file, and CheckRun::FolderError when the temporary folder cannot be had or
// the look's marker cannot be taken away.
QCoro::Task<CompareResult> compare(RcloneService service, QString folder, RemoteLocation remote,
                                   std::function<void(const CompareProgress&)> progress,
                                   CancelToken token = {});

} // namespace RcloneKit::FolderCompare
