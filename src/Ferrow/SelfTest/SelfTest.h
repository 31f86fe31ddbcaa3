#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The self-test: a launch with "--selftest <report>" that drives the real models, menus and window
// over settings and stores held in memory, writes one plain line per finding and quits. These are
// the pieces every step shares: the switch, the environment it reads, the scratch folders and the
// polling wait.
namespace SelfTest {

// The process environment, name to value; a name that is there counts, whatever its value.
using Environment = QHash<QString, QString>;
Environment environment();

// The argument right after the first "--selftest"; none when there is none or it is the last one.
std::optional<QString> reportPath(const QStringList& arguments);

// The first line a configuration must begin with before the self-test may change it.
inline constexpr char fixtureMarker[] = "# ferrow-selftest-fixture";

// Whether the run faces a configuration it may only read. A run may change its configuration only
// when RCLONE_CONFIG names a file whose first line is the fixture marker, FR_SELFTEST_FIXTURE is
// "1", and neither FR_SELFTEST_FACTS nor FR_SELFTEST_REMOTE is set; a shell's RCLONE_CONFIG naming
// the user's own file is therefore never written. `firstLine` reads a file's first line.
bool usesRealConfiguration(const Environment& environment,
                           const std::function<QString(const QString& path)>& firstLine = {});
// FR_SELFTEST_UPDATE is exactly "1".
bool runsUpdateCheck(const Environment& environment);
// FR_SELFTEST_FACTS is set and FR_SELFTEST_ACCOUNTS is not exactly "0".
bool asksServices(const Environment& environment);

// The first line of a text file without its line end; empty when it cannot be read.
QString firstLineOf(const QString& path);

// A fresh folder for one step's scratch files, readable by this user alone, inside Ferrow's private
// folder: "Ferrow-selftest-<word>-<UUID>" (or "Ferrow-selftest-<UUID>" without a word). Never a fixed
// name in a shared folder. Without that folder, a new 0700 folder under an unguessable name in the
// temporary folder; none when neither can be made.
std::optional<QString> scratchFolder(const QString& word);
// Removes every scratch folder this process made and has not removed yet: the end of a run the user
// stopped halfway, whose steps never got to their own clean-up.
void removeScratchFolders();
// Removes the scratch folders in Ferrow's private folder that no live run holds: what a run killed
// outright (SIGKILL, a crash) left behind. A self-test running beside this one keeps its own.
void sweepScratchFolders();

// Looks at `condition` until it holds or `seconds` have passed on `clock`, every 0.05 s, so the
// models and the work they started go on between looks; true when it held. The first look comes
// before any pause, and the last one at the deadline. A cancel ends the wait with the last look.
QCoro::Task<bool> wait(RcloneKit::ContinuousClock& clock, double seconds, std::function<bool()> condition,
                       RcloneKit::CancelToken token = {});

} // namespace SelfTest

} // namespace Ferrow
