#include "RcloneKit/Util/JsonSalvage.h"

#include "RcloneKit/Util/JsonScanner.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace RcloneKit::JsonSalvage {

namespace {

constexpr qsizetype kMostDepth = 512;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first character at or after `at` that is no blank; 0 past the end.
char nextOf(QByteArrayView bytes, qsizetype at)
{
    while (at < bytes.size() && isBlank(bytes[at]))
        ++at;
    return at < bytes.size() ? bytes[at] : 0;
}

// The last character before `at` that is no blank; 0 before the start.
char previousOf(QByteArrayView bytes, qsizetype at)
{
    while (at > 0 && isBlank(bytes[at - 1]))
        --at;
    return at > 0 ? bytes[at - 1] : 0;
}

bool endsString(char next)
{
    return next == ':' || next == ',' || next == '}' || next == ']' || next == 0;
}

// Whether every object in a text that parsed whole names each key once. A parser keeps one of two
// values for a key silently; the program never writes a key twice, so a second one is damage.
bool keysAreUnique(QByteArrayView text)
{
    JsonScanner scan(text);
    QList<std::pair<bool, QSet<QString>>> open;
    for (;;) {
        // At a value.
        const char c = scan.peek();
        if (c == '{' || c == '[') {
            // Deeper than any reader of these files follows: no text the program writes.
            if (open.size() >= kMostDepth)
                return false;
            scan.consume(c);
            open.append(std::pair<bool, QSet<QString>>(c == '{', {}));
            if (!scan.consume(c == '{' ? '}' : ']')) {
                if (open.last().first) {
                    QString key;
                    if (!scan.readString(key) || !scan.consume(':'))
                        return false;
                    open.last().second.insert(key);
                }
                continue;
            }
            open.removeLast();
        } else if (!scan.skipValue()) {
            return false;
        }
        // After a value: the next member or element of the innermost container, or its end.
        for (;;) {
            if (open.isEmpty())
                return true;
            if (scan.consume(',')) {
                if (open.last().first) {
                    QString key;
                    if (!scan.readString(key) || !scan.consume(':') || open.last().second.contains(key))
                        return false;
                    open.last().second.insert(key);
                }
                break;
            }
            if (!scan.consume(open.last().first ? '}' : ']'))
                return false;
            open.removeLast();
        }
    }
}

std::optional<QJsonValue> valueOf(QByteArrayView text)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text.data(), text.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1 || !keysAreUnique(text))
        return std::nullopt;
    return document.array().at(0);
}

// The value at the scanner, which reads `bytes` from `at` on; none when it does not read whole.
std::optional<QJsonValue> nextValue(JsonScanner& scan, QByteArrayView bytes, qsizetype at)
{
    scan.peek();
    const qsizetype start = scan.position();
    if (!scan.skipValue())
        return std::nullopt;
    return valueOf(bytes.sliced(at + start, scan.position() - start));
}

// Whether the entry that ends at `after` ends in a string cut short by a torn byte turned quote: it
// is followed by neither a separator nor a bracket, and the next quote ends a string (a separator or
// bracket after it), where it would begin a name if a separator had been torn instead.
bool endsInStrayQuote(QByteArrayView bytes, qsizetype after)
{
    if (after <= 0 || bytes[after - 1] != '"')
        return false;
    const char next = nextOf(bytes, after);
    if (next == 0 || next == ',' || next == '}' || next == ']')
        return false;
    for (qsizetype at = after; at < bytes.size(); ++at) {
        if (bytes[at] == '\\')
            ++at;
        else if (bytes[at] == '"')
            return endsString(nextOf(bytes, at + 1)) && nextOf(bytes, at + 1) != ':';
    }
    return false;
}

// Whether the string that ends at `after` ended at the opening quote of the next member's name: its
// own closing quote was torn, so it swallowed the separator, and what follows reads as a name.
bool swallowedName(QByteArrayView bytes, qsizetype after)
{
    if (after <= 0 || bytes[after - 1] != '"')
        return false;
    const char next = nextOf(bytes, after);
    if (next == 0 || next == ',' || next == '}' || next == ']')
        return false;
    JsonScanner name(bytes.sliced(after - 1));
    QByteArrayView text;
    return name.readString(text) && name.consume(':');
}

