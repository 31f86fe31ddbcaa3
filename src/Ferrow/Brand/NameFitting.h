#pragma once

#include "Ferrow/Brand/BrandText.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Ferrow {

// How a line of text that serves many uses may be cut: running text (2 lines, cut at the end), a
// name or path (1 line, cut in the middle so both ends stay), a stalled transfer's message (3 lines).
enum class LineFit { sentence, path, stall };

struct FitRule {
    int maxLines;
    Cut cut;
};
FitRule fitRule(LineFit fit);

// One line of a row's details with the way it fits its width; two lines are the same only when
// both text and fit are, so one text under two fits is two lines.
struct DetailLine {
    QString text;
    LineFit fit = LineFit::sentence;
    bool operator==(const DetailLine&) const = default;
};

// Break chances for account and remote names shown in narrow space: a zero-width space after each
// separator and between a lower-case letter or digit and the upper-case letter after it, so the text
// wraps there rather than inside a word.
namespace NameWrap {
const QSet<QChar>& separators();
QString breakable(const QString& name);
} // namespace NameWrap

// The middles that tell look-alike names of one list apart, kept for the last lists asked about so
// that views may ask on every redraw. Lists of fewer than 2 or more than 5000 names get none.
// Main thread only.
namespace NameMiddles {
inline constexpr int kKept = 32;
QHash<QString, QString> of(const QStringList& names);
// How many lists are kept now (for tests).
int keptCount();
} // namespace NameMiddles

} // namespace Ferrow
