/*
 * Turns numbers and moments into short display texts, keeping no state between calls. The
 * functions build on each other: rate and sent go through bytes, count takes its digits from
 * number, and duration hands over to hms from an hour. Negative sizes and seconds become zero
 * before any division, while number keeps the sign.
 */
#include "RcloneKit/Util/Format.h"

#include <cmath>
#include <limits>

namespace RcloneKit::Format {

namespace {

// printf-style fixed point in the C locale, rounded half away from zero first: printf alone rounds
// exact binary halves to even ("%.1f" of 1.25 is "1.2"), and callers expect 1.25 to show as 1.3.
QString fixed(double x, int decimals, const char* suffix)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(x * scale) / scale;
    return QString::asprintf("%.*f%s", decimals, rounded, suffix);
}

qint64 notNegative(qint64 n)
{
    return n < 0 ? 0 : n;
}

} // namespace

QString count(qint64 n, const QString& singular, const std::optional<QString>& plural)
{
    // Exactly 1 takes the singular; 0 and -1 take the plural.
    const QString word = n == 1 ? singular : plural.value_or(singular + u's');
    return number(n) + u' ' + word;
}

QString number(qint64 n)
{
    // The magnitude as unsigned, so that the lowest 64-bit value needs no special case.
    quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 1);
    if (n < 0)
        grouped += u'-';
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma precedes a digit when a multiple of three digits remains: in 1234567 at i = 1 (6
        // left) and i = 4 (3 left). Without i > 0, 123 would begin with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits.at(i);
    }
    return grouped;
}

QString bytes(qint64 n)
{
    n = notNegative(n);
    if (n < 1000)
        return QString::number(n) + QStringLiteral(" B");
    static const char* const units[] = {" KB", " MB", " GB", " TB", " PB"};
    constexpr int last = 4;
    double x = static_cast<double>(n) / 1000.0;
    int unit = 0;
    // Stops at PB, so the largest count shows as "9223.4 PB".
    while (x >= 1000.0 && unit < last) {
        x /= 1000.0;
        ++unit;
    }
    // No amount below PB shows as "1000.0" of its unit.
    if (unit < last && std::round(x * 10.0) / 10.0 >= 1000.0) {
        // 999,960 bytes is 999.96 KB, which would round to 1000.0, so it becomes "1.0 MB".
        x /= 1000.0;
        ++unit;
    }
    return fixed(x, 1, units[unit]);
}

QString rate(double bytesPerSecond)
{
    // NaN fails every comparison, so it needs its own test before the integer cast.
    if (std::isnan(bytesPerSecond) || bytesPerSecond < 0)
        bytesPerSecond = 0;
    // 2^63 itself is not a 64-bit count; such a rate shows as the largest one.
    constexpr double ceiling = 9223372036854775808.0;
    // Compared before the cast, since converting an out-of-range double is undefined.
    const qint64 whole =
        bytesPerSecond >= ceiling ? std::numeric_limits<qint64>::max() : static_cast<qint64>(bytesPerSecond);
    return bytes(whole) + QStringLiteral("/s");
}

QString bits(double bytesPerSecond)
{
    if (std::isnan(bytesPerSecond) || bytesPerSecond < 0)
        return fixed(0, 0, " kbps");
    // The unit follows the unrounded value: 124,950 bytes is 999,600 bits and shows as "1000
    // kbps".
    const double b = bytesPerSecond * 8.0;
    if (b >= 1e9)
        return fixed(b / 1e9, 1, " Gbps");
    if (b >= 1e7)
        return fixed(b / 1e6, 0, " Mbps");
    if (b >= 1e6)
        return fixed(b / 1e6, 1, " Mbps");
    return fixed(b / 1000.0, 0, " kbps");
}

QString duration(qint64 seconds)
{
    seconds = notNegative(seconds);
    if (seconds < 3600)
        return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    return hms(seconds);
}

QString hms(qint64 seconds)
{
    seconds = notNegative(seconds);
    // Hours don't wrap into days: 90,000 seconds gives "25:00:00".
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString left(qint64 seconds)
{
    seconds = notNegative(seconds);
    if (seconds <= 59)
        return QString::number(seconds) + QStringLiteral(" s");
    // Adding 59 makes the division round up: 61 becomes 120, "2 min". Testing t rather than
    // seconds sends 3541 to "1 h 00 min", never "60 min".
    const qint64 t = seconds + 59;
    if (t <= 3599)
        return QString::number(t / 60) + QStringLiteral(" min");
    return QString::asprintf("%lld h %02lld min", t / 3600, t / 60 % 60);
}

QString clock(const QDateTime& moment, const QTimeZone& zone)
{
    // An invalid time reports -1 for its fields, so "00:00" is shown instead.
    const QTime time = moment.toTimeZone(zone).time();
    return QString::asprintf("%02d:%02d", time.isValid() ? time.hour() : 0,
                             time.isValid() ? time.minute() : 0);
}

QString dateTime(const QDateTime& moment, const QTimeZone& zone)
{
    // An invalid moment comes out as "0000-00-00 00:00".
    const QDateTime local = moment.toTimeZone(zone);
    const QDate date = local.date();
    const QTime time = local.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", date.isValid() ? date.year() : 0,
                             date.isValid() ? date.month() : 0, date.isValid() ? date.day() : 0,
                             time.isValid() ? time.hour() : 0, time.isValid() ? time.minute() : 0);
}

QString sent(qint64 done, qint64 total)
{
    // Equal amounts still show both; 500 done of 0 gives "500 B".
    if (total < done)
        return bytes(done);
    return bytes(done) + QStringLiteral(" of ") + bytes(total);
}

} // namespace RcloneKit::Format
