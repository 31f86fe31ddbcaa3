#pragma once

// Text measures that count what a person sees as one character (grapheme clusters).

#include <QString>

namespace RcloneKit::TextMeasure {

qsizetype characterCount(const QString& text);
// The first `count` user-perceived characters; `cut` tells whether anything was left out.
QString firstCharacters(const QString& text, qsizetype count, bool* cut = nullptr);

} // namespace RcloneKit::TextMeasure
