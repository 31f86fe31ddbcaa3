#pragma once

#include <qcoro/qcorotask.h>

namespace Ferrow {

struct SelfTestRun;

namespace SelfTest {

// The first stretch of the fixture road: what earlier runs left on "fx" is taken away (see
// clearEarlierRuns), then the remote panel opens it; its listing, its first folder and back, and a
// filter typed and cleared, each followed by what the panel then shows.
QCoro::Task<void> listingAndFilter(SelfTestRun& run);

// Every run leaves its upload, its two drops and the drop's report on the fixture, which is the
// self-test's own: they go before the next run looks, so that any number of runs over one fixture
// report alike. Only those names are touched; a failure is written as its own line.
QCoro::Task<void> clearEarlierRuns(SelfTestRun& run);

} // namespace SelfTest

} // namespace Ferrow
