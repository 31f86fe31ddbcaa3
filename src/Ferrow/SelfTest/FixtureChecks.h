#pragma once

#include "Ferrow/SelfTest/FixtureTransfers.h"

#include <qcoro/qcorotask.h>

namespace Ferrow {

struct SelfTestRun;

namespace SelfTest {

// The folder just uploaded compared with its copy on "fx" twice through the compare model, shown
// nowhere: as sent (safe, the move to the Trash offered), then with a third file added here only
// (not safe, refused).
QCoro::Task<void> compareCheck(SelfTestRun& run, const FixtureUpload& upload);

// An SFTP remote "SelfTestServer" with made-up details under ".invalid" added, edited and removed
// through the setup model the sheet uses, shown nowhere; then the road's tidying: no sheet over the
// panel and the uploaded folder gone from this computer.
QCoro::Task<void> setupCheck(SelfTestRun& run, const FixtureUpload& upload);

} // namespace SelfTest

} // namespace Ferrow
