#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/TransferStats.h"

#include <QHash>
#include <QString>
#include <array>
#include <chrono>
#include <optional>

namespace RcloneKit {

// Remembers a running transfer's statistics and tells how long nothing has moved, so that a stalled
// run is noticed. A file that sits at 100% counts as progress for a while that grows with its size:
// rclone may still be checking or closing a large file. Moments are on the continuous clock.
struct ProgressWatch {
    using Instant = ContinuousClock::Instant;

    // The time without progress after which a transfer job calls a run stalled.
    static constexpr std::chrono::seconds limit{180};

    explicit ProgressWatch(Instant start) : since(start) {}

    // Takes one statistics sample seen at `now`.
    void see(const TransferStats& stats, Instant now);
    // Whole minutes without progress, or none while under `limit`.
    std::optional<qint64> stalledMinutes(Instant now, ContinuousClock::Duration stallLimit) const;

    // [bytes, transfers, checks, deletes] of the last sample; empty before the first.
    std::optional<std::array<qint64, 4>> last;
    // The moment of the last progress.
    Instant since;
    // When each file was first seen complete.
    QHash<QString, Instant> whole;
};

} // namespace RcloneKit
