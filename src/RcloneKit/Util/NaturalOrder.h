#pragma once

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <memory>
#include <variant>

namespace RcloneKit {

// The natural order of names, as file managers sort them: locale-aware, case-insensitive, digit runs by their
// value (2 before 10), names compared in NFC. It is the platform collator in numeric mode; where that ignores
// numeric mode (the C and POSIX locales), the en_US collator; where even that cannot count, our own
// comparison of digit runs, so that lists come out in the same order everywhere.
class NaturalOrder {
public:
    enum class Engine { collator, digitRuns };

    // A precomputed form of one name: keys compare as their names do, much faster, for big lists.
    class Key {
    public:
        Key() = default;
        int compare(const Key& other) const;

    private:
        friend class NaturalOrder;
        std::variant<QByteArray, QCollatorSortKey> m_key;
    };

    // The user's locale.
    NaturalOrder();
    explicit NaturalOrder(const QLocale& locale);
    // The order for the user's locale, made once per thread and locale (a collator is costly to open).
    static const NaturalOrder& forUser();
    // Always our own digit-run comparison, whatever the platform can do.
    static NaturalOrder digitRunsOnly();

    Engine engine() const { return m_collator ? Engine::collator : Engine::digitRuns; }

    // Negative, zero or positive as `a` goes before, with, or after `b`.
    int compare(const QString& a, const QString& b) const;
    Key key(const QString& name) const;

    // Case- and diacritic-insensitive containment.
    static bool contains(const QString& text, const QString& part);
    // Case- and diacritic-insensitive prefix test, without locale.
    static bool startsWith(const QString& text, const QString& prefix);
    // The text without diacritics, case-folded: what the two tests above compare.
    static QString folded(const QString& text);

    // Our own digit-run key (exposed for tests that hold it against the collator). It follows the
    // common Unicode order for blanks, ASCII punctuation and symbols, digits and Latin letters with
    // accents; letters that do not decompose (ø, ł, æ) and other scripts go by code point.
    static QByteArray digitRunKey(const QString& name);

private:
    struct DigitRunsTag {};
    explicit NaturalOrder(DigitRunsTag) {}

    std::shared_ptr<const QCollator> m_collator;
};

} // namespace RcloneKit
