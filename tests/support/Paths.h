#pragma once

#include <QString>

// Where the checkout and the build put what tests read. They are functions rather than macros so that
// no test program's compile line holds a path of this checkout, and a second checkout reuses the
// compiler cache's objects.
namespace FerrowTest {

// The checkout's root ("…/scripts/fetch-newest-rclone" lies under it).
QString sourceDir();
// tests/fixtures of the checkout.
QString fixturesDir();
// The fake-rclone stand-in the build made.
QString fakeRcloneProgram();
// Where scripts/fetch-newest-rclone unpacks the newest rclone when FERROW_NEWEST_RCLONE names none.
QString newestRcloneDefault();

} // namespace FerrowTest
