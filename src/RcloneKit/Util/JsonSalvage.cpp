#include "RcloneKit/Util/JsonSalvage.h"

#include "RcloneKit/Util/JsonScanner.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace RcloneKit::JsonSalvage {

namespace {

// The line start ("\n" and the blanks before the first entry) that begins every entry at its depth;
// empty when the first entry shares a line with the opening bracket.
QByteArray entryStart(QByteArrayView bytes, qsizetype first)
{
    qsizetype at = first;
    while (at > 0 && (bytes[at - 1] == ' ' || bytes[at - 1] == '\t'))
        --at;
    if (at == 0 || bytes[at - 1] != '\n')
        return {};
    return QByteArray(1, '\n') + bytes.sliced(at, first - at).toByteArray();
}

// Where the next line that starts an entry at `resume`'s depth begins (its first character after
// the blanks), from `from` on; -1 when none does. A deeper line has more blanks, so it is passed by.
qsizetype nextEntry(QByteArrayView bytes, qsizetype from, QByteArrayView resume)
{
    for (qsizetype at = from; at < bytes.size();) {
        const qsizetype found = bytes.sliced(at).indexOf(resume);
        if (found < 0)
            return -1;
        const qsizetype start = at + found + resume.size();
        if (start < bytes.size()) {
            const char first = bytes[start];
            if (first != ' ' && first != '\t' && first != '\n' && first != '\r' && first != '}' &&
                first != ']')
                return start;
        }
        at = at + found + 1;
    }
    return -1;
}

std::optional<QJsonValue> valueOf(QByteArrayView text)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text.data(), text.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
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

// Where reading goes on after a damaged stretch, found whatever the layout: the first place after it
// from which the rest of the text reads as whole entries up to the closing bracket that ends it. Only
// a place at the depth of the damaged entry can do that; one inside it meets its own bracket first,
// followed by more. The entry starts a failed try passed are not tried again, and the whole search
// reads no more than a bounded multiple of the text, so a text built to make it slow only costs
// the search.
template <typename Take> class Resync {
public:
    Resync(QByteArrayView bytes, char close, Take& take)
        : m_bytes(bytes), m_close(close), m_take(take), m_budget(64 * bytes.size() + 65'536)
    {}

    qsizetype after(qsizetype from, bool (*starts)(char))
    {
        for (qsizetype at = std::max<qsizetype>(from, 0); at < m_bytes.size() && m_budget > 0; ++at) {
            if (!starts(m_bytes[at]) || m_passed.contains(at))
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
            m_passed.insert(at);
            if (scan.consume(','))
                at += scan.position();
            else if (scan.consume(m_close) && scan.atEnd())
                return true;
            else
                return false;
        }
    }

    QByteArrayView m_bytes;
    char m_close;
    Take& m_take;
    qint64 m_budget;
    QSet<qsizetype> m_passed;
};

bool startsMember(char c)
{
    return c == '"';
}

bool startsElement(char c)
{
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' ||
           c == 'n';
}

// Walks the entries of the object or array opening at the start of `bytes`; `take` reads one entry
// from a scanner placed at its start and answers whether it was whole, keeping it when `keep` says.
// After a damaged stretch (an entry that does not read, a separator or bracket that is not there)
// reading goes on where the rest reads whole to the end; failing that, at the next line that starts
// an entry at the first one's depth.
template <typename Take> int walk(QByteArrayView bytes, char open, char close, Take take)
{
    bool (*const starts)(char) = open == '{' ? startsMember : startsElement;
    Resync<Take> resync(bytes, close, take);
    JsonScanner opening(bytes);
    qsizetype at = 0;
    int lost = 0;
    if (!opening.consume(open)) {
        if (bytes.trimmed().isEmpty())
            return 0;
        lost = 1;
        at = resync.after(0, starts);
        if (at < 0)
            return lost;
    } else if (opening.consume(close) && opening.atEnd()) {
        return 0;
    } else {
        JsonScanner first(bytes);
        first.consume(open);
        first.peek();
        at = first.position();
    }
    const QByteArray resume = entryStart(bytes, at);
    while (at < bytes.size()) {
        JsonScanner scan(bytes.sliced(at));
        const bool whole = take(scan, at, true);
        if (whole && scan.consume(',')) {
            at += scan.position();
            continue;
        }
        if (whole && scan.consume(close) && scan.atEnd())
            return lost;
        // This entry, or whatever should have followed the last whole one, could not be read. An
        // entry that read whole may still have swallowed the start of the next (a closing quote
        // torn), so the search starts inside it.
        ++lost;
        qsizetype next = resync.after(at + 1, starts);
        if (next < 0)
            next = resume.isEmpty() ? -1 : nextEntry(bytes, at + 1, resume);
        if (next <= at)
            return lost;
        at = next;
    }
    return lost;
}

} // namespace

Members members(QByteArrayView bytes)
{
    Members found;
    found.lost = walk(bytes, '{', '}', [&](JsonScanner& scan, qsizetype at, bool keep) {
        QString key;
        if (!scan.readString(key) || !scan.consume(':'))
            return false;
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value && keep)
            found.object.insert(key, *value);
        return value.has_value();
    });
    return found;
}

Elements elements(QByteArrayView bytes)
{
    Elements found;
    found.lost = walk(bytes, '[', ']', [&](JsonScanner& scan, qsizetype at, bool keep) {
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value && keep)
            found.array.append(*value);
        return value.has_value();
    });
    return found;
}

} // namespace RcloneKit::JsonSalvage
