/*
 * Turns folder choices into JSON and back; a stored entry that does not read as a choice is
 * dropped while the rest of the list is kept.
 */
#include "Ferrow/WebControl/WebFolderChoice.h"

using namespace Qt::StringLiterals;

namespace Ferrow {

QJsonObject WebFolderChoice::toJson() const
{
    return QJsonObject{{u"label"_s, label}, {u"path"_s, path}};
}

std::optional<WebFolderChoice> WebFolderChoice::fromJson(const QJsonObject& object)
{
    const QJsonValue label = object.value(u"label"_s);
    const QJsonValue path = object.value(u"path"_s);
    // A missing key reads as undefined and fails here like a number would; an empty text passes.
    if (!label.isString() || !path.isString())
        return std::nullopt;
    return WebFolderChoice{label.toString(), path.toString()};
}

QList<WebFolderChoice> WebFolderChoice::list(const QJsonArray& array)
{
    QList<WebFolderChoice> out;
    out.reserve(array.size());
    // toObject() makes an empty object of anything else, so a stray 5 in the array is skipped.
    for (const QJsonValue& item : array)
        if (const std::optional<WebFolderChoice> choice = fromJson(item.toObject()))
            out.append(*choice);
    return out;
}

QJsonArray WebFolderChoice::array(const QList<WebFolderChoice>& choices)
{
    QJsonArray out;
    for (const WebFolderChoice& choice : choices)
        out.append(choice.toJson());
    return out;
}

} // namespace Ferrow
