/*
 * Makes a pairing code, groups it for display and turns typed text back into the raw form, so a
 * dash or lower case does not matter.
 */
#include "RcloneKit/WebControl/PairingCode.h"

#include "RcloneKit/Util/TextMeasure.h"

#include <array>

namespace RcloneKit {

QString PairingCode::make(const SecureRandom::Source& source)
{
    std::array<std::byte, length> bytes{};
    SecureRandom::fillOrGeneral(bytes, source);
    QString code;
    code.reserve(length);
    for (std::byte b : bytes)
        code += alphabet[qsizetype(std::to_integer<unsigned>(b) % unsigned(alphabet.size()))];
    return code;
}

QString PairingCode::shown(const QString& code)
{
    // Counted as a person sees characters, so a typed text with combining marks is not split inside one.
    if (TextMeasure::characterCount(code) != length)
        return code;
    // The head may hold more than four code units, so the rest starts at its size, not at a fixed
    // index.
    const QString head = TextMeasure::firstCharacters(code, length / 2);
    return head + u'-' + code.mid(head.size());
}

std::optional<QString> PairingCode::normalised(const QString& typed)
{
    QString kept;
    for (QChar c : typed.toUpper()) {
        if (c != u'-' && !c.isSpace())
            kept += c;
    }
    // Measured after upper-casing, which can lengthen a text ("ß" gives "SS"); "abcd-ef23" leaves
    // the eight units "ABCDEF23".
    if (kept.size() != length)
        return std::nullopt;
    for (QChar c : kept) {
        if (!alphabet.contains(c))
            return std::nullopt;
    }
    return kept;
}

} // namespace RcloneKit
