#pragma once

// The short code with which the owner claims this computer on the web page: eight characters from an
// alphabet without the look-alikes I, O, 0 and 1, shown as two groups of four.

#include "RcloneKit/Util/SecureRandom.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace RcloneKit {

struct PairingCode {
    // 32 characters, so that each of 256 byte values picks one with equal weight.
    static constexpr QStringView alphabet = u"ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr qsizetype length = 8;

    // A raw code, without a dash: one character per random byte, `alphabet[b % 32]`. When the secure
    // source fails the bytes come from the general generator. Never fails.
    static QString make(const SecureRandom::Source& source = &SecureRandom::fill);
    // A text of exactly eight characters as "ABCD-EF23"; any other text unchanged.
    static QString shown(const QString& code);
    // What the user typed as a raw code: upper-cased, without dashes and white space; none unless
    // eight characters of the alphabet are left.
    static std::optional<QString> normalised(const QString& typed);
};

} // namespace RcloneKit
