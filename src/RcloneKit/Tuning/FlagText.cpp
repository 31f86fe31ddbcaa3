/*
 * Finds a flag's text among option words and turns such text into numbers. value() does the
 * finding; integer() and mebibytes() do the turning, both through whole(), which accepts a number
 * only when it fills the entire text. Text that can't be read gives none rather than 0, so callers
 * can tell the two apart.
 */
#include "RcloneKit/Tuning/FlagText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace RcloneKit::FlagText {

namespace {

// The whole text as a number of type T, or none; std::from_chars never looks at the locale.
template <typename T> std::optional<T> whole(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes no plus sign, which rclone's own reading does.
    if (*begin == '+' && bytes.size() > 1 && begin[1] != '-')
        ++begin;
    // A text like "+-5" still has its plus here and is refused below; with the plus skipped it
    // would pass as -5.
    T out{};
    const auto [stop, error] = std::from_chars(begin, end, out);
    // Refuses a number out of range for T, and one with anything behind it, such as "12x".
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QString> value(const QString& flag, const QStringList& words)
{
    std::optional<QString> found;
    const QString joined = flag + u'=';
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word == flag) {
            // A following word that begins with "--" is not taken as the value and is looked at as
            // a flag in the next round. A word that is taken gets skipped. For "--x 5 --x=7" the
            // result is "7".
            const bool hasNext = i + 1 < words.size() && !words.at(i + 1).startsWith(QLatin1String("--"));
            found = hasNext ? words.at(i + 1) : QString();
            if (hasNext)
                ++i;
        } else if (word.startsWith(joined)) {
            found = word.mid(joined.size());
        }
    }
    return found;
}

std::optional<int> integer(const QString& text)
{
    return whole<int>(text);
}

std::optional<qint64> mebibytes(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    QString rest = text.mid(from, to - from).toLower();
    // Cuts the unit down to its one letter: "64mib" and "64mi" both become "64m". The size tests
    // keep a bare "ib" or "i" from becoming empty.
    if (rest.size() > 2 && rest.endsWith(QLatin1String("ib")))
        rest.chop(2);
    else if (rest.size() > 1 && rest.endsWith(u'i'))
        rest.chop(1);
    // A number without a letter counts in KiB, so "8192" is 8192 × 1024 bytes, which is 8 MiB.
    double unit = 1024;
    if (!rest.isEmpty() && rest.back().isLetter()) {
        const QChar letter = rest.back();
        if (letter == u'b')
            unit = 1;
        else if (letter == u'k')
            unit = std::ldexp(1.0, 10);
        else if (letter == u'm')
            unit = std::ldexp(1.0, 20);
        else if (letter == u'g')
            unit = std::ldexp(1.0, 30);
        else if (letter == u't')
            unit = std::ldexp(1.0, 40);
        else
            return std::nullopt;
        rest.chop(1);
    }
    const std::optional<double> number = whole<double>(rest);
    // std::from_chars also reads infinity, so "infb" gets this far and is stopped by the finite
    // test.
    if (!number || !std::isfinite(*number) || !(*number > 0))
        return std::nullopt;
    // The bound is tested on the double, since converting one of 2^63 or more to qint64 is
    // undefined. "1.5G" gives 1536; "512k" gives 0.5, cut to 0 and raised to 1 below.
    const double mib = std::trunc(*number * unit / std::ldexp(1.0, 20));
    if (!std::isfinite(mib) || mib >= std::ldexp(1.0, 63))
        return std::nullopt;
    return std::max<qint64>(static_cast<qint64>(mib), 1);
}

} // namespace RcloneKit::FlagText
