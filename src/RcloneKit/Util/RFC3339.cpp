/*
 * Turns a timestamp text into an instant by reading digits at fixed positions. scan does the work
 * for the public readers: it checks the form, collects the fraction both as a double and as an
 * integer, and counts whole UTC seconds with daysFromCivil. seconds uses the double, parse the
 * integer. No state is kept between calls.
 */
#include "RcloneKit/Util/RFC3339.h"

namespace RcloneKit::RFC3339 {

namespace {

struct Instant {
    // The fraction is added even before 1970: half a second before the epoch is -1 and 0.5.
    qint64 wholeSeconds = 0;
    double fraction = 0;
    // The first nine fraction digits as an integer, so milliseconds come out exact.
    qint64 nanoseconds = 0;
};

// The caller must make sure that from + count lies within the text. Signs and spaces are refused,
// and value means something only when the answer is true.
bool digits(QByteArrayView text, qsizetype from, qsizetype count, int& value)
{
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::optional<Instant> scan(QByteArrayView text)
{
    const qsizetype n = text.size();
    // Nineteen characters reach through the seconds, so the fixed positions read below are in
    // range.
    if (n < 19)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
        !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // Second 60, a leap second, is let through and counts as second 0 of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 2)
        return std::nullopt;

    Instant instant;
    qsizetype at = 19;
    if (at < n && text[at] == '.') {
        ++at;
        double weight = 0.1;
        int counted = 0;
        while (at < n && text[at] >= '0' && text[at] <= '9') {
            const int digit = text[at] - '0';
            instant.fraction += digit * weight;
            weight /= 10;
            if (counted < 9) {
                instant.nanoseconds = instant.nanoseconds * 10 + digit;
                ++counted;
            }
            ++at;
        }
        // Pads to nine places, so .5 becomes 500000000 rather than 5.
        for (; counted < 9; ++counted)
            instant.nanoseconds *= 10;
    }

    qint64 offset = 0;
    if (at < n) {
        const char zone = text[at];
        if (zone == 'Z' || zone == 'z') {
            if (at != n - 1)
                return std::nullopt;
        } else if (zone == '+' || zone == '-') {
            int hours, minutes;
            // The length test must stay first: it keeps the reads after it inside the text.
            if (n - at != 6 || !digits(text, at + 1, 2, hours) || text[at + 3] != ':' ||
                !digits(text, at + 4, 2, minutes))
                return std::nullopt;
            // Subtracted below, as a plus sign means ahead of UTC: 10:20:30+02:00 becomes 08:20:30
            // UTC.
            offset = (zone == '-' ? -1 : 1) * (qint64(hours) * 3600 + qint64(minutes) * 60);
        } else {
            return std::nullopt;
        }
    }
    instant.wholeSeconds =
        daysFromCivil(year, month, day) * 86400 + qint64(hour) * 3600 + qint64(minute) * 60 + second - offset;
    return instant;
}

} // namespace

qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Years start in March here, so a leap day comes last and shifts no other day.
    if (m <= 2)
        y -= 1;
    // Integer division cuts toward zero, so a negative year is moved down first to get the floor.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (m <= 2 ? m + 9 : m - 3) + 2) / 5 + d - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 2024-05-01: era 5, year 24 in it, day 61 since March 1, day 8827 of the era, and 730485
    // + 8827 - 719468 = 19844.
    return era * 146097 + dayOfEra - 719468;
}

std::optional<double> seconds(QByteArrayView utf8)
{
    const auto instant = scan(utf8);
    if (!instant)
        return std::nullopt;
    return double(instant->wholeSeconds) + instant->fraction;
}

std::optional<QDateTime> parse(QByteArrayView utf8)
{
    const auto instant = scan(utf8);
    if (!instant)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(instant->wholeSeconds * 1000 + instant->nanoseconds / 1000000,
                                          Qt::UTC);
}

std::optional<QDateTime> parse(const QString& text)
{
    // The temporary UTF-8 bytes live until this statement ends, so the view stays valid throughout
    // the scan.
    return parse(QByteArrayView(text.toUtf8()));
}

} // namespace RcloneKit::RFC3339
