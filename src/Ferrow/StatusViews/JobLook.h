#pragma once

#include "Ferrow/StatusViews/StatusGroup.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/HoldWords.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QDateTime>
#include <algorithm>
#include <optional>

namespace Ferrow {

// Everything a transfer row reads of its job at one moment, taken in one go so that the row's
// texts are pure functions of a value (and pictures and tests can set any state by hand). The
// job's file lines are not in it: they are made only where the detail shows them.
struct JobLook {
    RcloneKit::JobPlan plan;
    RcloneKit::TransferJob::State state;
    RcloneKit::TransferStats stats;
    std::optional<qint64> stalledMinutes;
    // Queued with a time to try again.
    bool held = false;
    RcloneKit::HoldState hold;
    bool googleSaidStop = false;
    int kept = 0;
    int crashResumes = 0;
    qint64 landedBytes = 0;
    qint64 sentAgainCount = 0;
    // rclone lost the connection and is trying again; nothing has moved since.
    bool connectionLost = false;
    // Running, and rclone's last few statistics moved nothing (TransferJob::standsStill).
    bool standsStill = false;
    // Files on the move that started over, on their second try or later.
    qint64 startedOver = 0;
    // What the planned files weigh together; none without a plan of known sizes.
    std::optional<qint64> plannedBytes;
    // Bytes of the statistics spent on tries thrown away (TransferJob::bytesThrownAway).
    qint64 thrownAway = 0;
    // The most bytes seen to send (TransferJob::bytesToSend).
    qint64 toSend = 0;
    std::optional<double> elapsed;
    // The file lines rest on a planned list of files.
    bool hasPlanned = false;
    RcloneKit::TransferJob::HalfLeft halfLeft;

    static JobLook of(const RcloneKit::TransferJob& job, const QDateTime& wallNow,
                      RcloneKit::ContinuousClock::Instant now);

    RcloneKit::JobPlan::Kind kind() const { return plan.kind; }
    bool isQueued() const { return state.is == RcloneKit::TransferJob::State::Case::queued; }
    bool isRunning() const { return state.is == RcloneKit::TransferJob::State::Case::running; }
    bool isEnded() const { return state.isFinished(); }
    bool isStalled() const { return stalledMinutes.has_value(); }
    // The bytes on their way and the bytes to send, each file once however often it started: never
    // more to send than the planned files weigh, unless more went already.
    qint64 shownBytes() const { return std::max<qint64>(0, stats.bytes - thrownAway); }
    qint64 shownTotal() const
    {
        const qint64 total = std::max<qint64>(0, stats.totalBytes - thrownAway);
        if (!plannedBytes || *plannedBytes <= 0)
            return total;
        return std::max(shownBytes(), std::min(total, *plannedBytes));
    }
    // Nothing moves while rclone tries a lost connection again, while its statistics move nothing,
    // or while the job waits to try again.
    bool isStill() const { return connectionLost || standsStill || held; }

    bool operator==(const JobLook&) const = default;
};

// "A partial file was left: film.bin", "3 partial files may be left: a.bin, b.bin, c.bin" (the first
// three names, then "and 2 more"); none when nothing was left.
std::optional<QString> halfLeftWords(const RcloneKit::TransferJob::HalfLeft& left);

// Ended badly or stalled: needs you; queued (a hold too): waiting; running: moving; else finished.
StatusGroup statusGroup(const JobLook& look);
StatusGroup statusGroup(const RcloneKit::TransferJob& job);

} // namespace Ferrow
