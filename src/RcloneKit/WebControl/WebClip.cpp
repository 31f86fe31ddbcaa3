/*
 * Shortens texts by counting UTF-16 units.
 */
#include "RcloneKit/WebControl/WebClip.h"

namespace RcloneKit {

QString WebClip::text(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.toString();
    // A negative limit keeps nothing; first() must not get one.
    qsizetype keep = qMax<qsizetype>(limit, 0);
    if (keep > 0 && text[keep - 1].isHighSurrogate())
        --keep;
    return text.first(keep).toString();
}

} // namespace RcloneKit
