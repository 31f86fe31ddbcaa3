#pragma once

#include <qcoro/qcorotask.h>

namespace RcloneKit {
class AccountTrace;
}

namespace Ferrow {

struct SelfTestRun;

namespace SelfTest {

// With FR_SELFTEST_FACTS: the facts and sidebar lines, then either the line that the services were
// not asked, or one forced account pass (at most 240 s) with its tally, kinds, Drive clients and
// the detector's trace, the pictures and the sidebar again. Without it, nothing.
QCoro::Task<void> accountsStep(SelfTestRun& run, const RcloneKit::AccountTrace& trace);

// The road the rest of the run takes: on a real configuration, or one without a remote named "fx",
// the line that says what was left alone and false; otherwise true, for the fixture road on "fx".
bool chooseRoad(SelfTestRun& run);

// With FR_SELFTEST_REMOTE naming a listed remote, the remote panel opens it and the run waits at most
// 30 s for its listing; with a name that is not listed, the line that says so.
QCoro::Task<void> requestedRemote(SelfTestRun& run);

} // namespace SelfTest

} // namespace Ferrow
