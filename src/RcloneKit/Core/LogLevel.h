#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>

namespace RcloneKit {

// rclone's log levels as its JSON log names them, in rising order, and `unknown` for any other word
// or a line that was not a log line at all.
enum class LogLevel { debug, info, notice, warning, error, critical, alert, emergency, unknown };

// Each level's word exactly as rclone's JSON log writes it. Readers take any word the table lacks
// ("WARNING", "warn") as `unknown`.
inline std::span<const EnumWord<LogLevel>> enumWords(LogLevel)
{
    using enum LogLevel;
    static constexpr EnumWord<LogLevel> words[] = {
        {debug, "debug"},     {info, "info"},           {notice, "notice"},
        {warning, "warning"}, {error, "error"},         {critical, "critical"},
        {alert, "alert"},     {emergency, "emergency"}, {unknown, "unknown"},
    };
    return words;
}

// The levels that mean something went wrong; a warning is not one of them.
bool isProblem(LogLevel level);

} // namespace RcloneKit
