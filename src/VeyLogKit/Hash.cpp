/*
 * Reduces texts to short hexadecimal digests and draws random identifiers. For messages, control
 * runs from messageHash to messageWords, which cuts the text into characters, drops quoted spans,
 * then filters blank-separated pieces; the remaining words go through sha256 and hex. Quoted spans
 * go first because they may hold blanks, which would otherwise split them into separate pieces.
 * The quote tables are built once and then only read, and the cache in reference belongs to its
 * thread, so no locking is needed here.
 */
#include "VeyLogKit/Hash.h"

#include <array>
#include <functional>

#include <QByteArrayView>
#include <QChar>
#include <QCryptographicHash>
#include <QString>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <sys/random.h>
#include <vector>

namespace VeyLogKit {

namespace {

// One user-perceived character of a message: where it stands in the text, its first scalar (which
// decides letter, number and white space), and whether it is that scalar alone (only then can it be
// a quotation mark).
struct Character {
    // Both count UTF-16 units, as QString does, not bytes or scalars.
    qsizetype start = 0;
    qsizetype length = 0;
    char32_t first = 0;
    bool single = false;

    // Zero means "no lone scalar". No quote table holds zero, so a quotation mark that carries a
    // combining mark neither opens nor closes a span.
    char32_t mark() const { return single ? first : 0; }
    bool isLetter() const { return QChar::isLetter(first); }
    bool isNumber() const { return QChar::isNumber(first); }
    bool isLetterOrNumber() const { return QChar::isLetterOrNumber(first); }
    bool isSpace() const { return QChar::isSpace(first); }
};

// The characters cover the text from its start without gaps, so joining their spans gives the text
// back.
std::vector<Character> charactersOf(const QString& text)
{
    std::vector<Character> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1 && start < text.size();
         end = finder.toNextBoundary()) {
        Character c;
        c.start = start;
        c.length = end - start;
        const QChar lead = text.at(start);
        // A surrogate pair is joined into one scalar; an unpaired surrogate stands as its own
        // value.
        c.first = lead.isHighSurrogate() && c.length > 1 && text.at(start + 1).isLowSurrogate()
                      ? QChar::surrogateToUcs4(lead, text.at(start + 1))
                      : lead.unicode();
        // U+1F600 takes two units and needs two, so it is single. An "e" followed by U+0301 also
        // takes two units, but "e" needs only one, so it is not.
        c.single = c.length == (QChar::requiresSurrogates(c.first) ? 2 : 1);
        characters.push_back(c);
        start = end;
    }
    return characters;
}

} // namespace

const std::unordered_map<char32_t, std::unordered_set<char32_t>>& Hash::quotePairs()
{
    static const std::unordered_map<char32_t, std::unordered_set<char32_t>> pairs{
        {U'\u0022', {U'\u0022'}},
        {U'\u0027', {U'\u0027'}},
        {U'\u0060', {U'\u0060'}},
        {U'\u201C', {U'\u201D', U'\u201C'}},
        {U'\u2018', {U'\u2019'}},
        {U'\u00AB', {U'\u00BB'}},
        {U'\u00BB', {U'\u00AB'}},
        {U'\u2039', {U'\u203A'}},
        {U'\u201E', {U'\u201C', U'\u201D'}},
        {U'\u201A', {U'\u2018', U'\u2019'}},
        {U'\u300C', {U'\u300D'}},
        {U'\u300E', {U'\u300F'}},
        {U'\u300A', {U'\u300B'}},
    };
    return pairs;
}

// Derived from quotePairs, so a pair added there is known here without a second edit.
const std::unordered_set<char32_t>& Hash::quoteMarks()
{
    static const std::unordered_set<char32_t> marks = [] {
        std::unordered_set<char32_t> all;
        for (const auto& [open, closers] : quotePairs()) {
            all.insert(open);
            all.insert(closers.begin(), closers.end());
        }
        return all;
    }();
    return marks;
}

Hash::Digest Hash::sha256(std::string_view text)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(digest[static_cast<qsizetype>(i)]);
    return out;
}

std::string Hash::hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first, and two digits for every byte, so leading zeros stay: 0x0a gives "0a".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

