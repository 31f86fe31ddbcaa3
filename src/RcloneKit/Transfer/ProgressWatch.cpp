/*
 * Judges from successive statistics samples whether a transfer still moves. see() advances the
 * moment of last progress when a counter changed or a complete file is within its grace;
 * stalledMinutes() only measures from that moment, so samples have to keep coming in.
 */
#include "RcloneKit/Transfer/ProgressWatch.h"

namespace RcloneKit {

namespace {

// A complete file keeps counting as progress for one second per this many bytes of its size.
constexpr double kBytesPerSecondOfGrace = 20'000'000.0;

} // namespace

void ProgressWatch::see(const TransferStats& stats, Instant now)
{
    QHash<QString, Instant> previous;
    // Rebuilding the map from this sample forgets files no longer listed as complete, so a name
    // that returns starts a new grace.
    previous.swap(whole);
    bool moved = false;
    for (const CurrentTransfer& file : stats.transferring) {
        if (file.size <= 0 || file.bytes < file.size)
            continue;
        const Instant first = previous.value(file.name, now);
        whole.insert(file.name, first);
        const double seconds = std::chrono::duration<double>(now - first).count();
        // A file of 2,000,000,000 bytes has 100 seconds of grace.
        if (static_cast<double>(file.size) / kBytesPerSecondOfGrace > seconds)
            moved = true;
    }
    const std::array<qint64, 4> snapshot{stats.bytes, stats.transfers, stats.checks, stats.deletes};
    if (last != snapshot || moved) {
        last = snapshot;
        since = now;
    }
}

std::optional<qint64> ProgressWatch::stalledMinutes(Instant now, ContinuousClock::Duration stallLimit) const
{
    const auto elapsed = now - since;
    if (elapsed < stallLimit)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
}

} // namespace RcloneKit
