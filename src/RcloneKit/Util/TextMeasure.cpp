/*
 * Counts and cuts text by grapheme cluster. A scan for plain ASCII comes first, since there the
 * code units already are the characters; other text is walked with Qt's boundary finder.
 */
#include "RcloneKit/Util/TextMeasure.h"

#include <QTextBoundaryFinder>

namespace RcloneKit::TextMeasure {

namespace {
// Plain ASCII without a carriage return has one character per code unit ("\r\n" is one character).
bool simple(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7E || c == u'\r')
            return false;
    }
    return true;
}
} // namespace

qsizetype characterCount(const QString& text)
{
    if (simple(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0, so each further boundary closes one character; after the last it
    // gives -1, which ends the loop.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count, bool* cut)
{
    if (cut)
        *cut = false;
    if (text.size() <= count) {
        if (simple(text) || characterCount(text) <= count)
            return text;
    } else if (simple(text)) {
        if (cut)
            *cut = true;
        return text.left(count);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    // More code units than `count` need not mean more characters: "e" with a combining accent has
    // two units, so for a count of 1 `end` reaches 2 and the text returns whole, `cut` still
    // false.
    if (end >= text.size())
        return text;
    if (cut)
        *cut = true;
    return text.left(end);
}

} // namespace RcloneKit::TextMeasure
