#include "Ferrow/Rack/DevicesBlock.h"

namespace Ferrow::DevicesBlock {

std::optional<qsizetype> open(const QStringList& places, const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < places.size(); ++i) {
        const QString& place = places.at(i);
        const bool holds =
            *path == place || (place == u"/" && path->startsWith(u'/')) ||
            (path->startsWith(place) && path->size() > place.size() && path->at(place.size()) == u'/');
        if (holds && (!best || place.size() > places.at(*best).size()))
            best = i;
    }
    return best;
}

} // namespace Ferrow::DevicesBlock
