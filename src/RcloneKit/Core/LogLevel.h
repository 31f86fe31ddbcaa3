#pragma once

#include <QString>

namespace RcloneKit {

// rclone's log levels as its JSON log names them, in rising order, and `unknown` for any other word
// or a line that was not a log line at all.
enum class LogLevel { debug, info, notice, warning, error, critical, alert, emergency, unknown };

// The level's name, exactly as rclone's JSON log writes it ("debug" … "emergency", and "unknown").
QString logLevelName(LogLevel level);
// Exact, case-sensitive: "warning" is `warning`, "WARNING" and "warn" are `unknown`.
LogLevel logLevelFromName(const QString& name);
// The levels that mean something went wrong; a warning is not one of them.
bool isProblem(LogLevel level);

} // namespace RcloneKit