// Whether a character can stand outside a string: anything else there is damage.
bool outsideString(char c)
{
    return isBlank(c) || (c >= '0' && c <= '9') || QByteArrayView("{}[],:\"-+.eEtrufalsn").contains(c);
}

// What a reading of a stretch in one direction finds: its separators with their depths, and where
// it met damage (a character no text could hold there, a quote that fits no string).
struct Reading {
    // Every separator outside the strings, with the depth it stands at (0: the top level).
    QList<std::pair<qsizetype, int>> separators;
    qsizetype damage = -1;
    // Every place it met damage, in the order met.
    QList<qsizetype> damages;
    // Where the reading ended.
    int depth = 0;
    bool inString = false;
    bool atTopLevel() const { return depth == 0 && !inString; }

    void met(qsizetype at)
    {
        if (damage < 0)
            damage = at;
        damages.append(at);
    }
};

// A forgiving reading of the brackets and strings of a stretch, for where a strict one has failed:
// a quote ends a string only where a string can end (before ":", ",", a bracket or the end), and
// starts one only where it could not end one, so a torn or stray quote costs the reading a token,
// not the rest of the text. It follows the depth from where it starts, taken as the top level.
class LooseReading {
public:
    LooseReading(QByteArrayView bytes, qsizetype from) : m_bytes(bytes), m_at(from) {}

    // Reads on up to `to`.
    void readTo(qsizetype to)
    {
        Reading& read = m_read;
        for (; m_at < to; ++m_at) {
            const char c = m_bytes[m_at];
            if (read.inString) {
                if (c == '\\') {
                    ++m_at;
                    m_escapedQuotes = m_escapedQuotes || (m_at < m_bytes.size() && m_bytes[m_at] == '"');
                } else if (c == '"' && endsString(nextOf(m_bytes, m_at + 1))) {
                    read.inString = false;
                } else if (c == '"' && m_escapedQuotes && m_shadow != read.depth) {
                    // JSON held in a text, its brackets open: the escape before this quote was torn,
                    // and the string goes on.
                    read.met(m_at);
                } else if (c == '"') {
                    // No string holds a bare quote: what this one held since its start stood
                    // outside one, and this quote begins the next.
                    read.met(m_at);
                    read.depth = m_shadow;
                    read.separators += m_held;
                    m_held.clear();
                } else if (c == '{' || c == '[') {
                    ++m_shadow;
                } else if (c == '}' || c == ']') {
                    --m_shadow;
                } else if (c == ',') {
                    m_held.append({m_at, m_shadow});
                }
                continue;
            }
            if (c == '"') {
                // One that could only end a string is a stray, left of a string whose start is torn.
                read.inString = !endsString(nextOf(m_bytes, m_at + 1));
                m_shadow = read.depth;
                m_escapedQuotes = false;
                m_held.clear();
                if (!read.inString)
                    read.met(m_at);
            } else if (c == '{' || c == '[') {
                ++read.depth;
            } else if (c == '}' || c == ']') {
                --read.depth;
            } else if (c == ',') {
                read.separators.append({m_at, read.depth});
            } else if (!outsideString(c)) {
                read.met(m_at);
            }
        }
    }
    const Reading& read() const { return m_read; }

private:
    QByteArrayView m_bytes;
    qsizetype m_at;
    Reading m_read;
    // Inside a string: the depth and the separators its brackets and commas would make, should the
    // string turn out to have begun wrongly (its closing quote torn).
    int m_shadow = 0;
    // Whether the string holds an escaped quote, as a text holding JSON does.
    bool m_escapedQuotes = false;
    QList<std::pair<qsizetype, int>> m_held;
};

Reading readAhead(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    LooseReading reading(bytes, from);
    reading.readTo(to);
    return reading.read();
}

