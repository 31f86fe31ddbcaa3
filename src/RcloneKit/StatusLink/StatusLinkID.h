#pragma once

#include "RcloneKit/Util/SecureRandom.h"

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace RcloneKit {

// The identifiers that name status links and the addresses the user hands out. An identifier is 26
// characters of a 32-letter alphabet without look-alikes (130 random bits); the record of a link lives
// at share/<uid>/<id>, so every user id and identifier is checked here before it becomes a path.
namespace StatusLinkID {

// The ten digits, then the lower-case letters without i, l, o and u; a character's position is its
// 5-bit value.
inline constexpr char alphabet[] = "0123456789abcdefghjkmnpqrstvwxyz";
inline constexpr int length = 26;

// A new identifier from the low five bits of 26 bytes of `fill`; none when the fill fails, so an
// identifier is never made from the zeros of an unfilled buffer.
std::optional<QString> make(const SecureRandom::Source& fill = &SecureRandom::fill);

// Exactly 26 characters, each one of the alphabet (lower case only).
bool isID(QStringView text);

// 20 to 40 ASCII letters and digits, nothing else.
bool uidFits(QStringView uid);

// The status page of `page` (the maker's site: scheme and host), "/s#", the user id and the
// identifier with nothing between them; the identifier is always the fragment's last 26
// characters. None when either does not fit, rather than a partial address.
std::optional<QString> address(const QUrl& page, QStringView uid, QStringView id);

} // namespace StatusLinkID

} // namespace RcloneKit
