#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Process/OneShot.h"

#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Runs a program once and hands back how it ended and all it wrote. A non-zero status is not an
// error here; the caller reads it. Throws ProcessStartError when the program cannot be
// started, and CancellationError when `token` was cancelled, even if the child then ended well.
namespace ProcessRunner {
QCoro::Task<ProcessResult> run(ProcessSpec spec, CancelToken token = {});
}

} // namespace RcloneKit