// The same from the end of a stretch back to its start, where a whole entry begins at the top level.
Reading readBack(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    Reading read;
    int depth = 0;
    bool inString = false;
    int shadow = 0;
    QList<std::pair<qsizetype, int>> held;
    for (qsizetype at = to - 1; at >= from; --at) {
        const char c = bytes[at];
        if (c == '"') {
            qsizetype escapes = 0;
            while (at - escapes - 1 >= from && bytes[at - escapes - 1] == '\\')
                ++escapes;
            if (escapes % 2 == 1)
                continue;
            const char before = previousOf(bytes, at);
            const bool opens = before == ':' || before == ',' || before == '{' || before == '[' || at == from;
            const bool closes = endsString(nextOf(bytes, at + 1));
            if (inString && !opens) {
                // The string began (read back: ended) wrongly; what it held stood outside one.
                read.met(at);
                depth = shadow;
                read.separators += held;
                held.clear();
                continue;
            }
            if (!inString && !closes)
                read.met(at);
            inString = !inString && closes;
            shadow = depth;
            held.clear();
            continue;
        }
        if (inString) {
            if (c == '}' || c == ']')
                ++shadow;
            else if (c == '{' || c == '[')
                --shadow;
            else if (c == ',')
                held.append({at, shadow});
            continue;
        }
        if (c == '}' || c == ']')
            ++depth;
        else if (c == '{' || c == '[')
            --depth;
        else if (c == ',')
            read.separators.append({at, depth});
        else if (!outsideString(c))
            read.met(at);
    }
    read.depth = depth;
    read.inString = inString;
    return read;
}

// Whether what begins at the first character after `from` that is no blank is an entry whose first
// byte was torn: a member's name without its opening quote, or an element's first name without its
// opening bracket.
bool nameAfterTornByte(QByteArrayView bytes, qsizetype from, char opens)
{
    qsizetype at = from;
    while (at < bytes.size() && isBlank(bytes[at]))
        ++at;
    ++at;
    // A torn byte before the name's quote.
    if (opens == '"' && at < bytes.size() && bytes[at] != '"') {
        for (qsizetype end = at; end < bytes.size() && end < at + 256; ++end) {
            const char c = bytes[end];
            if (c == '"')
                return end > at && nextOf(bytes, end + 1) == ':';
            if (c == '\\' || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']')
                return false;
        }
        return false;
    }
    JsonScanner name(bytes.sliced(std::min(at, bytes.size())));
    QByteArrayView text;
    return name.readString(text) && name.consume(':');
}

// Whether a stretch without a separator could hold an entry, or what is left of one: a name's two
// quotes, or the bracket an element of the text begins with; never a torn byte or two on their own.
bool holdsAnEntry(QByteArrayView text, char close, char opens)
{
    const QByteArrayView rest = text.trimmed();
    if (rest.size() <= 1)
        return false;
    // A member's name is followed by its ":", unless that was torn, when a value's quotes follow it.
    if (close == '}')
        return rest.contains(':') || rest.count('"') >= 3;
    return rest.count('"') >= 2 || (opens && rest.contains(opens));
}

