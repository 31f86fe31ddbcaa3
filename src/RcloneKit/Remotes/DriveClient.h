#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {

// Which OAuth client a Google Drive remote signs in with.
enum class DriveClient {
    // No client ID of its own: the client rclone ships with.
    shared,
    // The user's own Google client.
    yours,
    // Some other client ID.
    another,
    // A service account or rclone's environment authentication: no browser sign-in.
    noSignIn,
};

// The text values equal the case names.
QString toString(DriveClient client);
std::optional<DriveClient> driveClientFromString(const QString& text);

} // namespace RcloneKit
