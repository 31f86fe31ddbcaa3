#pragma once

#include <QString>
#include <chrono>

namespace FerrowTest {

// A turn at something the whole computer has only one of, such as rclone's fixed sign-in port. ctest's
// resource locks order the tests of one suite only; this lock file of a fixed name is shared by every
// suite, build folder and worktree on the computer, whatever their TMPDIR. A turn taken is held until the
// running test ends (or its program does), so the thing stays ours for the whole test.
class MachineTurn {
public:
    // Waits for the turn named `name` until `limit`; true once this test holds it (at once when it
    // already did).
    static bool take(const QString& name, std::chrono::milliseconds limit);
    // The lock file behind a turn.
    static QString lockFile(const QString& name);
};

} // namespace FerrowTest
