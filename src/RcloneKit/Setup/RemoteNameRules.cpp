#include "RcloneKit/Setup/RemoteNameRules.h"

#include "RcloneKit/Util/TextMeasure.h"
#include "RcloneKit/Util/Trim.h"

#include <QChar>

using namespace Qt::StringLiterals;

namespace RcloneKit::RemoteNameRules {

namespace {

// What is left of a free name's room once " 2" … " 999" may follow it.
constexpr qsizetype kSeedRoom = 56;

bool startsBadly(const QString& text)
{
    return text.startsWith(u'-') || text.startsWith(u' ');
}

bool isTaken(const QString& name, const QStringList& existing)
{
    for (const QString& other : existing)
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

QString reservedPrefix()
{
    return u"ferrow-switch-"_s;
}

QString words(Problem problem)
{
    switch (problem) {
    case Problem::empty:
        return u"Give the remote a name."_s;
    case Problem::tooLong:
        return u"That name is too long."_s;
    case Problem::badCharacter:
        return u"A name may hold letters, numbers and _ - . + @ and spaces."_s;
    case Problem::badStart:
        return u"A name cannot start with a dash or a space."_s;
    case Problem::badEnd:
        return u"A name cannot end with a space."_s;
    case Problem::taken:
        return u"A remote with that name already exists."_s;
    case Problem::reserved:
        return u"Names starting with ferrow-switch- are kept for Ferrow."_s;
    }
    return QString();
}

bool allowed(char32_t c, const RcloneFeatures& features)
{
    if (c == U'_' || c == U'-' || c == U'.' || c == U' ')
        return true;
    if (c == U'+' || c == U'@')
        return features.plusAtNames;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    // rclone judges each code point, so a letter written with a combining mark is refused even
    // where the same letter as one code point passes.
    return features.unicodeNames && QChar::isLetterOrNumber(c);
}

std::optional<Problem> problem(const QString& name, const QStringList& existing, bool workingCopy,
                               const RcloneFeatures& features)
{
    if (name.isEmpty())
        return Problem::empty;
    if (TextMeasure::characterCount(name) > longest)
        return Problem::tooLong;
    for (const char32_t c : name.toUcs4())
        if (!allowed(c, features))
            return Problem::badCharacter;
    if (startsBadly(name))
        return Problem::badStart;
    if (name.endsWith(u' '))
        return Problem::badEnd;
    if (!workingCopy && name.startsWith(reservedPrefix()))
        return Problem::reserved;
    if (isTaken(name, existing))
        return Problem::taken;
    return std::nullopt;
}

std::optional<Problem> labelProblem(const QString& label)
{
    const QString trimmed = Trim::blanks(label);
    if (trimmed.isEmpty())
        return Problem::empty;
    if (TextMeasure::characterCount(trimmed) > longest)
        return Problem::tooLong;
    return std::nullopt;
}

bool isWholeNumber(const QString& text)
{
    const QString trimmed = Trim::blanks(text);
    qsizetype i = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0;
    if (i >= trimmed.size())
        return false;
    for (qsizetype j = i; j < trimmed.size(); ++j)
        if (trimmed.at(j) < u'0' || trimmed.at(j) > u'9')
            return false;
    bool fits = false;
    trimmed.toLongLong(&fits, 10);
    return fits;
}

QString freeName(const QString& seed, const QStringList& existing, const RcloneFeatures& features)
{
    QString source =
        seed.normalized(features.unicodeNames ? QString::NormalizationForm_C : QString::NormalizationForm_D);
    QString kept;
    for (const char32_t c : source.toUcs4())
        if (allowed(c, features))
            kept.append(QString::fromUcs4(&c, 1));
    while (startsBadly(kept))
        kept.remove(0, 1);
    kept = Trim::blanks(kept);
    if (kept.isEmpty())
        kept = u"Remote"_s;
    if (isWholeNumber(kept) || kept.startsWith(reservedPrefix()))
        kept.prepend(u"Remote "_s);
    if (TextMeasure::characterCount(kept) > kSeedRoom)
        kept = Trim::blanks(TextMeasure::firstCharacters(kept, kSeedRoom));
    QString candidate = kept;
    for (int n = 2; problem(candidate, existing, false, features) == Problem::taken; ++n)
        candidate = kept + u' ' + QString::number(n);
    return candidate;
}

} // namespace RcloneKit::RemoteNameRules
