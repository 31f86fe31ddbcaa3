#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace RcloneKit {

// The timestamp reader of rclone's JSON answers: a fixed-position scan, no date formatter and no
// locale, fast enough for every entry of a large listing.
namespace RFC3339 {

// Seconds since 1970-01-01 00:00:00 UTC, with the fraction, or nothing for a text outside the accepted
// forms ("2024-05-01T10:20:30Z", a space for "T", up to any number of fraction digits, "Z" or ±hh:mm).
std::optional<double> seconds(QByteArrayView utf8);

// The same instant as a UTC date; QDateTime keeps whole milliseconds, so the fraction is cut there.
std::optional<QDateTime> parse(QByteArrayView utf8);
std::optional<QDateTime> parse(const QString& text);

// The proleptic Gregorian day count from 1970-01-01.
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day);

} // namespace RFC3339

} // namespace RcloneKit
