#include "Ferrow/BrowserViews/ListInput.h"

namespace Ferrow::ListInput {

bool typeable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t scalar : text.toUcs4())
        if (scalar < 0x20 || scalar == 0x7F || (scalar >= 0xF700 && scalar <= 0xF8FF))
            return false;
    return true;
}

QList<QUrl> fileUrls(const QMimeData* mime)
{
    QList<QUrl> out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            out.append(url);
    return out;
}

} // namespace Ferrow::ListInput
