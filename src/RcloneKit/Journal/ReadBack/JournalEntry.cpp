/*
 * Parses strict decimal integers and looks up fields of a journal line that was read back. Both
 * read() overloads share one template, with code() bridging QChar and char. integer() and
 * isContext() go through field(), so for a repeated key only the first value counts.
 */
#include "RcloneKit/Journal/ReadBack/JournalEntry.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

char32_t code(QChar c)
{
    return c.unicode();
}

char32_t code(char c)
{
    // A plain char may be signed; without this step bytes from 0x80 up would become huge code
    // points.
    return static_cast<unsigned char>(c);
}

template <typename Text> std::optional<qint64> readDecimal(const Text& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (code(text[i]) == U'+' || code(text[i]) == U'-')) {
        negative = code(text[i]) == U'-';
        ++i;
    }
    if (i == n)
        return std::nullopt;
    // Gathered as a negative number, whose range reaches one further than the positive one.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; i < n; ++i) {
        const char32_t c = code(text[i]);
        if (c < U'0' || c > U'9')
            return std::nullopt;
        const int digit = int(c - U'0');
        // Tested before the multiplication, so nothing overflows. The division cuts toward zero:
        // after 922337203685477580 a digit 8 still fits, while a 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart: 9223372036854775808 is refused, but
        // accepted with a minus sign.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

std::optional<qint64> JournalDecimal::read(QStringView text)
{
    return readDecimal(text);
}

std::optional<qint64> JournalDecimal::read(QByteArrayView text)
{
    return readDecimal(text);
}

QString JournalEntry::full() const
{
    return area + u'.' + name;
}

std::optional<QString> JournalEntry::field(QStringView key) const
{
    for (const Field& f : fields) {
        if (f.key == key)
            return f.value;
    }
    return std::nullopt;
}

std::optional<qint64> JournalEntry::integer(QStringView key) const
{
    const std::optional<QString> value = field(key);
    if (!value)
        return std::nullopt;
    return JournalDecimal::read(QStringView(*value));
}

bool JournalEntry::isContext() const
{
    const std::optional<QString> ctx = field(u"ctx");
    return ctx && *ctx == u"1"_s;
}

} // namespace RcloneKit
