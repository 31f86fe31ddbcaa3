#pragma once

#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Process/ProcessResult.h"

#include <optional>
#include <variant>

namespace RcloneKit {

// One event of a long-lived rclone run as the transfer engine reads it: statistics, a log line, or
// the end. The end keeps the whole `ProcessEnd`, so a signal death never passes for an exit status.
struct RcloneEvent {
    using Value = std::variant<TransferStats, LogLine, ProcessEnd>;
    Value value;

    static RcloneEvent stats(TransferStats s) { return {std::move(s)}; }
    static RcloneEvent log(LogLine line) { return {std::move(line)}; }
    static RcloneEvent exited(ProcessEnd end) { return {end}; }

    // Both output streams are read alike; a blank line gives nothing, and a statistics line only its
    // statistics.
    static std::optional<RcloneEvent> from(const ProcessEvent& event);

    const TransferStats* asStats() const { return std::get_if<TransferStats>(&value); }
    const LogLine* asLog() const { return std::get_if<LogLine>(&value); }
    const ProcessEnd* asExited() const { return std::get_if<ProcessEnd>(&value); }

    bool operator==(const RcloneEvent&) const = default;
};

} // namespace RcloneKit
