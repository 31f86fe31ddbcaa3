#pragma once

#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QString>
#include <optional>

namespace RcloneKit {

// The configuration facts of the remote of that name, or none when the configuration gave none.
inline std::optional<RemoteFacts> factsOf(const QHash<QString, RemoteFacts>& facts, const QString& name)
{
    const auto found = facts.constFind(name);
    if (found == facts.cend())
        return std::nullopt;
    return *found;
}

} // namespace RcloneKit
