/*
 * Turns a job's hold into the words a person reads. HoldState::of takes one snapshot of the job,
 * and the sentence functions work from that snapshot and the `now` they are given. A retry time is
 * named only while it is still ahead; otherwise a sentence says "soon" and a next-try line is left
 * out.
 */
#include "RcloneKit/Transfer/HoldWords.h"

#include "RcloneKit/Transfer/MeterFigures.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool ahead(const HoldState& hold, const QDateTime& now)
{
    // Strictly later, so a hold that ends exactly at `now` already counts as over.
    return hold.until && *hold.until > now;
}

} // namespace

HoldState HoldState::of(const TransferJob& job, const QDateTime& wallNow, ContinuousClock::Instant now)
{
    HoldState hold;
    hold.reason = job.holdReason();
    hold.networkDown = job.networkDown();
    if (const auto until = job.holdUntil()) {
        // The two clocks share no origin, so the end is carried over as a distance: 90 seconds
        // left at a wall time of 14:00:00 gives 14:01:30. Both `now` values must therefore be
        // taken at the same moment. An end already passed gives a negative distance and a past
        // wall time, which `ahead` turns down.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count();
        hold.until = wallNow.addMSecs(ms);
    }
    return hold;
}

namespace HoldWords {

Parts parts(const HoldState& hold)
{
    if (hold.reason == TransferJob::Hold::connection)
        return {u"Waiting for the connection"_s, {}};
    return {u"Waiting for Google's daily limit"_s, {}};
}

QString when(const QDateTime& at, const QDateTime& now, const QTimeZone& zone)
{
    return DayClock::stopWhen(at, now, zone);
}

} // namespace HoldWords

namespace LimitWords {

QString sentence(const HoldState& hold, const QDateTime& now, const QTimeZone& zone)
{
    const QString start = u"Google's daily upload limit was reached; it tries again "_s;
    if (ahead(hold, now))
        return start + HoldWords::when(*hold.until, now, zone);
    return start + u"soon"_s;
}

std::optional<QString> nextTry(const HoldState& hold, const QDateTime& now, const QTimeZone& zone)
{
    if (ahead(hold, now))
        return u"Next try "_s + HoldWords::when(*hold.until, now, zone);
    return std::nullopt;
}

} // namespace LimitWords

namespace NetWords {

QString sentence(const HoldState& hold, const QDateTime& now, const QTimeZone& zone)
{
    const QString start = u"The connection was lost; it tries again "_s;
    // Tested before the time: while the network is down, even an end still ahead is not named.
    if (hold.networkDown)
        return start + u"when the network is back"_s;
    if (ahead(hold, now))
        return start + HoldWords::when(*hold.until, now, zone);
    return start + u"soon"_s;
}

std::optional<QString> nextTry(const HoldState& hold, const QDateTime& now, const QTimeZone& zone)
{
    if (hold.networkDown)
        return u"Next try when the network is back"_s;
    if (ahead(hold, now))
        return u"Next try "_s + HoldWords::when(*hold.until, now, zone);
    return std::nullopt;
}

} // namespace NetWords

} // namespace RcloneKit
