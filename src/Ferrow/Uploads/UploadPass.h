#pragma once

#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"
#include "RcloneKit/Transfer/QuietCheck.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/UploadSummary.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// One pass of an upload task: plans the copies of its items, hands them to the transfer queue as
// upload jobs, waits until every job has ended and sums up what they did. Snapshots of the items taken
// before and after tell whether anything changed while it ran. Main thread; the snapshots are taken
// off it.
namespace Ferrow::UploadPass {

// What a pass reads of one ended job.
struct JobFigures {
    RcloneKit::TransferJob::State state;
    qint64 transfers = 0;
    qint64 checks = 0;
    qint64 bytes = 0;
    qint64 errors = 0;
    qint64 earlierTransfers = 0;
    qint64 earlierBytes = 0;
    qint64 alreadyThere = 0;
    qint64 landed = 0;
    qint64 filesAgain = 0;
    qint64 lost = 0;
    // Files the job's ledger saw land, and the files begun and not landed with the bytes they have.
    qint64 landedFiles = 0;
    qint64 unlanded = 0;
    qint64 unlandedBytes = 0;
    QStringList copied;
    QStringList problems;
    std::optional<QString> reportPrefix;

    static JobFigures of(const RcloneKit::TransferJob& job);

    // The files that arrived: rclone's count, or the landings the job read when it saw more of them
    // (a run stopped before its last statistics line).
    qint64 arrived() const;
    // The bytes sent, never fewer than those of the files that arrived and of the files on the way.
    qint64 sent() const;
};

// The pass the jobs came to. `delivered` (the items as the last clean pass left them) is renewed when
// this pass is clean, or when its failing jobs only compared files the items hold unchanged since.
RcloneKit::PassResult sumUp(const QList<JobFigures>& jobs, const RcloneKit::FolderSnapshot& before,
                            const RcloneKit::FolderSnapshot& after, bool again,
                            std::optional<RcloneKit::FolderSnapshot>& delivered);

// `result` with what the part of its pass a crash cut off had sent (`carried`) counted in.
RcloneKit::PassResult carrying(RcloneKit::PassResult result, const RcloneKit::PassResult& carried);
// What these jobs have sent so far, as a cut there would leave it: the files on the way then go again
// whole, so they count as sent again and their bytes as lost.
RcloneKit::PassResult soFar(const QList<JobFigures>& jobs);
// `pass` with what a job sent after it counted in: the job sent again files the pass found in place,
// half written by a run of the task that was cut off (whose figures counted them as going again).
RcloneKit::PassResult resent(RcloneKit::PassResult pass, const JobFigures& job);

// The key of a plan's names in `UploadTask::halfBegun`: its rclone verb and operands, the same for a
// pass's plan and the one planned again for the question about kept files.
QString planKey(const RcloneKit::JobPlan& plan);

// Removes the partial files that the passes in `task.passPlans` (cut off by a crash) left in the
// folders the task lands in now, and forgets each pass so cleared; a pass whose files rclone could not
// remove stays for the next try. Nothing below rclone 1.65. Never fails.
QCoro::Task<void> clearCutOff(UploadTaskCenter& center, UploadTask& task, RcloneKit::CancelToken token = {});

// Runs pass `number` of the task and journals it as "upload.pass". Throws CancellationError when the
// root model is gone, and when `token` is cancelled while the jobs run: every job of the pass is then
// stopped and waited for, and the pass is neither summed nor journaled.
QCoro::Task<RcloneKit::PassResult> run(UploadTaskCenter& center, UploadTask& task, int number,
                                       RcloneKit::CancelToken token, RcloneKit::QuietCheck::Look look = {});

} // namespace Ferrow::UploadPass
