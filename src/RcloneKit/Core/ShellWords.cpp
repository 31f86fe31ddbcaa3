#include "RcloneKit/Core/ShellWords.h"

#include <algorithm>

namespace RcloneKit::ShellWords {

namespace {

constexpr QChar kDoubleQuote = u'"';
constexpr QChar kSingleQuote = u'\'';
constexpr QChar kBackslash = u'\\';

} // namespace

// Walks code units, not grapheme clusters: a blank or a quote followed by a combining mark must still
// separate or quote, or a word that join wrote would not split back to itself. None of the special
// characters is a surrogate, so a pair always lands whole in the word.
QStringList split(const QString& text)
{
    enum class Quote { None, Double, Single };
    QStringList words;
    QString word;
    bool inWord = false;
    bool escaped = false;
    Quote quote = Quote::None;

    for (const QChar c : text) {
        if (escaped) {
            word += c;
            escaped = false;
        } else if (c == kBackslash && quote != Quote::Single) {
            escaped = true;
            inWord = true;
        } else if (quote != Quote::None) {
            if (c == (quote == Quote::Double ? kDoubleQuote : kSingleQuote))
                quote = Quote::None;
            else
                word += c;
        } else if (c == kDoubleQuote || c == kSingleQuote) {
            quote = c == kDoubleQuote ? Quote::Double : Quote::Single;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

QString join(const QStringList& words)
{
    QStringList written;
    written.reserve(words.size());
    for (const QString& word : words) {
        const bool plain = !word.isEmpty() && std::none_of(word.begin(), word.end(), [](QChar c) {
            return c.isSpace() || c == kDoubleQuote || c == kSingleQuote || c == kBackslash;
        });
        if (plain) {
            written.append(word);
            continue;
        }
        QString quoted = word;
        quoted.replace(kBackslash, QStringLiteral("\\\\"));
        quoted.replace(kDoubleQuote, QStringLiteral("\\\""));
        written.append(kDoubleQuote + quoted + kDoubleQuote);
    }
    return written.join(u' ');
}

} // namespace RcloneKit::ShellWords
