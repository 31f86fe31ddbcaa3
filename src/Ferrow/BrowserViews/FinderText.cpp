#include "Ferrow/BrowserViews/FinderText.h"

#include "Ferrow/Browser/BrowserModel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The user's locale; the bare C locale, which writes dates for programs, reads as US English.
QLocale shownLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

QString shortTime(const QLocale& locale, const QTime& time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return locale.toString(time, format);
}

// The locale's long date without the weekday and with the month abbreviated: "28 Jan 2026".
QString mediumDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd ")).remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString dayText(const QDate& day, FinderText::DateLength length, const QDate& today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    const QLocale locale = shownLocale();
    return length == FinderText::DateLength::longForm ? locale.toString(day, mediumDateFormat(locale))
                                                      : locale.toString(day, QLocale::ShortFormat);
}

int measured(const QString& text)
{
    return int(std::ceil(QFontMetricsF(QApplication::font()).horizontalAdvance(text)));
}

} // namespace

const std::array<int, 3>& FinderText::widest()
{
    static const std::array<int, 3> widths = [] {
        std::array<int, 3> out{0, 0, 0};
        // Measured as if no sample were today, so a narrow column never cuts an old date.
        const QDateTime now(QDate(2000, 1, 1), QTime(12, 0));
        for (int month = 1; month <= 12; ++month) {
            const QDateTime sample(QDate(2026, month, 28), QTime(22, 58));
            for (int length = 0; length < 3; ++length)
                out.at(std::size_t(length)) =
                    std::max(out.at(std::size_t(length)), measured(date(sample, DateLength(length), now)));
        }
        for (int& width : out)
            width += 2;
        return out;
    }();
    return widths;
}

int FinderText::widestSize()
{
    static const int width =
        std::max({measured(QStringLiteral("999.99 GB")), measured(QStringLiteral("Zero bytes")),
                  measured(QStringLiteral("999 bytes"))});
    return width;
}

FinderText::DateLength FinderText::dateLength(qreal width)
{
    if (width >= widest().at(0))
        return DateLength::longForm;
    if (width >= widest().at(1))
        return DateLength::shortForm;
    return DateLength::dateOnly;
}

QString FinderText::date(const std::optional<QDateTime>& when, DateLength length, const QDateTime& now)
{
    if (!when || !when->isValid())
        return QStringLiteral("--");
    const QDateTime local = when->toLocalTime();
    const QDate today = (now.isValid() ? now : QDateTime::currentDateTime()).toLocalTime().date();
    const QString day = dayText(local.date(), length, today);
    if (length == DateLength::dateOnly)
        return day;
    return day + QStringLiteral(", ") + shortTime(shownLocale(), local.time());
}

QString FinderText::size(const RemoteEntry& entry, const QHash<QString, qint64>& folderSizes)
{
    if (entry.isDir) {
        const auto found = folderSizes.constFind(entry.id);
        return found == folderSizes.cend() ? QStringLiteral("--") : BrowserModel::byteText(*found);
    }
    return entry.size ? BrowserModel::byteText(*entry.size) : QStringLiteral("--");
}

QString FinderText::nameTip(const RemoteEntry& entry, bool twoWays)
{
    QString tip = entry.location.name();
    if (twoWays)
        tip += QLatin1Char('\n') + QString::fromUtf8(twoWaysNote);
    if (entry.isDir)
        tip += QStringLiteral("\nClick the arrow to see what is inside here, or press * for every level. "
                              "Double-click to go in.");
    return tip;
}

int FinderColumnWidth::dateIdeal()
{
    return std::max(84, FinderText::widest().at(2) + 14);
}

int FinderColumnWidth::dateMaximum()
{
    return std::max(dateIdeal(), FinderText::widest().at(0) + 14);
}

int FinderColumnWidth::size()
{
    return FinderText::widestSize() + 14;
}

int FinderColumnWidth::name()
{
    const int scroller = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(100, 376 - scroller - dateIdeal() - size() - 56);
}

std::optional<SortKey> FinderSort::key(const QString& columnId)
{
    if (columnId == u"name")
        return SortKey::name;
    if (columnId == u"size")
        return SortKey::size;
    if (columnId == u"modified")
        return SortKey::modified;
    if (columnId == u"kind")
        return SortKey::kind;
    return std::nullopt;
}

std::optional<EntrySort> FinderSort::proposed(const EntrySort& current, const QString& columnId,
                                              bool ascending)
{
    const std::optional<SortKey> clicked = key(columnId);
    if (!clicked)
        return std::nullopt;
    if (*clicked == current.key)
        return EntrySort{*clicked, ascending};
    return current.choosing(*clicked);
}

} // namespace Ferrow
