#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {

// The short texts for counts, byte amounts, rates, durations and moments that the whole application
// shows and writes. They never depend on the user's region: "," groups thousands, "." marks
// decimals, byte units are powers of 1000, and moments are numeric in the zone the caller passes.
namespace Format {

// "1 file", "0 files", "1,234 files"; with a plural word, "2 copies".
QString count(qint64 n, const QString& singular, const std::optional<QString>& plural = std::nullopt);
// "," every three digits: "1,234,567", "-1,234".
QString number(qint64 n);
// "999 B", "1.5 KB", up to PB; negative counts show as "0 B".
QString bytes(qint64 n);
// bytes(rate) + "/s", the rate cut to whole bytes.
QString rate(double bytesPerSecond);
// A bit rate: "1.0 Gbps", "10 Mbps", "1.0 Mbps", "1000 kbps".
QString bits(double bytesPerSecond);
// "m:ss" under an hour, "h:mm:ss" from an hour.
QString duration(qint64 seconds);
// Always "h:mm:ss".
QString hms(qint64 seconds);
// Time left: "59 s", "2 min", "1 h 05 min" (minutes rounded up).
QString left(qint64 seconds);
// "hh:mm" in the given zone.
QString clock(const QDateTime& moment, const QTimeZone& zone);
// "yyyy-mm-dd hh:mm" in the given zone.
QString dateTime(const QDateTime& moment, const QTimeZone& zone);
// "500 B of 2.0 KB"; only the done part when total is smaller than done.
QString sent(qint64 done, qint64 total);

} // namespace Format

} // namespace RcloneKit
