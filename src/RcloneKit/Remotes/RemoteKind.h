#pragma once

#include "RcloneKit/Remotes/Remote.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// What kind of remote a remote is, by its rclone type (and, for Google Drive, its scope): the words
// shown for it, its symbol, and whether it signs in to an account of a service of its own.
struct RemoteKind {
    QString title;
    QString symbol;
    bool hasAccount = true;

    // `scope` is RemoteDirectory::scope's answer ("Shared drive", "One folder", "My Drive"), or none.
    static RemoteKind of(const Remote& remote, const std::optional<QString>& scope);

    bool operator==(const RemoteKind&) const = default;
};

} // namespace RcloneKit
