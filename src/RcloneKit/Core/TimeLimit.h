#pragma once

#include "RcloneKit/Core/LogLine.h"

#include <QList>
#include <QStringView>

namespace RcloneKit {

// Whether a transfer leg ended because its --max-duration ran out. From 1.64.0 rclone says so with
// exit status 10; 1.60.1 exits 7 and writes "max transfer duration reached as set by --max-duration".
// Every caller (leg ends, cut tries, the self-test's ok line) asks here, never the status alone.
namespace TimeLimit {

// Whether a line or message is rclone's note that the time limit ran out.
bool isLimitText(QStringView text);
// The one test: status 10, or status 7 after a line for which `isLimitText` held. Callers that drop
// lines as they go note that line before it is dropped.
bool reached(int status, bool sawLimitText);
// The same test over the lines of the run.
bool reached(int status, const QList<LogLine>& lines);

} // namespace TimeLimit

} // namespace RcloneKit
