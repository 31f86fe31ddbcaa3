#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

// From 1.65.0 every transfer writes under a temporary name with its job's own suffix ("<name>.<8 hex>"
// + ".p" + the first 8 hex digits of the plan's id) and renames it once whole. A run killed outright
// leaves those files behind; nobody else writes that suffix, so the job clears them when it is
// restored and when it ends.
namespace RcloneKit::PartialFiles {

// ".p" and the first 8 hex digits of the id, lower case.
QString suffix(const QUuid& plan);
// Whether a file name is one of rclone's partial files with that suffix.
bool isOwn(const QString& fileName, const QUuid& plan);

// Deletes the plan's own partial files where it writes: this computer's folders for a download, the
// remote folder for an upload (by one "rclone delete" limited to the suffix); the whole tree of a
// folder copy, else the folders of its names. Gives how many went (-1 when rclone failed, which it
// journals). Nothing below 1.65.0 or for a deletion.
QCoro::Task<int> remove(RcloneService service, JobPlan plan, CancelToken token = {});
// The same in one remote folder, its sub-folders too when `deep`: for an upload task's landed folder.
QCoro::Task<int> removeOnRemote(RcloneService service, QString folder, bool deep, QUuid plan,
                                CancelToken token = {});

} // namespace RcloneKit::PartialFiles
