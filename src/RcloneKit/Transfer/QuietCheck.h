#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"
#include "RcloneKit/Transfer/QuietOutcome.h"

#include <functional>
#include <qcoro/qcorotask.h>

// The wait of an upload task for its chosen items to stop changing (a render still being written):
// it looks at them one period apart until two looks agree, or gives up once a look that found a
// change comes at or after the cap. The shortest wait is one period, and a look that finds nothing
// changed ends the wait as quiet even past the cap. It shares nothing, so many tasks may wait at once.
namespace RcloneKit::QuietCheck {

// Turns the items into a snapshot; the standard look walks them on the worker pool.
using Look = std::function<QCoro::Task<FolderSnapshot>(QList<LocalItem>)>;

// Waits on `clock`, which keeps counting while the computer sleeps; `waited` is in whole seconds from
// the first look. Throws CancellationError, at once and with no outcome, when `token` is cancelled.
QCoro::Task<QuietOutcome> wait(QList<LocalItem> items, ContinuousClock::Duration every,
                               ContinuousClock::Duration upTo, ContinuousClock& clock, CancelToken token = {},
                               Look look = {});

} // namespace RcloneKit::QuietCheck