// How many entries a damaged stretch held, from where its damage begins (an entry's start, or just
// after the last whole entry) to the next whole entry (`resumed`), or to the end of the text when
// none follows. Each entry in it but the last ends in a separator at the top level; so does the last
// when a whole entry follows; a separator counts only when what follows it begins as the entries of
// the text do (`opens`, when known). The reading ahead is right up to the first damage it meets and the
// reading back from the whole entry after it (or from the bracket that closes the text) from there
// back to the damage it meets, so each counts its own side.
int entriesIn(QByteArrayView bytes, qsizetype from, qsizetype to, bool resumed, char close, char opens,
              bool afterWhole)
{
    qsizetype end = to;
    bool closed = resumed;
    if (!resumed) {
        while (end > from && isBlank(bytes[end - 1]))
            --end;
        closed = end > from && bytes[end - 1] == close;
        if (closed)
            --end;
    }
    const Reading ahead = readAhead(bytes, from, end);
    // A torn byte may stand where the entry's first one did.
    const auto followedByEntry = [&](qsizetype at) {
        const char next = nextOf(bytes, at + 1);
        // A member begins with its name's quote; only an element may begin with anything else.
        if (opens == '"')
            return next == opens || nameAfterTornByte(bytes, at + 1, opens);
        return !opens || next == opens || !outsideString(next) || nameAfterTornByte(bytes, at + 1, opens);
    };
    const auto topLevel = [&](const Reading& read, qsizetype after, qsizetype before, int depth) {
        QList<qsizetype> found;
        for (const auto& [at, at_depth] : read.separators)
            if (at >= after && at < before && at_depth == depth && followedByEntry(at))
                found.append(at);
        return found;
    };
    QList<qsizetype> separators = topLevel(ahead, from, end, 0);
    if ((ahead.damage >= 0 || !ahead.atTopLevel()) && closed) {
        // Each reading is right on its own side of the damage it meets; where they disagree, a
        // separator either finds at the top level, followed by an entry's beginning, counts. Between
        // the first damage ahead and the first one back the reading ahead stays off by what damage
        // did to its depth (taken to have come at the last damage it met there), which the reading
        // back tells.
        const Reading back = readBack(bytes, from, end);
        const qsizetype split =
            std::max(ahead.damage < 0 ? from : ahead.damage, back.damage < 0 ? from : back.damage);
        const int off = readAhead(bytes, from, split).depth - readBack(bytes, split, end).depth;
        qsizetype shift = ahead.damage < 0 ? from : ahead.damage;
        for (const qsizetype at : ahead.damages)
            if (at < split)
                shift = at;
        separators += topLevel(back, from, end, 0) + topLevel(ahead, shift, split, off);
    }
    std::sort(separators.begin(), separators.end());
    separators.erase(std::unique(separators.begin(), separators.end()), separators.end());
    // A stretch that begins right after a whole entry begins with that entry's own separator, unless
    // the damage took it.
    qsizetype first = from;
    while (first < end && isBlank(bytes[first]))
        ++first;
    const int own = afterWhole && !separators.isEmpty() && separators.first() == first ? 1 : 0;
    if (resumed)
        return int(separators.size()) - own;
    // The last one, unless what stands after the last separator holds no entry's beginning (a torn
    // byte, or the rest of an entry that was read: a value torn into another one and the bytes after)
    // and the text does not end right after a separator, where it was cut before an entry.
    const qsizetype after = separators.isEmpty() ? from : separators.last() + 1;
    const QByteArrayView rest = bytes.sliced(after, end - after).trimmed();
    // After a separator an entry stands, or the text was cut before it; without one, what follows a
    // whole entry counts only when it holds another.
    const bool last = separators.isEmpty() ? holdsAnEntry(rest, close, opens) : !rest.isEmpty() || !closed;
    return int(separators.size()) - own + (last ? 1 : 0);
}

