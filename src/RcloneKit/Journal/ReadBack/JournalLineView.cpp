/*
 * Splits the bytes of a journal line without copying them. parse() checks the time, pid, level and
 * event name and leaves the remainder to next(), which walks the fields with a cursor held by the
 * caller. All views point into the caller's buffer, which has to outlive them. Escapes and UTF-8
 * are decoded only when text is asked for. find(), entry() and JournalLineFields::read() build on
 * next(); JournalLineFields keeps the split fields, so repeated lookups don't scan the line again.
 */
#include "RcloneKit/Journal/ReadBack/JournalLineView.h"

#include <QTimeZone>
#include <cstring>

namespace RcloneKit {

namespace {

constexpr char kBlank = ' ';

inline int digit(char c)
{
    const unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
    // Characters below '0' wrap to large unsigned numbers, so one comparison covers both ends.
    // -1000 outweighs any valid neighbour in digits2(): '9' followed by a letter gives 90 - 1000 =
    // -910.
    return d <= 9 ? int(d) : -1000;
}

// A negative result when any of the characters is not a digit.
inline int digits2(const char* p)
{
    return digit(p[0]) * 10 + digit(p[1]);
}

bool leapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be 1 to 12 here, as it indexes the table.
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, which puts the leap day at the very end of a year. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Subtracting 399 makes the division round down for
    // negative years as well.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

std::optional<qint32> pidOf(QByteArrayView word)
{
    // Three characters are the least that leave something between the brackets, so "[]" is
    // refused.
    if (word.size() < 3 || word.front() != '[' || word.back() != ']')
        return std::nullopt;
    const std::optional<qint64> value = JournalDecimal::read(word.sliced(1, word.size() - 2));
    // Checked before narrowing: [4294967297] is refused instead of turning into 1.
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

std::optional<JournalLevel> levelOf(QByteArrayView word)
{
    // The length selects the candidates, and the match is exact, so "info" or "WARNING" gives no
    // level.
    switch (word.size()) {
    case 4:
        if (word == "INFO")
            return JournalLevel::info;
        if (word == "WARN")
            return JournalLevel::warning;
        break;
    case 5:
        if (word == "DEBUG")
            return JournalLevel::debug;
        if (word == "ERROR")
            return JournalLevel::error;
        break;
    default:
        break;
    }
    return std::nullopt;
}

QString unescaped(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\') {
            // Drops the backslash and keeps the character after it, except that n becomes a line
            // feed. A lone backslash at the end of the value disappears.
            if (++i == value.size())
                break;
            c = value[i] == 'n' ? '\n' : value[i];
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

} // namespace

QString JournalLineView::Field::text() const
{
    // In an unquoted value a backslash is an ordinary character, so only quoted ones are
    // unescaped.
    if (quoted && value.contains('\\'))
        return unescaped(value);
    return QString::fromUtf8(value);
}

bool JournalLineView::Field::equals(QByteArrayView plain) const
{
    // The raw bytes can be compared directly unless escapes make them differ from the plain text.
    if (quoted && value.contains('\\'))
        return text() == QString::fromUtf8(plain);
    return value == plain;
}

bool JournalLineView::isUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: journal lines are mostly ASCII.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            // The mask picks the top bit of each byte, so the byte order of the machine doesn't
            // matter. If one is set, the code below advances by a single character and the loop
            // then tries eight bytes again.
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF only continue a
        // sequence; all of them end in the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused before its missing bytes would be
        // read.
        if (end - p <= more)
            return false;
        // Only the second byte can have a narrowed range: E0 80 80 fails here, E0 A0 80 passes.
        if (p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= more; ++k) {
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        }
        p += more + 1;
    }
    return true;
}

std::optional<qint64> JournalLineView::stamp(QByteArrayView word)
{
    // 2026-12-16T23:40:40.123+01:00
    if (word.size() != 29)
        return std::nullopt;
    const char* s = word.data();
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' ||
        (s[23] != '+' && s[23] != '-') || s[26] != ':')
        return std::nullopt;
    const int centuries = digits2(s);
    const int years = digits2(s + 2);
    // Each half is tested by itself because a valid first half can hide a bad second one: "205x"
    // would give 2000 - 950 = 1050, which looks like a year.
    const int year = centuries < 0 || years < 0 ? -1 : centuries * 100 + years;
    const int month = digits2(s + 5);
    const int day = digits2(s + 8);
    const int hour = digits2(s + 11);
    const int minute = digits2(s + 14);
    const int second = digits2(s + 17);
    const int tens = digits2(s + 20);
    const int ones = digit(s[22]);
    const int millis = tens < 0 || ones < 0 ? -1 : tens * 10 + ones;
    const int offsetHours = digits2(s + 24);
    const int offsetMinutes = digits2(s + 27);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || millis < 0 || offsetHours < 0 || offsetHours > 23 ||
        offsetMinutes < 0 || offsetMinutes > 59)
        return std::nullopt;
    // Comes after the range checks because daysIn() relies on a valid month. 2025-02-29 is refused
    // here, 2024-02-29 passes.
    if (day > daysIn(year, month))
        return std::nullopt;
    // The offset is subtracted to get from local time to UTC: 23:40:40 at +01:00 has an offset of
    // 3600 and becomes 22:40:40.
    const qint64 offset = (qint64(offsetHours) * 60 + offsetMinutes) * 60 * (s[23] == '-' ? -1 : 1);
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return seconds * 1000 + millis;
}

