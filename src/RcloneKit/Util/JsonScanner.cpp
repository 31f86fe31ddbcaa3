/*
 * Walks JSON text with one cursor, m_at, that moves forward over the bytes in m_data. Public calls
 * skip leading white space themselves, so callers only name the token they expect next. A mismatch
 * in consume, consumeNull or peek is an ordinary answer that lets the caller try something else,
 * while a mismatch in the read and skip calls goes through fail. That sets m_failed, which nothing
 * here clears, so a caller may run a chain of calls and test the outcome once. Strings with
 * escapes are decoded into m_scratch, which the next such string overwrites, even one that is
 * merely skipped.
 */
#include "RcloneKit/Util/JsonScanner.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace RcloneKit {

namespace {

// Bounds the recursion of skipValue, so deeply nested input ends in a failure instead of
// exhausting the stack.
constexpr int kMaxDepth = 512;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Expects a code point that is no surrogate; readString replaces lone ones first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(QByteArray& out, char32_t code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

// Returns false so that callers can write "return fail()" or "consume(c) || fail()".
bool JsonScanner::fail()
{
    m_failed = true;
    return false;
}

void JsonScanner::skipSpace()
{
    const char* data = m_data.data();
    const qsizetype size = m_data.size();
    while (m_at < size) {
        const char c = data[m_at];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            break;
        ++m_at;
    }
}

// A different character is no error: the cursor stays on it, past the white space, and the reader
// remains usable. That is how the loops in skipValue test for a comma and then for the closing
// bracket.
bool JsonScanner::consume(char c)
{
    if (m_failed)
        return false;
    skipSpace();
    if (m_at < m_data.size() && m_data[m_at] == c) {
        ++m_at;
        return true;
    }
    return false;
}

bool JsonScanner::readString(QByteArrayView& utf8)
{
    if (!consume('"'))
        return fail();
    const char* data = m_data.data();
    const qsizetype size = m_data.size();
    const qsizetype start = m_at;
    // The common case: no escapes, so the text is a view of the input.
    qsizetype i = start;
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // A raw control character stops this scan too; the loop below then rejects it, as JSON
        // allows it only escaped.
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        ++i;
    }
    // The input ended before a closing quote.
    if (i >= size)
        return fail();
    if (data[i] == '"') {
        utf8 = m_data.sliced(start, i - start);
        m_at = i + 1;
        return true;
    }
    // The part before the first escape is already checked, so it is copied in one go and decoding
    // resumes at i.
    m_scratch.clear();
    m_scratch.append(data + start, i - start);
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '"') {
            utf8 = QByteArrayView(m_scratch);
            m_at = i + 1;
            return true;
        }
        if (c < 0x20)
            return fail();
        if (c != '\\') {
            m_scratch.append(char(c));
            ++i;
            continue;
        }
        if (i + 1 >= size)
            return fail();
        const char escape = data[i + 1];
        i += 2;
        switch (escape) {
        case '"':
            m_scratch.append('"');
            break;
        case '\\':
            m_scratch.append('\\');
            break;
        case '/':
            m_scratch.append('/');
            break;
        case 'b':
            m_scratch.append('\b');
            break;
        case 'f':
            m_scratch.append('\f');
            break;
        case 'n':
            m_scratch.append('\n');
            break;
        case 'r':
            m_scratch.append('\r');
            break;
        case 't':
            m_scratch.append('\t');
            break;
        case 'u': {
            auto unit = [&](qsizetype at, char32_t& out) {
                if (at + 4 > size)
                    return false;
                out = 0;
                for (qsizetype k = at; k < at + 4; ++k) {
                    const int h = hexValue(data[k]);
                    if (h < 0)
                        return false;
                    out = out * 16 + char32_t(h);
                }
                return true;
            };
            char32_t code;
            if (!unit(i, code))
                return fail();
            i += 4;
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low;
                // The second escape is taken only if it is a low surrogate. Otherwise i stays put,
                // the lone high one becomes U+FFFD, and what follows is read on its own.
                if (i + 6 <= size && data[i] == '\\' && data[i + 1] == 'u' && unit(i + 2, low) &&
                    low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    code = 0xFFFD;
                }
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                code = 0xFFFD;
            }
            appendUtf8(m_scratch, code);
            break;
        }
        default:
            return fail();
        }
    }
    return fail();
}

// The text is a copy, so unlike the view it outlives later reads. Bytes that are not valid UTF-8
// come out as U+FFFD.
bool JsonScanner::readString(QString& text)
{
    QByteArrayView utf8;
    if (!readString(utf8))
        return false;
    text = QString::fromUtf8(utf8);
    return true;
}

