#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <optional>

namespace RcloneKit::ReferenceDate {

// Stored dates count seconds, with fractions, from 2001-01-01 00:00:00 UTC: the coded date form of the
// records this application keeps (update record, speed records, detected accounts).
constexpr double kOffsetFrom1970 = 978'307'200.0;
// The dates a hand-edited or corrupt record may hold are bounded to years 1970 to 9999, so every
// conversion stays in range.
constexpr double kFirst = -kOffsetFrom1970;
constexpr double kLast = 253'402'300'799.0 - kOffsetFrom1970;

inline double toSeconds(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - kOffsetFrom1970;
}

// Nothing for a value that is not a finite number within the bounds.
inline std::optional<QDateTime> fromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < kFirst || seconds > kLast)
        return std::nullopt;
    const auto msecs = static_cast<qint64>(std::llround((seconds + kOffsetFrom1970) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

} // namespace RcloneKit::ReferenceDate