std::optional<JournalLineView> JournalLineView::parse(QByteArrayView line)
{
    const char* s = line.data();
    const qsizetype n = line.size();
    QByteArrayView words[4];
    qsizetype i = 0;
    // Runs of blanks before and between the four words are skipped. A line that ends before the
    // fourth one starts is no journal line.
    for (QByteArrayView& word : words) {
        while (i < n && s[i] == kBlank)
            ++i;
        if (i == n)
            return std::nullopt;
        const qsizetype start = i;
        while (i < n && s[i] != kBlank)
            ++i;
        word = QByteArrayView(s + start, i - start);
    }
    const std::optional<qint32> pid = pidOf(words[1]);
    if (!pid)
        return std::nullopt;
    const std::optional<JournalLevel> level = levelOf(words[2]);
    if (!level)
        return std::nullopt;
    // The first dot splits the event word, so any later dots stay in the name: a.b.c gives area a
    // and name b.c.
    const qsizetype dot = words[3].indexOf('.');
    if (dot < 0)
        return std::nullopt;
    const std::optional<qint64> msecs = stamp(words[0]);
    if (!msecs)
        return std::nullopt;
    JournalLineView view;
    view.raw = line;
    view.msecs = *msecs;
    view.pid = *pid;
    view.level = *level;
    view.area = words[3].first(dot);
    view.name = words[3].sliced(dot + 1);
    // The loop stopped on the blank after the event word, and just that one is skipped. Without it
    // rest stays empty and next() finds no fields.
    if (i < n)
        view.rest = QByteArrayView(s + i + 1, n - i - 1);
    return view;
}

// The caller starts with at = 0 and passes it back unchanged; every call that finds a field moves
// it past that field.
bool JournalLineView::next(qsizetype& at, Field& out) const
{
    enum class State { key, value, quoted };
    const char* s = rest.data();
    const qsizetype n = rest.size();
    State state = State::key;
    qsizetype keyStart = at;
    qsizetype valueStart = 0;
    QByteArrayView key;
    for (qsizetype i = at; i < n; ++i) {
        const char c = s[i];
        switch (state) {
        case State::key:
            if (c == '=') {
                key = QByteArrayView(s + keyStart, i - keyStart);
                state = State::value;
                valueStart = i + 1;
            } else if (c == kBlank) {
                // A word without '=' that is followed by a blank is dropped: in "foo a=1" the key
                // starts again at a.
                keyStart = i + 1;
            }
            break;
        case State::value:
            // A quote opens a quoted value only directly after '='. Further in, it is part of an
            // unquoted value.
            if (c == '"' && i == valueStart) {
                state = State::quoted;
                valueStart = i + 1;
            } else if (c == kBlank) {
                // A value with an empty key, as in "=5", is skipped and the search goes on with
                // the next word.
                if (!key.isEmpty()) {
                    out = Field{key, QByteArrayView(s + valueStart, i - valueStart), false};
                    at = i + 1;
                    return true;
                }
                state = State::key;
                keyStart = i + 1;
            }
            break;
        case State::quoted:
            if (c == '\\') {
                // Steps over the escaped character, so an escaped quote doesn't end the value. The
                // escapes stay in the view until text() resolves them.
                ++i;
            } else if (c == '"') {
                if (!key.isEmpty()) {
                    out = Field{key, QByteArrayView(s + valueStart, i - valueStart), true};
                    at = i + 1;
                    return true;
                }
                state = State::key;
                keyStart = i + 1;
            }
            break;
        }
    }
    // The input ended before a field was closed. With at on the end, the next call finds nothing
    // and returns false.
    at = n;
    switch (state) {
    case State::key:
        // A last word without '=' is returned as a key with an empty value, unlike the same word
        // further to the front.
        if (keyStart < n) {
            out = Field{QByteArrayView(s + keyStart, n - keyStart), QByteArrayView(), false};
            return true;
        }
        return false;
    case State::value:
    case State::quoted:
        if (key.isEmpty())
            return false;
        // An unclosed quote yields what there is, still marked as quoted so that its escapes are
        // resolved.
        out = Field{key, QByteArrayView(s + valueStart, n - valueStart), state == State::quoted};
        return true;
    }
    return false;
}

