#include "RcloneKit/Listing/NameTwins.h"

#include "RcloneKit/Async/OffMain.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace RcloneKit {

namespace {

// A name as user-perceived characters: its NFC text and where each character starts.
struct Chars {
    QString text;
    std::vector<qsizetype> starts; // one more than the count: the last is the text's end

    qsizetype count() const { return static_cast<qsizetype>(starts.size()) - 1; }
    QStringView at(qsizetype i) const { return QStringView(text).mid(starts[i], starts[i + 1] - starts[i]); }
    QStringView slice(qsizetype from, qsizetype to) const
    {
        return QStringView(text).mid(starts[from], starts[to] - starts[from]);
    }
};

bool plainAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
            return false;
    return true;
}

Chars charsOf(const QString& name)
{
    Chars out{name.normalized(QString::NormalizationForm_C), {}};
    if (plainAscii(out.text)) {
        out.starts.resize(out.text.size() + 1);
        for (qsizetype i = 0; i <= out.text.size(); ++i)
            out.starts[i] = i;
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out.text);
    out.starts.push_back(0);
    while (finder.toNextBoundary() > 0)
        out.starts.push_back(finder.position());
    if (out.starts.back() != out.text.size())
        out.starts.push_back(out.text.size());
    return out;
}

QString reversed(const Chars& c)
{
    QString out;
    out.reserve(c.text.size());
    for (qsizetype i = c.count() - 1; i >= 0; --i)
        out += c.at(i);
    return out;
}

// Text order by Unicode scalar values, not UTF-16 units.
bool scalarLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Surrogates stand for scalars above every other UTF-16 unit.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        if (xs != ys)
            return ys;
        return x < y;
    }
    return a.size() < b.size();
}

qsizetype commonPrefix(const Chars& a, const Chars& b)
{
    const qsizetype n = std::min(a.count(), b.count());
    qsizetype i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return i;
}

qsizetype commonSuffix(const Chars& a, const Chars& b)
{
    const qsizetype n = std::min(a.count(), b.count());
    qsizetype i = 0;
    while (i < n && a.at(a.count() - 1 - i) == b.at(b.count() - 1 - i))
        ++i;
    return i;
}

bool isSeparator(QStringView c)
{
    return c == u"_" || c == u" " || c == u"." || c == u"/";
}

// The cut [a, b) widened to whole pieces between separators, with an ellipsis where it does not
// reach an end of the name.
QString middle(const Chars& c, qsizetype a, qsizetype b)
{
    const qsizetype n = c.count();
    qsizetype start = std::min(a, n - 1);
    qsizetype end = std::max(b, start + 1);
    while (start > 0 && !isSeparator(c.at(start - 1)))
        --start;
    while (end < n && !isSeparator(c.at(end)))
        ++end;
    QString out;
    if (start > 0)
        out += QChar(0x2026);
    out += c.slice(start, end);
    if (end < n)
        out += QChar(0x2026);
    return out;
}

} // namespace

QHash<qsizetype, QString> NameTwins::middles(const QStringList& names)
{
    QHash<qsizetype, QString> out;
    std::vector<Chars> chars(names.size());
    QHash<QString, std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Fewer UTF-16 units than this cannot hold enough characters.
        if (names[i].size() < 2 * kept)
            continue;
        chars[i] = charsOf(names[i]);
        const Chars& c = chars[i];
        if (c.count() < 2 * kept)
            continue;
        QString key = c.slice(0, kept).toString();
        key += QChar(0);
        key += c.slice(c.count() - kept, c.count());
        groups[key].push_back(i);
    }

    for (const auto& group : std::as_const(groups)) {
        if (group.size() < 2)
            continue;
        std::vector<qsizetype> byName = group;
        std::stable_sort(byName.begin(), byName.end(),
                         [&](qsizetype x, qsizetype y) { return scalarLess(chars[x].text, chars[y].text); });
        QHash<qsizetype, QString> reversedNames;
        for (qsizetype i : group)
            reversedNames.insert(i, reversed(chars[i]));
        std::vector<qsizetype> byReversed = group;
        std::stable_sort(byReversed.begin(), byReversed.end(), [&](qsizetype x, qsizetype y) {
            return scalarLess(reversedNames[x], reversedNames[y]);
        });

        // In a sorted list the shortest common prefix with any member lies at one of its ends; the
        // same holds for suffixes among the reversed names.
        const std::array<qsizetype, 4> ends{byName.front(), byName.back(), byReversed.front(),
                                            byReversed.back()};
        for (qsizetype x : group) {
            const Chars& cx = chars[x];
            qsizetype prefix = cx.count();
            qsizetype suffix = cx.count();
            bool any = false;
            for (qsizetype candidate : ends) {
                if (candidate == x || chars[candidate].text == cx.text)
                    continue;
                any = true;
                prefix = std::min(prefix, commonPrefix(cx, chars[candidate]));
                suffix = std::min(suffix, commonSuffix(cx, chars[candidate]));
            }
            if (any)
                out.insert(x, middle(cx, prefix, cx.count() - suffix));
        }
    }
    return out;
}

QSet<qsizetype> NameTwins::spelledTwoWays(const QStringList& names)
{
    // ASCII text is its own composed form, so two ASCII names are never one name spelled two ways: only
    // names with other characters are composed and grouped, and an ASCII name joins only a group that
    // such a name composed to. Most listings hold no such name and cost one pass.
    const auto ascii = [](const QString& text) {
        for (const QChar c : text)
            if (c.unicode() >= 0x80)
                return false;
        return true;
    };
    QHash<QString, std::vector<qsizetype>> groups;
    std::vector<qsizetype> plain;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (ascii(names[i]))
            plain.push_back(i);
        else
            groups[names[i].normalized(QString::NormalizationForm_C)].push_back(i);
    }
    if (groups.isEmpty())
        return {};
    for (qsizetype i : plain) {
        const auto group = groups.find(names[i]);
        if (group != groups.end())
            group->push_back(i);
    }
    QSet<qsizetype> out;
    for (const auto& group : std::as_const(groups)) {
        if (group.size() < 2)
            continue;
        // UTF-16 units differ exactly when UTF-8 bytes do.
        const QString& first = names[group.front()];
        const bool mixed =
            std::any_of(group.begin(), group.end(), [&](qsizetype i) { return names[i] != first; });
        if (mixed)
            for (qsizetype i : group)
                out.insert(i);
    }
    return out;
}

NameNotes::NameNotes(const QList<RemoteEntry>& entries)
{
    QStringList names;
    names.reserve(entries.size());
    for (const RemoteEntry& entry : entries)
        names.append(entry.name());
    const auto found = NameTwins::middles(names);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        middles.insert(entries[it.key()].id, it.value());
    for (qsizetype i : NameTwins::spelledTwoWays(names))
        twoWays.insert(entries[i].id);
}

QCoro::Task<NameNotes> NameNotes::offMain(QList<RemoteEntry> entries)
{
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [entries = std::move(entries)] { return NameNotes(entries); };
    NameNotes out = co_await runOffMain(std::move(work));
    co_return out;
}

} // namespace RcloneKit