// Where reading goes on after a damaged stretch, whatever the layout and however often the text is
// damaged: the first place after it that starts a run of whole entries joined by separators which
// ends at the closing bracket that ends the text or in damage (not in a bracket of its own, as a run
// inside an entry does), and that stands where an entry may stand (not after a ":" or an opening
// bracket). A forgiving reading from the damage tells the depth of each: the first one at the top
// level is taken, else the shallowest that does not end right after an entry, since a torn bracket
// puts that reading off by one. Failing any, the first place from which the rest reads as whole entries up to
// the end, as an entry that read whole may still have swallowed the start of the next (a closing quote torn).
// The entry starts a try passed are not tried again, and the whole search reads no more than a bounded
// multiple of the text, so a text built to make it slow only costs the search.
template <typename Take> class Resync {
public:
    // `runStarts`: the characters an entry of a run begins with, narrower than `starts` where a
    // value inside an entry (a number, a text) could pass for one.
    Resync(QByteArrayView bytes, char close, bool (*starts)(char), bool (*runStarts)(char), Take& take)
        : m_bytes(bytes), m_close(close), m_starts(starts), m_runStarts(runStarts), m_take(take),
          m_budget(64 * bytes.size() + 65'536)
    {}

    qsizetype after(qsizetype from, qsizetype damage)
    {
        from = std::max<qsizetype>(from, 0);
        LooseReading loose(m_bytes, damage);
        qsizetype best = -1;
        int bestDepth = 0;
        for (qsizetype at = std::max(from, damage); at < m_bytes.size() && m_budget > 0; ++at) {
            --m_budget;
            if (!m_runStarts(m_bytes[at]) || m_inRun.contains(at))
                continue;
            loose.readTo(at);
            if (!standsAsEntry(at))
                continue;
            const Run run = runFrom(at);
            if (run == Run::none)
                continue;
            if (loose.read().depth <= 0)
                return at;
            if (run == Run::strong && (best < 0 || loose.read().depth < bestDepth)) {
                best = at;
                bestDepth = loose.read().depth;
            }
        }
        if (best >= 0)
            return best;
        for (qsizetype at = from; at < m_bytes.size() && m_budget > 0; ++at) {
            --m_budget;
            if (!m_starts(m_bytes[at]) || m_toTheEnd.contains(at))
                continue;
            if (readsToTheEnd(at))
                return at;
        }
        return -1;
    }

private:
    bool readsToTheEnd(qsizetype at)
    {
        for (;;) {
            JsonScanner scan(m_bytes.sliced(at));
            const bool whole = m_take(scan, at, false);
            m_budget -= scan.position() + 1;
            if (!whole || m_budget <= 0)
                return false;
            m_toTheEnd.insert(at);
            if (scan.consume(','))
                at += scan.position();
            else if (scan.consume(m_close) && scan.atEnd())
                return true;
            else
                return false;
        }
    }

    bool standsAsEntry(qsizetype at) const
    {
        if (at > 0 && m_bytes[at - 1] == '\\')
            return false;
        const char before = previousOf(m_bytes, at);
        return before != ':' && before != '{' && before != '[';
    }

    // How the whole entries from `at` on, joined by separators, end: at the closing bracket that
    // ends the text or in damage after a separator (strong), in damage right after an entry, where
    // a separator may have been torn (weak), or not as a run of the top level does: in a closing
    // bracket of its own, or before a member's name, as a run inside an entry does (none).
    enum class Run { none, weak, strong };
    Run runFrom(qsizetype at)
    {
        const qsizetype first = at;
        int runs = 0;
        for (;;) {
            ++runs;
            JsonScanner scan(m_bytes.sliced(at));
            const bool whole = m_take(scan, at, false);
            m_budget -= scan.position() + 1;
            if (!whole)
                return at != first ? Run::strong : Run::none;
            if (at != first)
                m_inRun.insert(at);
            if (m_budget <= 0)
                return Run::none;
            if (scan.consume(',')) {
                at += scan.position();
                while (at < m_bytes.size() && isBlank(m_bytes[at]))
                    ++at;
                if (at < m_bytes.size() && m_runStarts(m_bytes[at]))
                    continue;
                // No entry of the run follows: damage, unless it is a member's name after the
                // first entry, as a run of values inside an object would be. After more entries it
                // is the rest of a whole entry whose bracket was torn early.
                JsonScanner name(m_bytes.sliced(at));
                QByteArrayView text;
                const bool member = name.readString(text) && name.consume(':');
                return member && runs < 2 ? Run::none : Run::strong;
            }
            const char next = scan.peek();
            if (next == m_close) {
                // Torn bytes past the closing bracket of the text are no continuation of an entry.
                scan.consume(m_close);
                if (scan.atEnd())
                    return Run::strong;
                const char after = scan.peek();
                return after == ',' || after == '}' || after == ']' || after == ':' ? Run::none : Run::weak;
            }
            return next == '}' || next == ']' ? Run::none : Run::weak;
        }
    }

    QByteArrayView m_bytes;
    char m_close;
    bool (*m_starts)(char);
    bool (*m_runStarts)(char);
    Take& m_take;
    qint64 m_budget;
    QSet<qsizetype> m_toTheEnd;
    QSet<qsizetype> m_inRun;
};

bool startsMember(char c)
{
    return c == '"';
}

bool startsContainer(char c)
{
    return c == '{' || c == '[';
}

bool startsElement(char c)
{
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
           c == 'n';
}

// Walks the entries of the object or array opening at the start of `bytes`; `take` reads one entry
// from a scanner placed at its start and answers whether it was whole, keeping it when `keep` says.
// After a damaged stretch (an entry that does not read, a separator or bracket that is not there)
// reading goes on where the resync finds the next whole entry, and the entries the stretch held are
// counted as lost.
template <typename Take> int walk(QByteArrayView bytes, char open, char close, Take take)
{
    // Whether the damaged stretch being passed over began at an entry that did not read: it then cost
    // one at least. One that began after a whole entry (a separator or bracket torn, the end cut off,
    // bytes after the closing bracket) may have cost none.
    bool entryFailed = false;
    bool (*const starts)(char) = open == '{' ? startsMember : startsElement;
    Resync<Take> resync(bytes, close, starts, open == '{' ? startsMember : startsContainer, take);
    JsonScanner opening(bytes);
    qsizetype at = 0;
    int lost = 0;
    // Where the damaged stretch being passed over began; -1 while the entries read whole.
    qsizetype damaged = -1;
    // What the first whole entry begins with, as every entry the program writes into one file does:
    // a separator at the top level is followed by it.
    char opens = 0;
    if (!opening.consume(open)) {
        if (bytes.trimmed().isEmpty())
            return 0;
        damaged = 0;
        entryFailed = true;
        at = resync.after(0, 0);
        if (at < 0)
            return std::max(entriesIn(bytes, 0, bytes.size(), false, close, 0, false), 1);
    } else if (opening.consume(close) && opening.atEnd()) {
        return 0;
    } else {
        JsonScanner first(bytes);
        first.consume(open);
        first.peek();
        at = first.position();
    }
    while (at < bytes.size()) {
        JsonScanner scan(bytes.sliced(at));
        const bool whole = take(scan, at, true);
        if (whole && !opens)
            opens = nextOf(bytes, at);
        if (whole && damaged >= 0) {
            // An entry that did not read costs one, unless it was a torn byte or two before the next.
            const bool costOne =
                entryFailed && holdsAnEntry(bytes.sliced(damaged, at - damaged), close, opens);
            lost +=
                std::max(entriesIn(bytes, damaged, at, true, close, opens, !entryFailed), costOne ? 1 : 0);
            damaged = -1;
            entryFailed = false;
        }
        if (whole && scan.consume(',')) {
            at += scan.position();
            continue;
        }
        // The text ends with a whole entry: only its closing bracket was cut off.
        if (whole && scan.atEnd())
            return lost;
        // A torn byte after the closing bracket holds no entry.
        if (whole && scan.consume(close) && bytes.sliced(at + scan.position()).trimmed().size() <= 1)
            return lost;
        // This entry, or whatever should have followed the last whole one, could not be read. An
        // entry that read whole may still have swallowed the start of the next (a closing quote
        // torn), so the search starts inside it.
        if (damaged < 0) {
            scan.peek();
            damaged = whole ? at + scan.position() : at;
            entryFailed = !whole;
        }
        const qsizetype next = resync.after(at + 1, damaged);
        if (next <= at)
            return lost + std::max(entriesIn(bytes, damaged, bytes.size(), false, close, opens, !entryFailed),
                                   entryFailed ? 1 : 0);
        at = next;
    }
    return lost;
}

// The text with what pads a file without holding any of its entries made blank: a byte-order mark
// an editor put before it, the NULs a crash leaves at the end of a file whose size was written before
// its data.
QByteArray unpadded(QByteArrayView bytes)
{
    QByteArray text = bytes.toByteArray();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.replace(0, 3, "   ");
    for (qsizetype at = text.size(); at > 0 && text[at - 1] == '\0'; --at)
        text[at - 1] = ' ';
    return text;
}

} // namespace

