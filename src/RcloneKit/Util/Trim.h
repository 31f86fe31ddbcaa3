#pragma once

#include <QString>

namespace RcloneKit {

// Trimming that keeps blanks and line breaks apart: a name or filter may end in a line break on
// purpose, and a logged value may carry one that is not part of it.
namespace Trim {

// "\n", "\r", vertical tab, form feed, NEL, and the Unicode line and paragraph separators.
bool isLineBreak(QChar c);
// Drops white space other than line breaks at both ends.
QString blanks(const QString& text);
// Drops line breaks at both ends.
QString lineBreaks(const QString& text);

} // namespace Trim

} // namespace RcloneKit
