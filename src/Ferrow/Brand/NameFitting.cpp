/*
 * Decides how names and text lines fit a narrow space: how many lines, where to cut, where to
 * wrap, and which middle parts tell similar names apart. Wrapping and middles are independent of
 * each other. The middles are worked out once per list and then read from a process-wide store,
 * which of() looks in before it computes and fills afterwards.
 */
#include "Ferrow/Brand/NameFitting.h"

#include "RcloneKit/Listing/NameTwins.h"

#include <QTextBoundaryFinder>

namespace Ferrow {

FitRule fitRule(LineFit fit)
{
    switch (fit) {
    case LineFit::sentence:
        return {2, Cut::end};
    case LineFit::path:
        return {1, Cut::middle};
    case LineFit::stall:
        return {3, Cut::end};
    }
    // Reached only by a value outside the enumerators, since the switch has no default.
    return {1, Cut::end};
}

namespace NameWrap {

const QSet<QChar>& separators()
{
    static const QSet<QChar> set = {QLatin1Char('_'), QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/'),
                                    QLatin1Char('@'), QLatin1Char(':'), QLatin1Char('+'), QLatin1Char(',')};
    return set;
}

// Walks whole graphemes, so a break never separates a letter from its combining marks. "myDrive_2"
// gets a break before "D" and one before "2"; an empty name stays empty.
QString breakable(const QString& name)
{
    QString out;
    out.reserve(name.size() + name.size() / 4);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    QString previous;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        const QString current = name.mid(start, end - start);
        if (!previous.isEmpty()) {
            const QChar before = previous.back();
            const QChar now = current.front();
            if (separators().contains(before) || ((before.isLower() || before.isNumber()) && now.isUpper()))
                out.append(QChar(0x200B));
        }
        out.append(current);
        previous = current;
        start = end;
    }
    return out;
}

} // namespace NameWrap

namespace NameMiddles {

namespace {

QHash<size_t, QHash<QString, QString>>& kept()
{
    static QHash<size_t, QHash<QString, QString>> store;
    return store;
}

} // namespace

QHash<QString, QString> of(const QStringList& names)
{
    const qsizetype n = names.size();
    if (n < 2 || n > 5000)
        return {};
    // Seeded per process, like every QHash: keys mean something within one run only.
    size_t key = qHash(static_cast<quint64>(n));
    // Names are mixed in one after another, so the same names in another order count as another
    // list.
    for (const QString& name : names)
        key = qHashMulti(key, name);
    if (const auto found = kept().constFind(key); found != kept().constEnd())
        return *found;
    QHash<QString, QString> result;
    const auto middles = RcloneKit::NameTwins::middles(names);
    for (auto it = middles.cbegin(); it != middles.cend(); ++it)
        result.insert(names.at(it.key()), it.value());
    // The store is emptied whole rather than by age: a new list arriving when 32 are kept leaves
    // only itself.
    if (kept().size() >= kKept)
        kept().clear();
    kept().insert(key, result);
    return result;
}

int keptCount()
{
    return static_cast<int>(kept().size());
}

} // namespace NameMiddles

} // namespace Ferrow
