#pragma once

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// Which names a new rclone remote may have, which list names (rclone's description) a remote may
// carry, and how a free name is made from a label. The characters a name may hold follow the rclone
// in use: older ones take ASCII letters and digits only, and "+" and "@" came later still, so a name
// the rules accept is one that rclone writes. Pure functions, callable from any thread.
namespace RemoteNameRules {

// The longest name or label, in characters a person sees.
inline constexpr qsizetype longest = 60;
// The prefix of the backup copies the client switch makes; no name a user gives may start with it.
QString reservedPrefix();

enum class Problem { empty, tooLong, badCharacter, badStart, badEnd, taken, reserved };

// The sentence that explains a refused name.
QString words(Problem problem);

// The first problem of `name` as a new remote's name beside `existing` (compared without letter
// case), or none. `workingCopy` lets the client switch's backup copies carry the reserved prefix.
std::optional<Problem> problem(const QString& name, const QStringList& existing, bool workingCopy,
                               const RcloneFeatures& features);
// The problem of a list name, judged trimmed of blanks; any character may stand in one, though the
// commands refuse control characters and line breaks in every word they write.
std::optional<Problem> labelProblem(const QString& label);
// A name `problem` accepts, made from a label the user typed: accents folded where the rclone in use
// takes ASCII only, every character outside its alphabet dropped, and " 2", " 3" … added while the
// name is taken.
QString freeName(const QString& seed, const QStringList& existing, const RcloneFeatures& features);

// Whether a trimmed text reads as a whole decimal number within 64 bits, as rclone's menu would
// read it for a choice by number.
bool isWholeNumber(const QString& text);
// Whether one code point may stand in a remote name for this rclone.
bool allowed(char32_t c, const RcloneFeatures& features);

inline std::span<const EnumWord<Problem>> enumWords(Problem)
{
    using enum Problem;
    static constexpr EnumWord<Problem> words[] = {
        {empty, "empty"},   {tooLong, "tooLong"}, {badCharacter, "badCharacter"}, {badStart, "badStart"},
        {badEnd, "badEnd"}, {taken, "taken"},     {reserved, "reserved"},
    };
    return words;
}

} // namespace RemoteNameRules

} // namespace RcloneKit
