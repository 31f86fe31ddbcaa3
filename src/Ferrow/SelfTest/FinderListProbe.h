#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace Ferrow {

struct SelfTestRun;

namespace SelfTest {

// The window the self-test works in: the first shown main window with its central widget; none
// when there is none.
QWidget* mainWindow();

// The file lists of the window driven as a user drives them, on the fixture's remote panel and its
// partner: clicks, keys, headings, drops and folder sizes, each followed by a bounded wait for the
// panels to answer, one report line per finding. The local panel is sent into a throw-away folder of
// the run's own, removed at every end.
QCoro::Task<void> finderListProbe(SelfTestRun& run);

} // namespace SelfTest

} // namespace Ferrow
