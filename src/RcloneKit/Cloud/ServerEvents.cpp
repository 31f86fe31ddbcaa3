#include "RcloneKit/Cloud/ServerEvents.h"

#include <QString>
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace RcloneKit {

namespace {

// A line longer than this leaves the head buffer: a data line for its own, any other but an event
// name for nothing.
constexpr qsizetype kCopyLimit = 4096;

// Tabs and the Unicode space separators; line breaks and other characters stay.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return start == 0 && end == text.size() ? text : text.sliced(start, end - start);
}

// Appends `size` bytes and tells whether they were all ASCII, in the one pass the copy makes anyway.
bool appendNotingAscii(QByteArray& out, const char* from, qsizetype size)
{
    const qsizetype at = out.size();
    out.resize(at + size);
    char* to = out.data() + at;
    qsizetype i = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        high = _mm_or_si128(high, block);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    }
    bool ascii = _mm_movemask_epi8(high) == 0;
#else
    bool ascii = true;
#endif
    unsigned char rest = 0;
    for (; i < size; ++i) {
        rest |= static_cast<unsigned char>(from[i]);
        to[i] = from[i];
    }
    return ascii && rest < 0x80;
}

// Bytes of a stream as valid UTF-8, each invalid sequence replaced by U+FFFD (as a UTF-8 decoder
// would); ASCII, by far the common case, needs nothing.
void makeValid(QByteArray& bytes, bool ascii)
{
    if (!ascii)
        bytes = QString::fromUtf8(bytes).toUtf8();
}

#if defined(__x86_64__)
// The 128- and then 32-byte blocks before the first block holding a line feed, copied; answers how
// many bytes.
// Twice the width of the SSE2 loop below, for the machines that have it (nearly all of them).
__attribute__((target("avx2"))) qsizetype copyBlocksWide(const char* from, char* to, qsizetype size,
                                                         bool& ascii)
{
    const __m256i feed = _mm256_set1_epi8('\n');
    __m256i high = _mm256_setzero_si256();
    qsizetype i = 0;
    for (; i + 128 <= size; i += 128) {
        const auto* in = reinterpret_cast<const __m256i*>(from + i);
        const __m256i a = _mm256_loadu_si256(in);
        const __m256i b = _mm256_loadu_si256(in + 1);
        const __m256i c = _mm256_loadu_si256(in + 2);
        const __m256i d = _mm256_loadu_si256(in + 3);
        const __m256i found =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, feed), _mm256_cmpeq_epi8(b, feed)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(c, feed), _mm256_cmpeq_epi8(d, feed)));
        if (!_mm256_testz_si256(found, found))
            break;
        high = _mm256_or_si256(high, _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)));
        auto* out = reinterpret_cast<__m256i*>(to + i);
        _mm256_storeu_si256(out, a);
        _mm256_storeu_si256(out + 1, b);
        _mm256_storeu_si256(out + 2, c);
        _mm256_storeu_si256(out + 3, d);
    }
    for (; i + 32 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, feed)) != 0)
            break;
        high = _mm256_or_si256(high, a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), a);
    }
    if (_mm256_movemask_epi8(high) != 0)
        ascii = false;
    return i;
}

bool hasWideBlocks()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Appends the bytes before the first line feed (all of them when there is none) and answers the line
// feed's offset, or -1. One pass finds the line feed, copies and notes whether the bytes were ASCII.
qsizetype appendUntilLineFeed(QByteArray& out, const char* from, qsizetype size, bool& ascii)
{
    const qsizetype at = out.size();
    if (out.capacity() - at < size)
        out.reserve(std::max(at + size, 2 * out.capacity()));
    out.resize(at + size);
    char* to = out.data() + at;
    qsizetype i = 0;
    qsizetype lineFeed = -1;
#if defined(__x86_64__)
    if (hasWideBlocks())
        i = copyBlocksWide(from, to, size, ascii);
#endif
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)) != 0)
            break;
        high = _mm_or_si128(high, block);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block);
    }
    if (_mm_movemask_epi8(high) != 0)
        ascii = false;
