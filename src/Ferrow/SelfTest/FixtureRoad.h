#pragma once

#include <qcoro/qcorotask.h>

namespace Ferrow {

struct SelfTestRun;

namespace SelfTest {

// The first stretch of the fixture road, on the remote panel that was asked to open "fx": its
// listing, its first folder and back, and a filter typed and cleared, each followed by what the
// panel then shows. Nothing is written to the remote.
QCoro::Task<void> listingAndFilter(SelfTestRun& run);

} // namespace SelfTest

} // namespace Ferrow
