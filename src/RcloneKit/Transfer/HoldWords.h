#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {

// What the hold sentences read of a job that waits out Google's daily limit or a lost connection,
// with the hold's end as a moment on the wall clock. The job keeps that end on the clock that runs
// through suspend; `of` turns it into the wall time a person reads.
struct HoldState {
    std::optional<TransferJob::Hold> reason;
    std::optional<QDateTime> until;
    bool networkDown = false;

    static HoldState of(const TransferJob& job, const QDateTime& wallNow, ContinuousClock::Instant now);
    bool operator==(const HoldState&) const = default;
};

// The words of a held job, shared by the transfer rows, the task rows, the daily-limit notice of an
// upload and web control, so every one of them says the same thing for the same hold. None of them
// looks at whether the job is held: the callers choose by the hold's reason. Times are read in `zone`.
namespace HoldWords {
struct Parts {
    QString word;
    QStringList figures;
    bool operator==(const Parts&) const = default;
};
// "Waiting for the connection", or "Waiting for Google's daily limit" for any other reason or none.
Parts parts(const HoldState& hold);
// "tomorrow at 03:00", "today at 14:05", "on 2026-12-20 at 03:00".
QString when(const QDateTime& at, const QDateTime& now, const QTimeZone& zone);
} // namespace HoldWords

namespace LimitWords {
QString sentence(const HoldState& hold, const QDateTime& now,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
// "Next try …" while the hold's end is still ahead; none otherwise.
std::optional<QString> nextTry(const HoldState& hold, const QDateTime& now,
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
} // namespace LimitWords

namespace NetWords {
QString sentence(const HoldState& hold, const QDateTime& now,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
std::optional<QString> nextTry(const HoldState& hold, const QDateTime& now,
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
} // namespace NetWords

} // namespace RcloneKit
