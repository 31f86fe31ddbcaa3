#include "RcloneKit/Util/JsonSalvage.h"

#include "RcloneKit/Util/JsonScanner.h"

#include <QJsonDocument>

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

// Walks the entries of the object or array opening at the start of `bytes`; `take` reads one entry
// from a scanner placed at its start and answers whether it was whole.
template <typename Take> int walk(QByteArrayView bytes, char open, char close, Take take)
{
    JsonScanner opening(bytes);
    if (!opening.consume(open))
        return bytes.trimmed().isEmpty() ? 0 : 1;
    if (opening.consume(close))
        return 0;
    qsizetype at = opening.position();
    const QByteArray resume = entryStart(bytes, at);
    int lost = 0;
    while (at < bytes.size()) {
        JsonScanner scan(bytes.sliced(at));
        const bool whole = take(scan, at);
        if (whole && scan.consume(',')) {
            at += scan.position();
            continue;
        }
        if (whole && scan.consume(close))
            return lost;
        // This entry, or whatever should have followed the last whole one, could not be read.
        ++lost;
        const qsizetype next = resume.isEmpty() ? -1 : nextEntry(bytes, at + 1, resume);
        if (next < 0)
            return lost;
        at = next;
    }
    return lost;
}

} // namespace

Members members(QByteArrayView bytes)
{
    Members found;
    found.lost = walk(bytes, '{', '}', [&](JsonScanner& scan, qsizetype at) {
        QString key;
        if (!scan.readString(key) || !scan.consume(':'))
            return false;
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value)
            found.object.insert(key, *value);
        return value.has_value();
    });
    return found;
}

Elements elements(QByteArrayView bytes)
{
    Elements found;
    found.lost = walk(bytes, '[', ']', [&](JsonScanner& scan, qsizetype at) {
        const std::optional<QJsonValue> value = nextValue(scan, bytes, at);
        if (value)
            found.array.append(*value);
        return value.has_value();
    });
    return found;
}

} // namespace RcloneKit::JsonSalvage
