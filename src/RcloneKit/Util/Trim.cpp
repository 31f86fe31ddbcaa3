/*
 * Both trims share one loop and differ only in the test for what to drop.
 */
#include "RcloneKit/Util/Trim.h"

namespace RcloneKit::Trim {

namespace {

template <typename Drop> QString trimmed(const QString& text, Drop drop)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && drop(text.at(from)))
        ++from;
    // Stopping at `from` leaves an empty range when every character is dropped.
    while (to > from && drop(text.at(to - 1)))
        --to;
    return (from == 0 && to == text.size()) ? text : text.mid(from, to - from);
}

} // namespace

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
           c == QChar(0x2029);
}

QString blanks(const QString& text)
{
    // isSpace() also accepts line breaks, so they are excluded here; "\n a " becomes "\n a", the
    // break shielding the blank behind it.
    return trimmed(text, [](QChar c) { return c.isSpace() && !isLineBreak(c); });
}

QString lineBreaks(const QString& text)
{
    return trimmed(text, isLineBreak);
}

} // namespace RcloneKit::Trim
