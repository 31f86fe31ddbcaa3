#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow::DevicesBlock {

// Which of this computer's places (home, its folders, "/", mounted disks; absolute paths without a
// trailing slash) holds `path`: the deepest that equals it or is above it, the first of equal depth.
// Paths compare exactly, and a place is above a path only up to a "/", so /home/meter is not in
// /home/me. None without a path or when no place holds it.
std::optional<qsizetype> open(const QStringList& places, const std::optional<QString>& path);

// The same for places of any type with a `path`.
template <typename Place> const Place* open(const QList<Place>& places, const std::optional<QString>& path)
{
    QStringList paths;
    for (const Place& place : places)
        paths.append(place.path);
    const auto index = open(paths, path);
    return index ? &places.at(*index) : nullptr;
}

} // namespace Ferrow::DevicesBlock
