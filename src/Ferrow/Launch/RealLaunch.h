#pragma once

#include <QStringList>

namespace Ferrow {

// Whether this process is a launch by a person, which alone installs the journal, uses the
// production stores and touches the user's real files. Tests, the self-test and the pictures never
// are: the program's entry marks the window road, test runs set FERROW_UNDER_TEST, and test programs
// turn on QStandardPaths' test mode.
namespace RealLaunch {

// Switches that make any launch not real, wherever they stand.
bool hasNotRealSwitch(const QStringList& arguments);

// Called by the program entry when it opens the window for a person.
void markWindowRoad();

bool isReal();
bool isReal(const QStringList& arguments);

} // namespace RealLaunch

} // namespace Ferrow
