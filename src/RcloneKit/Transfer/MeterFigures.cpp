#include "RcloneKit/Transfer/MeterFigures.h"

#include "RcloneKit/Util/Format.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr double kGB = 1'000'000'000.0;

double gigabytes(qint64 bytes)
{
    return bytes < 0 ? 0.0 : static_cast<double>(bytes) / kGB;
}

} // namespace

namespace Readout {

QString gbNumber(qint64 bytes)
{
    const double x = gigabytes(bytes);
    if (x == 0)
        return u"0"_s;
    if (x < 0.05)
        return u"<0.1"_s;
    if (x < 10)
        return QString::asprintf("%.1f", x);
    return QString::asprintf("%.0f", x);
}

QString usedNumber(qint64 used, qint64 cap)
{
    const qint64 apart = used > cap ? used - cap : cap - used;
    if (used != cap && used > 0 && apart <= 999'999'999)
        return QString::asprintf("%.1f", static_cast<double>(used) / kGB);
    return gbNumber(used);
}

QString gb(qint64 bytes)
{
    const double x = gigabytes(bytes);
    if (x >= 1000)
        return QString::asprintf("%.1f", x / 1000) + u" TB"_s;
    return gbNumber(bytes) + u" GB"_s;
}

} // namespace Readout

namespace DayClock {

std::optional<QString> dayWord(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    const qint64 days = now.toTimeZone(zone).date().daysTo(date.toTimeZone(zone).date());
    if (days == 0)
        return u"today"_s;
    if (days == 1)
        return u"tomorrow"_s;
    if (days == -1)
        return u"yesterday"_s;
    return std::nullopt;
}

QString words(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    if (const auto word = dayWord(date, now, zone))
        return *word + u' ' + Format::clock(date, zone);
    return Format::dateTime(date, zone);
}

QString stopWhen(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    if (const auto word = dayWord(date, now, zone))
        return *word + u" at "_s + Format::clock(date, zone);
    return u"on "_s + Format::dateTime(date, zone).replace(u' ', u" at "_s);
}

} // namespace DayClock

MeterMood MeterFigures::mood() const
{
    if (isOver())
        return MeterMood::over;
    if (cap > 0 && static_cast<double>(used) / static_cast<double>(cap) >= 0.75)
        return MeterMood::high;
    return MeterMood::normal;
}

std::optional<QString> MeterFigures::fullnessWords() const
{
    if (used == cap)
        return u"Full"_s;
    if (isOver() || cap <= 0)
        return std::nullopt;
    if (static_cast<double>(used) / static_cast<double>(cap) >= 0.75)
        return u"Nearly full"_s;
    return std::nullopt;
}

QString MeterFigures::leftWords() const
{
    if (isOver())
        return u"OVER BY "_s + Readout::gbNumber(used - cap) + u" GB"_s;
    return Readout::gbNumber(cap - used) + u" left"_s;
}

QString MeterFigures::resetWords(const QDateTime& now, const QTimeZone& zone) const
{
    const std::optional<QDateTime>& date = isOver() ? backUnderAt : oldestOutAt;
    if (!date)
        return u"Nothing uploaded"_s;
    return u"Resets "_s + DayClock::words(*date, now, zone);
}

QString MeterFigures::spoken(const QString& name, int, const QDateTime& now, bool alone,
                             const QTimeZone& zone) const
{
    QStringList said;
    said.append(u"This app only, estimate. "_s +
                (alone
                     ? u"Remote "_s + name + u", its account is not known, so only this remote is counted."_s
                     : u"Account "_s + name + u"."_s));
    said.append(u"Uploaded "_s + Readout::usedNumber(used, cap) + u" of "_s + Readout::gbNumber(cap) +
                u" GB."_s);
    said.append(isOver() ? u"Over by "_s + Readout::gbNumber(used - cap) + u" GB."_s
                         : Readout::gbNumber(cap - used) + u" GB left."_s);
    if (const auto full = fullnessWords())
        said.append(*full + u"."_s);
    if (downloaded > 0)
        said.append(u"Downloaded "_s + Readout::gb(downloaded) + u"."_s);
    if (uploading)
        said.append(u"Uploading now."_s);
    if (downloading)
        said.append(u"Downloading now."_s);
    if (since)
        said.append(u"Counting since "_s + DayClock::words(*since, now, zone) + u"."_s);
    if (isOver() && backUnderAt)
        said.append(u"Back under the limit "_s + DayClock::words(*backUnderAt, now, zone) + u"."_s);
    else if (oldestOutAt)
        said.append(u"The oldest upload stops counting "_s + DayClock::words(*oldestOutAt, now, zone) +
                    u"."_s);
    if (stopAt)
        said.append(u"Google said stop "_s + DayClock::stopWhen(*stopAt, now, zone) + u"."_s);
    return said.join(u' ');
}

} // namespace RcloneKit
