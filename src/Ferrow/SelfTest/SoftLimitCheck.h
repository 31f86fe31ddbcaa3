#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow::SelfTest {

// What the error lines of a cut copy held: folder time lines are counted apart, the limit itself and
// the end of retries are expected, anything else is a problem.
struct SoftLimitLines {
    int folderTimes = 0;
    int otherProblems = 0;
    bool sawLimit = false;
    bool operator==(const SoftLimitLines&) const = default;
};
// Reads rclone's JSON log lines; lines that are not JSON objects, have no message or are below the
// error level are left out (a limit note is seen at any level).
SoftLimitLines readSoftLimitLines(const QByteArray& errorOutput);

// Proves with the rclone in use that a leg cut by the soft time limit ends the way the transfer
// engine relies on: rclone's status for a reached limit, some but not all of twelve files copied,
// each one whole, and no unexpected error lines. It copies a local tree at a throttled speed inside
// `folder` (a fresh private folder, removed before the line returns) with an empty configuration,
// so no user configuration is read. "soft limit: exit 10 after 4 s, files 4 of 12 …".
QCoro::Task<QString> softLimitLine(std::optional<QString> rclone, std::optional<QString> folder,
                                   RcloneKit::CancelToken token = {});

} // namespace Ferrow::SelfTest
