#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {

// Rules for what a storage service answers about an account. They never fail: they give nothing or
// "other".
namespace AccountText {

// The trimmed address when it is 3 to 254 characters, holds exactly one "@" that is neither first nor
// last, and no blank, line break or control character.
std::optional<QString> email(const QString& text);
// Control characters removed, trimmed, at most 100 characters; nothing when empty.
std::optional<QString> name(const std::optional<QString>& text);
// The first "/"-separated piece when it is 1 to 40 ASCII letters, digits or "_"; else "other".
QString code(const std::optional<QString>& text);
// Whether the text holds a blank, a line break or a control character anywhere.
bool hasBlankOrControl(const QString& text);

} // namespace AccountText

} // namespace RcloneKit
