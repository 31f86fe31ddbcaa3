/*
 * Checks and cleans text about an account before it is used. Unfit input yields nothing or
 * "other", not an exception. The blank and control tests work on whole code points, so a character
 * stored as a surrogate pair is judged as one.
 */
#include "RcloneKit/Accounts/AccountText.h"

#include "RcloneKit/Util/TextMeasure.h"

#include <QStringList>

namespace RcloneKit::AccountText {

namespace {

// The format category covers invisible characters such as zero-width joiners and direction marks,
// which could make two different texts look alike.
bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isBlankOrBreak(char32_t c)
{
    if (QChar::isSpace(c))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

std::optional<QString> email(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype length = TextMeasure::characterCount(trimmed);
    if (length < 3 || length > 254)
        return std::nullopt;
    if (trimmed.count(QLatin1Char('@')) != 1 || trimmed.startsWith(QLatin1Char('@')) ||
        trimmed.endsWith(QLatin1Char('@')))
        return std::nullopt;
    // Trimming cleared only the ends; a blank or control character inside rejects the address
    // instead of being removed.
    if (hasBlankOrControl(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> name(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString kept;
    kept.reserve(text->size());
    for (char32_t c : text->toUcs4())
        if (!isControl(c))
            kept.append(QString::fromUcs4(&c, 1));
    // Trimmed after the removal, because dropping an invisible character at an end can expose a
    // blank behind it.
    kept = kept.trimmed();
    if (kept.isEmpty())
        return std::nullopt;
    return TextMeasure::firstCharacters(kept, 100);
}

QString code(const std::optional<QString>& text)
{
    const QString other = QStringLiteral("other");
    if (!text)
        return other;
    // Empty pieces are skipped, so "path/not_found" and "/path" both give "path", and "/" alone
    // gives "other".
    const QStringList pieces = text->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return other;
    const QString& piece = pieces.first();
    if (piece.size() > 40)
        return other;
    // The ranges are spelled out because QChar's letter test would also accept letters beyond
    // ASCII.
    for (QChar c : piece) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            return other;
    }
    return piece;
}

bool hasBlankOrControl(const QString& text)
{
    for (char32_t c : text.toUcs4())
        if (isBlankOrBreak(c) || isControl(c))
            return true;
    return false;
}

} // namespace RcloneKit::AccountText
