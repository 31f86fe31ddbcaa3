#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QHashFunctions>

namespace RcloneKit {

RemoteEntry::RemoteEntry(std::optional<QString> id, RemoteLocation location, bool isDir,
                         std::optional<qint64> size, std::optional<QDateTime> modified)
    : id(id ? std::move(*id) : location.path), location(std::move(location)), isDir(isDir), size(size),
      modified(std::move(modified))
{}

size_t qHash(const RemoteEntry& entry, size_t seed)
{
    return qHashMulti(seed, entry.id, entry.location, entry.isDir, entry.size.value_or(-1),
                      entry.modified ? entry.modified->toMSecsSinceEpoch() : -1);
}

} // namespace RcloneKit
