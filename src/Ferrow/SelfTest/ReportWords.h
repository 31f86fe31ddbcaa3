#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>

namespace Ferrow {

// The one way the self-test's report writes its values, so that every line reads alike and a reader
// or a script can take the figures apart: "true" and "false", whole seconds with a half away from
// zero, lists of texts in brackets, the shortest text of a number that reads back as the same one.
namespace ReportWords {

QString boolean(bool value);
// The nearest whole number, a half counting away from zero (2.5 → 3, -2.5 → -3).
qint64 rounded(double value);
// Seconds between two readings of a clock, as the nearest whole second.
QString wholeSeconds(double seconds);
// The shortest decimal text that reads back as the same double; a whole number ends in ".0".
QString number(double value);
// "say \"hi\"": the text in double quotes, a quote or backslash inside it escaped.
QString quoted(const QString& text);
// ["a", "b \"c\""]: each text in double quotes with a quote or backslash inside escaped; [] when empty.
QString texts(const QStringList& texts);
// An enumeration value with the type that holds it: "Ferrow.TransferJob.State.done".
QString qualified(const QString& type, const QString& value);
// "(x, y, w, h)".
QString rectangle(const QRect& rect);
// "2026-12-17 02:07:36 +0000": the moment in UTC.
QString dateTime(const QDateTime& moment);

} // namespace ReportWords

} // namespace Ferrow
