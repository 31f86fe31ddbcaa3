#pragma once

#include <QString>

namespace RcloneKit {

// The user's own Google OAuth client, which a Google Drive sign-in hands to rclone in place of
// rclone's built-in one. Its printable forms never show the secret.
struct GoogleClient {
    QString id;
    QString secret;

    bool operator==(const GoogleClient&) const = default;
};

} // namespace RcloneKit