bool Hash::systemRandom(std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each
        // round asks for the rest, starting after what is already filled.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> Hash::randomHex(std::size_t bytes, RandomFill fill)
{
    std::vector<std::uint8_t> drawn(bytes);
    // For zero bytes the source is not asked and the result is an empty string, not none.
    if (bytes > 0 && !fill(drawn))
        return std::nullopt;
    return hex(drawn);
}

std::string Hash::reference(std::string_view salt, std::string_view value)
{
    // The same few remotes and accounts are referred to in record after record, and a digest costs
    // far more than the rest of a record: each thread keeps the last references it made.
    struct Made {
        std::string salt;
        std::string value;
        std::string reference;
    };
    // The slot is chosen by the value alone, but a hit also needs the same salt. Two values that
    // share a slot replace each other, which costs a new digest and never gives a wrong reference.
    thread_local std::array<Made, 16> made;
    Made& slot = made[std::hash<std::string_view>{}(value) % made.size()];
    // A made reference is never empty, so an empty one marks an unused slot. Without this test, an
    // empty salt and value would match a fresh slot and return an empty text.
    if (!slot.reference.empty() && slot.value == value && slot.salt == salt)
        return slot.reference;
    std::string joined;
    joined.reserve(salt.size() + 1 + value.size());
    // The separator keeps salt "ab" with value "c" apart from salt "a" with value "bc".
    joined.append(salt).append(1, '\x1f').append(value);
    const Digest digest = sha256(joined);
    std::string reference = '#' + hex(std::span(digest).first(4));
    slot.salt.assign(salt);
    slot.value.assign(value);
    slot.reference = reference;
    return reference;
}

// Works in two passes: the first removes quoted spans and stray marks, the second drops or trims
// whole pieces. For example, Can't open "a b.txt" after 3 tries becomes Cant open after tries.
// Case and other punctuation stay as they are.
std::string Hash::messageWords(std::string_view message)
{
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    const std::vector<Character> characters = charactersOf(text);
    const auto& pairs = quotePairs();
    const auto& marks = quoteMarks();

    // An apostrophe between two letters belongs to the word ("don't"), never to a quotation.
    const auto isInnerApostrophe = [&](std::size_t i) {
        const char32_t mark = characters[i].mark();
        return (mark == U'\u0027' || mark == U'\u2019') && i > 0 && i + 1 < characters.size() &&
               characters[i - 1].isLetter() && characters[i + 1].isLetter();
    };

    QString unquoted;
    unquoted.reserve(text.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t mark = characters[i].mark();
        const auto opening = pairs.find(mark);
        if (mark != 0 && opening != pairs.end() && !isInnerApostrophe(i)) {
            // Looks for the nearest closing mark that is not an apostrophe inside a word, so
            // 'it's' is one span. When none is found, only the opening mark is dropped and the
            // text after it is kept.
            std::size_t close = i + 1;
            while (close < characters.size() &&
                   !(opening->second.contains(characters[close].mark()) && !isInnerApostrophe(close)))
                ++close;
            if (close < characters.size()) {
                // The blank keeps the words on both sides of the span from running together.
                unquoted += u' ';
                i = close;
                continue;
            }
        }
        // Inner apostrophes end here too, so "don't" gives "dont" with either the straight or the
        // curly mark.
        if (mark != 0 && marks.contains(mark))
            continue;
        unquoted += QStringView(text).mid(characters[i].start, characters[i].length);
    }

    // Characters are found afresh because the positions have shifted and removed marks can bring
    // new neighbours together.
    const std::vector<Character> kept = charactersOf(unquoted);
    std::string words;
    std::size_t at = 0;
    while (at < kept.size()) {
        if (kept[at].isSpace()) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < kept.size() && !kept[end].isSpace())
            ++end;

        bool dropped = false;
        for (std::size_t i = at; i < end && !dropped; ++i) {
            const char32_t mark = kept[i].mark();
            if (mark == U'/' || mark == U'\\' || mark == U'@' || mark == U'~')
                dropped = true;
            // A dot inside a piece joins a dotted name, a version or an address: "v1.2", "host.name".
            if (mark == U'.' && i > at && i + 1 < end && kept[i - 1].isLetterOrNumber() &&
                kept[i + 1].isLetterOrNumber())
                dropped = true;
        }
        if (!dropped) {
            QString piece;
            for (std::size_t i = at; i < end; ++i) {
                // Numbers are removed character by character, so "err42:" stays as "err:".
                if (!kept[i].isNumber())
                    piece += QStringView(unquoted).mid(kept[i].start, kept[i].length);
            }
            // A piece made only of numbers leaves nothing and adds no blank, so words are parted
            // by exactly one blank.
            if (!piece.isEmpty()) {
                if (!words.empty())
                    words += ' ';
                words += piece.toStdString();
            }
        }
        at = end;
    }
    return words;
}

std::optional<std::string> Hash::messageHash(std::string_view message)
{
    const std::string words = messageWords(message);
    // Without this, all messages that have no words would share the digest of the empty text.
    if (words.empty())
        return std::nullopt;
    const Digest digest = sha256(words);
    return hex(std::span(digest).first(4));
}

} // namespace VeyLogKit
