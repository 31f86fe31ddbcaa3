#include "RcloneKit/Util/NaturalOrder.h"

#include <array>
#include <cstring>
#include <optional>

namespace RcloneKit {

namespace {

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool countsDigits(const QCollator& collator)
{
    return collator.compare(QStringLiteral("file2"), QStringLiteral("file10")) < 0 &&
           collator.compare(QStringLiteral("a"), QStringLiteral("A")) == 0;
}

std::shared_ptr<const QCollator> makeCollator(const QLocale& locale)
{
    // Qt's collator compares code points in the C locale, ignoring numeric mode and case.
    const bool plain = locale.language() == QLocale::C;
    auto collator =
        std::make_shared<QCollator>(plain ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator->setNumericMode(true);
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    collator->setIgnorePunctuation(false);
    // The probe also sets the collator up, so later const use from several threads reads only.
    if (!countsDigits(*collator))
        return nullptr;
    return collator;
}

// The collation order of ASCII's blanks, punctuation and symbols in the common Unicode collation:
// all of them before digits, and digits before letters.
constexpr char kSymbolOrder[] = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

std::array<qint16, 128> symbolRanks()
{
    std::array<qint16, 128> ranks{};
    ranks.fill(-1);
    // Tab and the line breaks come before the blank.
    const char breaks[] = "\t\n\v\f\r";
    for (std::size_t i = 0; i + 1 < sizeof breaks; ++i)
        ranks[static_cast<unsigned char>(breaks[i])] = static_cast<qint16>(i + 1);
    for (std::size_t i = 0; i + 1 < sizeof kSymbolOrder; ++i)
        ranks[static_cast<unsigned char>(kSymbolOrder[i])] = static_cast<qint16>(i + 8);
    return ranks;
}

void put3(QByteArray& out, uint value)
{
    out.append(static_cast<char>((value >> 16) & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
    out.append(static_cast<char>(value & 0xFF));
}

bool isMark(uint c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Which characters a comparison never looks at.
bool isIgnorable(uint c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

int NaturalOrder::Key::compare(const Key& other) const
{
    if (const auto* mine = std::get_if<QCollatorSortKey>(&m_key))
        if (const auto* theirs = std::get_if<QCollatorSortKey>(&other.m_key))
            return mine->compare(*theirs);
    const QByteArray* a = std::get_if<QByteArray>(&m_key);
    const QByteArray* b = std::get_if<QByteArray>(&other.m_key);
    if (!a || !b)
        return 0;
    const int common = static_cast<int>(std::min(a->size(), b->size()));
    if (const int c = std::memcmp(a->constData(), b->constData(), common))
        return c;
    return a->size() < b->size() ? -1 : (a->size() > b->size() ? 1 : 0);
}

NaturalOrder::NaturalOrder() : NaturalOrder(QLocale()) {}

NaturalOrder::NaturalOrder(const QLocale& locale) : m_collator(makeCollator(locale)) {}

const NaturalOrder& NaturalOrder::forUser()
{
    thread_local QString madeFor;
    thread_local std::optional<NaturalOrder> order;
    const QLocale locale;
    if (!order || madeFor != locale.bcp47Name()) {
        order.emplace(locale);
        madeFor = locale.bcp47Name();
    }
    return *order;
}

NaturalOrder NaturalOrder::digitRunsOnly()
{
    return NaturalOrder(DigitRunsTag{});
}

int NaturalOrder::compare(const QString& a, const QString& b) const
{
    if (m_collator)
        return m_collator->compare(nfc(a), nfc(b));
    return key(a).compare(key(b));
}

NaturalOrder::Key NaturalOrder::key(const QString& name) const
{
    Key out;
    if (m_collator)
        out.m_key = m_collator->sortKey(nfc(name));
    else
        out.m_key = digitRunKey(name);
    return out;
}

// Two levels, as a collator has them: first the characters without case or accents (blanks and
// symbols, then digit runs by value, then letters), then, only between names equal so far, their
// accents in reading order, the unaccented first. Bytes compare as the names should.
QByteArray NaturalOrder::digitRunKey(const QString& name)
{
    static const std::array<qint16, 128> ranks = symbolRanks();
    const QList<uint> chars = name.normalized(QString::NormalizationForm_D).toUcs4();
    QByteArray primary;
    QByteArray accents;
    primary.reserve(chars.size() * 4 + 1);
    bool haveElement = false;
    qsizetype i = 0;
    auto closeElement = [&] {
        if (haveElement)
            accents.append('\x01');
        haveElement = true;
    };
    while (i < chars.size()) {
        const uint c = chars[i];
        if (isMark(c)) {
            // A mark with nothing before it is an accent of its own, as a collator weighs it.
            if (!haveElement)
                closeElement();
            accents.append('\x02');
            put3(accents, c);
            ++i;
            continue;
        }
        if (isIgnorable(c) && !(c < 128 && ranks[c] >= 0)) {
            ++i;
            continue;
        }
        closeElement();
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            QByteArray digits;
            while (i < chars.size() && QChar::category(chars[i]) == QChar::Number_DecimalDigit) {
                const int value = QChar::digitValue(chars[i]);
                if (!(digits.isEmpty() && value == 0))
                    digits.append(static_cast<char>('0' + value));
                ++i;
            }
            primary.append('\x02');
            primary.append(static_cast<char>((digits.size() >> 8) & 0xFF));
            primary.append(static_cast<char>(digits.size() & 0xFF));
            primary.append(digits);
            continue;
        }
        if (QChar::isLetter(c)) {
            primary.append('\x03');
            put3(primary, QChar::toCaseFolded(c));
        } else if (c < 128 && ranks[c] >= 0) {
            primary.append('\x01');
            put3(primary, static_cast<uint>(ranks[c]));
        } else if (QChar::category(c) == QChar::Separator_Space) {
            primary.append('\x01');
            put3(primary, static_cast<uint>(ranks[' ']));
        } else {
            // Other symbols: after ASCII's, before digits.
            primary.append('\x01');
            put3(primary, 0x100 + c);
        }
        ++i;
    }
    closeElement();
    primary.append('\x00');
    primary.append(accents);
    return primary;
}

QString NaturalOrder::folded(const QString& text)
{
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLower();
    QString out;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool NaturalOrder::contains(const QString& text, const QString& part)
{
    return folded(text).contains(folded(part));
}

bool NaturalOrder::startsWith(const QString& text, const QString& prefix)
{
    return folded(text).startsWith(folded(prefix));
}

} // namespace RcloneKit
