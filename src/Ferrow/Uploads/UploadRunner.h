#pragma once

#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/QuietCheck.h"
#include "RcloneKit/Transfer/QuietOutcome.h"
#include "RcloneKit/Transfer/UploadSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// Carries one upload task from its launch to its end: it waits for the start time, for an earlier
// task it must follow, for the folders to go quiet and for rclone's configuration file, has the top
// folders landed, sends the passes and decides after each whether to settle and check again, to wait
// and send once more, or to finish. A run ends on the first error it meets; the center turns that
// error into the end state. Everything runs on the main thread; sleeps are on the continuous clock,
// while a start time is compared with the wall clock at every tick, so a changed system time or a
// night in suspend still starts the task when its time has come.
class UploadRunner final {
public:
    // The steps of a run that other parts of the upload tasks carry out. Each default is the least a
    // run needs, so a missing part never stops an upload.
    struct Steps {
        // How the top folders land before the first pass of a run (`resuming` after a crash); by
        // default none lands, and every folder is sent under its own name.
        std::function<QCoro::Task<QList<RcloneKit::Landing>>(UploadTask&, bool resuming,
                                                             RcloneKit::CancelToken)>
            land;
        // One pass through the transfer queue (UploadPass by default).
        std::function<QCoro::Task<RcloneKit::PassResult>(UploadTask&, int number, RcloneKit::CancelToken)>
            pass;
        // After the last pass, in this order. The defaults ask nothing and check nothing.
        std::function<QCoro::Task<void>(UploadTask&, RcloneKit::CancelToken)> askAboutKept;
        std::function<QCoro::Task<void>(UploadTask&, RcloneKit::CancelToken)> verify;
        // Ends the task; by default it only sets the end state (`endOnly`).
        std::function<QCoro::Task<void>(UploadTask&)> finish;
        // The path of rclone's configuration file; throws when rclone cannot tell it.
        std::function<QCoro::Task<QString>(RcloneKit::RcloneService, RcloneKit::CancelToken)> configPath;
        // The quiet wait's look at the chosen items; by default a snapshot taken off the main thread.
        RcloneKit::QuietCheck::Look look;
    };

    // The pause between two looks at an earlier task the run must follow.
    static constexpr std::chrono::milliseconds earlierTaskLook{100};
    // Failed passes that rclone explains by a remote missing from its configuration are sent again
    // this many times in one run: an editor may be rewriting the file.
    static constexpr int configRetries = 3;

    // Makes the runner of `center`'s tasks and installs it there; the center keeps it alive as long
    // as any run needs it. `clock` must outlive the center.
    static std::shared_ptr<UploadRunner> install(UploadTaskCenter& center, RcloneKit::ContinuousClock& clock);
    UploadRunner(UploadTaskCenter& center, RcloneKit::ContinuousClock& clock);

    Steps steps;

    QCoro::Task<void> run(UploadTask& task, bool resuming, RcloneKit::CancelToken token);

    // Until the wall clock reaches `until`, sleeping at most one tick at a time; a start-now ends it
    // at once. Throws CancellationError when `token` is cancelled.
    QCoro::Task<void> wait(QDateTime until, UploadTask& task, RcloneKit::CancelToken token);
    // Until rclone's configuration file exists, when rclone names one. Throws only CancellationError.
    QCoro::Task<void> waitForConfig(UploadTask& task, RcloneKit::CancelToken token);
    // Until the chosen items stop changing, or the cap; a start-now gives notChecked.
    QCoro::Task<RcloneKit::QuietOutcome> waitForQuiet(UploadTask& task, RcloneKit::CancelToken token);
    // Journals the outcome of a quiet wait and adds it to the task's.
    void note(const RcloneKit::QuietOutcome& outcome, UploadTask& task, bool again) const;
    // The task's quiet outcome once `next` is added to `held`: seconds add up, and a quiet wait before
    // a send-again pass outweighs an earlier wait that gave up.
    static RcloneKit::QuietOutcome folded(const RcloneKit::QuietOutcome& held,
                                          const RcloneKit::QuietOutcome& next, bool again);

    // The end of a task without the names given back, the report or the notes: finished, or failed
    // with the sentence of its last problem when the last pass failed or left files behind.
    static void endOnly(UploadTask& task, UploadTaskCenter& center);
    static QString failureSentence(const RcloneKit::UploadSummary& summary);

private:
    UploadTaskCenter& m_center;
    RcloneKit::ContinuousClock& m_clock;
};

} // namespace Ferrow
