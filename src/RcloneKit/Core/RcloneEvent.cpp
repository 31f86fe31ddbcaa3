/*
 * Converts one process event into at most one engine event, parsing output lines on the way.
 */
#include "RcloneKit/Core/RcloneEvent.h"

#include "RcloneKit/Core/LogParser.h"

namespace RcloneKit {

std::optional<RcloneEvent> RcloneEvent::from(const ProcessEvent& event)
{
    // The end is handled first because the line below takes whatever is not stdout for stderr.
    if (const auto* end = event.asExited())
        return exited(end->end);
    const QString& text = event.asStdout() ? event.asStdout()->line : event.asStderr()->line;
    std::optional<LogLine> line = LogParser::parse(text);
    if (!line)
        return std::nullopt;
    if (line->stats)
        return stats(std::move(*line->stats));
    return log(std::move(*line));
}

} // namespace RcloneKit
