#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {

// How full a daily meter reads: under three quarters of its cap, three quarters or more, over it.
enum class MeterMood { normal, high, over };

// What one account's daily upload meter shows at one moment, as this application counted it over the
// last 24 hours. "Over" always means `used` greater than `cap`; equal figures are full, not over.
struct MeterFigures {
    qint64 used = 0;
    qint64 cap = 0;
    qint64 downloaded = 0;
    std::optional<QDateTime> since;
    std::optional<QDateTime> oldestOutAt;
    // Only while over: when enough of the oldest uploads have left the window to be back under.
    std::optional<QDateTime> backUnderAt;
    // The service's last daily-limit refusal within the window.
    std::optional<QDateTime> stopAt;
    bool uploading = false;
    bool downloading = false;

    bool isOver() const { return used > cap; }
    MeterMood mood() const;
    // "Full", "Nearly full" or none.
    std::optional<QString> fullnessWords() const;
    // "OVER BY 10 GB" or "9.5 left".
    QString leftWords() const;
    // "Nothing uploaded" or "Resets " and the day and clock of the date that frees room.
    QString resetWords(const QDateTime& now, const QTimeZone& zone) const;
    // The whole meter read aloud; `limitGB` is accepted for the callers' sake, the words use `cap`.
    QString spoken(const QString& name, int limitGB, const QDateTime& now, bool alone,
                   const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    bool operator==(const MeterFigures&) const = default;
};

// Decimal gigabyte figures of the meters, rounded as printf rounds.
namespace Readout {
// "0", "<0.1", "9.5", "750".
QString gbNumber(qint64 bytes);
// One decimal whenever the used figure is within a gigabyte of the cap (but not on it), so a count
// just under or over the cap never shows the cap's own number.
QString usedNumber(qint64 used, qint64 cap);
// "750 GB", "1.2 TB".
QString gb(qint64 bytes);
} // namespace Readout

// Days as the calendar of a time zone counts them, never by adding 24 hours, so days of 23 or 25
// hours read right.
namespace DayClock {
// "today", "tomorrow", "yesterday" or none.
std::optional<QString> dayWord(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
// "today 14:05", or "2026-03-04 14:05" without a day word.
QString words(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
// "today at 14:05", or "on 2026-03-04 at 14:05": when the service said stop.
QString stopWhen(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
} // namespace DayClock

} // namespace RcloneKit