#endif
    unsigned char rest = 0;
    for (; i < size; ++i) {
        if (from[i] == '\n') {
            lineFeed = i;
            break;
        }
        rest |= static_cast<unsigned char>(from[i]);
        to[i] = from[i];
    }
    if (rest >= 0x80)
        ascii = false;
    out.resize(at + i);
    return lineFeed;
}

} // namespace

QList<ServerEvent> ServerEventParser::feed(QByteArrayView chunk)
{
    QList<ServerEvent> out;
    const char* const data = chunk.data();
    const qsizetype size = chunk.size();
    qsizetype at = 0;
    while (at < size) {
        if (m_mode == Mode::longData) {
            const qsizetype taken = appendUntilLineFeed(m_long, data + at, size - at, m_longAscii);
            if (taken < 0)
                return out;
            endLongData();
            at += taken + 1;
            continue;
        }
        // A byte-by-byte stream costs a call per chunk: a look at a few bytes is cheaper than memchr.
        const void* found = size - at < 16 ? std::find(data + at, data + size, '\n')
                                           : std::memchr(data + at, '\n', size_t(size - at));
        if (found == data + size)
            found = nullptr;
        if (m_mode == Mode::skip) {
            if (!found)
                return out;
            m_mode = Mode::head;
        } else if (!found) {
            m_head.append(data + at, size_t(size - at));
            if (qsizetype(m_head.size()) > kCopyLimit)
                decideLongLine();
            return out;
        } else {
            const qsizetype lineFeed = static_cast<const char*>(found) - data;
            if (m_head.empty()) {
                takeLine(QByteArrayView(data + at, lineFeed - at), out);
            } else {
                m_head.append(data + at, size_t(lineFeed - at));
                takeLine(QByteArrayView(m_head.data(), qsizetype(m_head.size())), out);
                m_head.clear();
            }
        }
        at = static_cast<const char*>(found) - data + 1;
    }
    return out;
}

// A line grown long: a data line moves to its own buffer, a line that counts for nothing is dropped;
// an event name (or a data line of nothing but blanks so far) stays in the head.
void ServerEventParser::decideLongLine()
{
    const QByteArrayView head(m_head.data(), qsizetype(m_head.size()));
    if (head.startsWith("data:")) {
        qsizetype skip = 5;
        while (skip < head.size() && head[skip] == ' ')
            ++skip;
        if (skip == head.size()) {
            // Leading blanks are no part of the data: dropped as they come, each is looked at once.
            m_head.resize(5);
            return;
        }
        m_long = QByteArray();
        m_long.reserve(4 * head.size());
        m_longAscii = appendNotingAscii(m_long, head.data() + skip, head.size() - skip);
        m_head.clear();
        m_mode = Mode::longData;
    } else if (!head.startsWith("event:")) {
        m_head.clear();
        m_mode = Mode::skip;
    }
}

void ServerEventParser::endLongData()
{
    if (m_long.endsWith('\r'))
        m_long.chop(1);
    makeValid(m_long, m_longAscii);
    m_lines.append(std::move(m_long));
    m_long = QByteArray();
    m_mode = Mode::head;
}

void ServerEventParser::takeLine(QByteArrayView line, QList<ServerEvent>& out)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        if (m_event) {
            QByteArray joined = m_lines.isEmpty()     ? QByteArray("null")
                                : m_lines.size() == 1 ? std::move(m_lines.front())
                                                      : m_lines.join('\n');
            out.append(ServerEvent{std::move(*m_event), std::move(joined)});
        }
        m_event.reset();
        m_lines.clear();
        return;
    }
    if (line.startsWith("event:")) {
        m_event = trimmedHorizontally(QString::fromUtf8(line.sliced(6)));
    } else if (line.startsWith("data:")) {
        qsizetype start = 5;
        while (start < line.size() && line[start] == ' ')
            ++start;
        QByteArray data;
        const bool ascii = appendNotingAscii(data, line.data() + start, line.size() - start);
        makeValid(data, ascii);
        m_lines.append(std::move(data));
    }
}

} // namespace RcloneKit
