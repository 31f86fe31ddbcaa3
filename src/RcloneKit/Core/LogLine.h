#pragma once

#include "RcloneKit/Core/LogLevel.h"
#include "RcloneKit/Core/TransferStats.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// One line of rclone's output: a JSON log line, a plain dated log line, or any other text kept whole
// at level `unknown`.
struct LogLine {
    LogLevel level = LogLevel::unknown;
    // Already cleaned of request prefixes, retry prefixes and servers' answer pages.
    QString message;
    // Present only on a statistics line.
    std::optional<TransferStats> stats;
    // The file or folder the line is about; never the empty text.
    std::optional<QString> object;
    std::optional<qint64> size;

    bool isCopiedFile() const
    {
        return object.has_value() && message.startsWith(QLatin1StringView("Copied"));
    }

    bool operator==(const LogLine&) const = default;
};

} // namespace RcloneKit
