#pragma once

#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/Clock.h"

#include <QList>
#include <memory>

// How the upload tasks come back at launch from what the store kept: scheduled tasks wait again,
// a task a crash cut off goes on once, a task the quit stopped goes on, and everything else stays as
// it ended.
namespace Ferrow::UploadRestore {

// The reason a report on this computer is still owed to the remote: finishing writes it, and a
// launch tries such reports again.
inline constexpr const char* unsentReportStart =
    "The report is on this computer but could not be uploaded to";

// The center's save seam over a store: every task in its stored form, the whole list at once, on
// disk when the call returns, or with `soon` written on the store's own thread.
UploadTaskCenter::Save saver(std::shared_ptr<UploadTaskStore> store, bool soon = false);

// The task a stored upload becomes, with the state it is decided to have now, and whether it counts
// as new (a scheduled task found overdue, a running one that cannot go on) and whether it resumes,
// after a crash or, `afterQuit`, after the quit stopped it.
struct Rebuilt {
    UploadTask* task = nullptr;
    bool isNew = false;
    bool resumes = false;
    bool afterQuit = false;
};
Rebuilt rebuild(const StoredUpload& stored, bool afterCrash, const RcloneKit::WallClock& wall);

// Rebuilds the center's list from `stored` (file order), newest first, once per process: a center
// that already holds tasks is left alone. Launches the scheduled tasks and, once, the tasks a crash
// cut off, then saves the new list at once. Gives the finished tasks whose report is on this
// computer but still owed to the remote.
QList<UploadTask*> restore(UploadTaskCenter& center, const QList<StoredUpload>& stored, bool afterCrash,
                           const RcloneKit::WallClock& wall);

} // namespace Ferrow::UploadRestore