bool JsonScanner::readInteger(qint64& value)
{
    if (m_failed)
        return false;
    skipSpace();
    const qsizetype size = m_data.size();
    qsizetype i = m_at;
    const bool negative = i < size && m_data[i] == '-';
    if (negative)
        ++i;
    if (i >= size || m_data[i] < '0' || m_data[i] > '9')
        return fail();
    // A leading zero is refused, so 007 fails while 0 and -0 both give 0.
    if (m_data[i] == '0' && i + 1 < size && m_data[i + 1] >= '0' && m_data[i + 1] <= '9')
        return fail();
    // Accumulated as a negative number, so the smallest 64-bit value fits too.
    qint64 magnitude = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    while (i < size && m_data[i] >= '0' && m_data[i] <= '9') {
        const int digit = m_data[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With magnitude at
        // -922337203685477580, a digit of 8 just reaches the lowest value, while for 9 the bound
        // is -922337203685477579 and the call fails.
        if (magnitude < (lowest + digit) / 10)
            return fail();
        magnitude = magnitude * 10 - digit;
        ++i;
    }
    // Refuses 1.0 and 1e3 as well, though their values are whole.
    if (i < size && (m_data[i] == '.' || m_data[i] == 'e' || m_data[i] == 'E'))
        return fail();
    // 9223372036854775808 without a minus has no positive counterpart in 64 bits, and negating it
    // below would overflow.
    if (!negative && magnitude == lowest)
        return fail();
    value = negative ? magnitude : -magnitude;
    m_at = i;
    return true;
}

bool JsonScanner::readNumber(double& value)
{
    if (m_failed)
        return false;
    skipSpace();
    const qsizetype start = m_at;
    // The grammar is checked first because from_chars also accepts forms JSON lacks, such as inf
    // and nan.
    if (!skipNumber())
        return false;
    const char* first = m_data.data() + start;
    const char* last = m_data.data() + m_at;
    const auto [end, error] = std::from_chars(first, last, value);
    // 1e400 is well formed but out of range, so it fails here.
    if (error != std::errc() || end != last)
        return fail();
    return true;
}

// Leaves the cursor alone on a mismatch, so several words can be tried in turn. The length test
// comes first to keep memcmp inside the input.
bool JsonScanner::literal(QByteArrayView word)
{
    if (m_data.size() - m_at < word.size() ||
        std::memcmp(m_data.data() + m_at, word.data(), word.size()) != 0)
        return false;
    m_at += word.size();
    return true;
}

bool JsonScanner::readBool(bool& value)
{
    if (m_failed)
        return false;
    skipSpace();
    if (literal("true"))
        value = true;
    else if (literal("false"))
        value = false;
    else
        return fail();
    return true;
}

bool JsonScanner::consumeNull()
{
    if (m_failed)
        return false;
    skipSpace();
    return literal("null");
}

bool JsonScanner::skipNumber()
{
    const qsizetype size = m_data.size();
    auto digitsFrom = [&](qsizetype& i) {
        const qsizetype start = i;
        while (i < size && m_data[i] >= '0' && m_data[i] <= '9')
            ++i;
        return i > start;
    };
    qsizetype i = m_at;
    if (i < size && m_data[i] == '-')
        ++i;
    // After a leading 0 no further digit is taken: for 01 the cursor stops at the 1, which the
    // caller then meets where a comma or bracket should be.
    if (i < size && m_data[i] == '0')
        ++i;
    else if (!digitsFrom(i))
        return fail();
    if (i < size && m_data[i] == '.') {
        ++i;
        if (!digitsFrom(i))
            return fail();
    }
    if (i < size && (m_data[i] == 'e' || m_data[i] == 'E')) {
        ++i;
        if (i < size && (m_data[i] == '+' || m_data[i] == '-'))
            ++i;
        if (!digitsFrom(i))
            return fail();
    }
    m_at = i;
    return true;
}

bool JsonScanner::skipValue()
{
    return skipValue(0);
}

bool JsonScanner::skipValue(int depth)
{
    // The outermost value has depth 0, so 513 nested arrays pass and a value inside the innermost
    // fails.
    if (m_failed || depth > kMaxDepth)
        return fail();
    skipSpace();
    if (m_at >= m_data.size())
        return fail();
    const char c = m_data[m_at];
    if (c == '"') {
        QByteArrayView ignored;
        return readString(ignored);
    }
    if (c == '{') {
        ++m_at;
        // The empty object is settled here, because the loop demands a key after the brace and
        // after each comma, which also rejects a trailing comma.
        if (consume('}'))
            return true;
        do {
            QByteArrayView key;
            if (!readString(key) || !consume(':') || !skipValue(depth + 1))
                return fail();
        } while (consume(','));
        return consume('}') || fail();
    }
    if (c == '[') {
        ++m_at;
        if (consume(']'))
            return true;
        do {
            if (!skipValue(depth + 1))
                return fail();
        } while (consume(','));
        return consume(']') || fail();
    }
    if (literal("true") || literal("false") || literal("null"))
        return true;
    return skipNumber();
}

// A 0 may also mean an earlier failure or a NUL byte in the input; atEnd tells a proper end apart.
char JsonScanner::peek()
{
    if (m_failed)
        return 0;
    skipSpace();
    return m_at < m_data.size() ? m_data[m_at] : 0;
}

bool JsonScanner::atEnd()
{
    if (m_failed)
        return false;
    skipSpace();
    return m_at == m_data.size();
}

} // namespace RcloneKit