std::optional<JournalLineView::Field> JournalLineView::find(QByteArrayView key) const
{
    qsizetype at = 0;
    Field f;
    while (next(at, f)) {
        if (f.key == key)
            return f;
    }
    return std::nullopt;
}

std::optional<QString> JournalLineView::field(QByteArrayView key) const
{
    const std::optional<Field> f = find(key);
    if (!f)
        return std::nullopt;
    return f->text();
}

std::optional<qint64> JournalLineView::integer(QByteArrayView key) const
{
    const std::optional<Field> f = find(key);
    if (!f)
        return std::nullopt;
    // Escapes have to be resolved before the digits are read; otherwise the bytes are parsed
    // directly, without building a string.
    if (f->quoted && f->value.contains('\\'))
        return JournalDecimal::read(QStringView(f->text()));
    return JournalDecimal::read(f->value);
}

bool JournalLineView::isContext() const
{
    const std::optional<Field> f = find("ctx");
    return f && f->equals("1");
}

QString JournalLineView::full() const
{
    return QString::fromUtf8(area) + u'.' + QString::fromUtf8(name);
}

QDateTime JournalLineView::time() const
{
    // stamp() has already taken out the written offset, so this is the same instant in UTC. The
    // local form remains only in raw.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QString JournalLineView::text() const
{
    return QString::fromUtf8(raw);
}

void JournalLineFields::read(const JournalLineView& line)
{
    // One object can serve line after line; fields of the previous line would point into its
    // buffer.
    m_fields.clear();
    qsizetype at = 0;
    JournalLineView::Field f;
    while (line.next(at, f))
        m_fields.push_back(f);
}

const JournalLineView::Field* JournalLineFields::find(QByteArrayView key) const
{
    for (const JournalLineView::Field& f : m_fields) {
        // The first match wins, as in JournalLineView::find(). The pointer leads into m_fields and
        // holds until the next read().
        if (f.key == key)
            return &f;
    }
    return nullptr;
}

std::optional<QString> JournalLineFields::field(QByteArrayView key) const
{
    const JournalLineView::Field* f = find(key);
    return f ? std::optional<QString>(f->text()) : std::nullopt;
}

std::optional<qint64> JournalLineFields::integer(QByteArrayView key) const
{
    const JournalLineView::Field* f = find(key);
    if (!f)
        return std::nullopt;
    if (f->quoted && f->value.contains('\\'))
        return JournalDecimal::read(QStringView(f->text()));
    return JournalDecimal::read(f->value);
}

bool JournalLineFields::is(QByteArrayView key, QByteArrayView value) const
{
    const JournalLineView::Field* f = find(key);
    return f && f->equals(value);
}

JournalEntry JournalLineView::entry() const
{
    JournalEntry e;
    e.time = time();
    e.pid = pid;
    e.level = level;
    e.area = QString::fromUtf8(area);
    e.name = QString::fromUtf8(name);
    qsizetype at = 0;
    Field f;
    // Copies every field in line order, repeated keys included, so the entry no longer depends on
    // the buffer.
    while (next(at, f))
        e.fields.append({QString::fromUtf8(f.key), f.text()});
    e.raw = text();
    return e;
}

} // namespace RcloneKit