Members members(QByteArrayView raw)
{
    const QByteArray text = unpadded(raw);
    const QByteArrayView bytes(text);
    Members found;
    int repeated = 0;
    found.lost = walk(bytes, '{', '}', [&](JsonScanner& scan, qsizetype at, bool keep) {
        QString key;
        if (!scan.readString(key) || !scan.consume(':'))
            return false;
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value &&
            (endsInStrayQuote(bytes, at + scan.position()) || swallowedName(bytes, at + scan.position())))
            return false;
        if (!value || !keep)
            return value.has_value();
        // A key met again was most likely written again by hand: the later value is taken, as every
        // reader of JSON does, and the earlier one counts as not read.
        if (found.object.contains(key))
            ++repeated;
        found.object.insert(key, *value);
        return true;
    });
    found.lost += repeated;
    return found;
}

Elements elements(QByteArrayView raw)
{
    const QByteArray text = unpadded(raw);
    const QByteArrayView bytes(text);
    Elements found;
    found.lost = walk(bytes, '[', ']', [&](JsonScanner& scan, qsizetype at, bool keep) {
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value &&
            (endsInStrayQuote(bytes, at + scan.position()) || swallowedName(bytes, at + scan.position())))
            return false;
        if (value && keep)
            found.array.append(*value);
        return value.has_value();
    });
    return found;
}

bool readsWhole(QByteArrayView bytes)
{
    return keysAreUnique(bytes);
}

} // namespace RcloneKit::JsonSalvage
