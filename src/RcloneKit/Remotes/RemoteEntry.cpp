#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QHashFunctions>

namespace RcloneKit {

RemoteEntry::RemoteEntry(std::optional<QString> givenId, RemoteLocation place, bool folder,
                         std::optional<qint64> bytes, std::optional<QDateTime> modifiedAt)
    : id(givenId ? std::move(*givenId) : place.path), location(std::move(place)), isDir(folder), size(bytes),
      modified(std::move(modifiedAt))
{}

size_t qHash(const RemoteEntry& entry, size_t seed)
{
    return qHashMulti(seed, entry.id, entry.location, entry.isDir, entry.size.value_or(-1),
                      entry.modified ? entry.modified->toMSecsSinceEpoch() : -1);
}

} // namespace RcloneKit
