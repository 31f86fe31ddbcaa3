#pragma once

#include <chrono>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the quit road needs of the running application: what would be lost, and how to stop it.
// The root model answers it from its transfer queue, upload tasks and web control.
class QuitWork {
public:
    virtual ~QuitWork() = default;

    // Transfer jobs queued or running.
    virtual int activeTransfers() const = 0;
    // Upload tasks scheduled, overdue or running.
    virtual int pendingUploads() const = 0;
    // Running upload tasks that a quit stops and the next launch brings back.
    virtual int uploadsGoingOnAfterQuit() const = 0;
    // Stops every queued and running job and forgets them, so none is restored at the next launch;
    // a running upload task stops with its jobs and comes back at the next launch.
    virtual void stopAllTransfers() = 0;
    // Returns when no job runs any more and the stopped upload tasks have settled, or after `limit`.
    virtual QCoro::Task<void> waitUntilIdle(std::chrono::milliseconds limit) = 0;
    // Web control exists and is not off.
    virtual bool webControlOn() const = 0;
    // Tells the owner's web page that this computer goes offline, within web control's own bound.
    // Does nothing when web control was never started.
    virtual QCoro::Task<void> stopWebControl() = 0;
};

} // namespace Ferrow
