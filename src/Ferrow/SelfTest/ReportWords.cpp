#include "Ferrow/SelfTest/ReportWords.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace Ferrow::ReportWords {

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

qint64 rounded(double value)
{
    // std::llround rounds halves away from zero whatever the current rounding mode.
    return std::llround(value);
}

QString wholeSeconds(double seconds)
{
    return QString::number(rounded(seconds));
}

QString number(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString quoted(const QString& text)
{
    QString inner = text;
    inner.replace(u'\\', QStringLiteral("\\\\"));
    inner.replace(u'"', QStringLiteral("\\\""));
    return u'"' + inner + u'"';
}

QString texts(const QStringList& items)
{
    QStringList each;
    each.reserve(items.size());
    for (const QString& item : items)
        each.append(quoted(item));
    return u'[' + each.join(QStringLiteral(", ")) + u']';
}

QString qualified(const QString& type, const QString& value)
{
    return type + u'.' + value;
}

QString rectangle(const QRect& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString dateTime(const QDateTime& moment)
{
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

} // namespace Ferrow::ReportWords
