#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>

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

// The words equal the case names.
inline std::span<const EnumWord<DriveClient>> enumWords(DriveClient)
{
    using enum DriveClient;
    static constexpr EnumWord<DriveClient> words[] = {
        {shared, "shared"},
        {yours, "yours"},
        {another, "another"},
        {noSignIn, "noSignIn"},
    };
    return words;
}

} // namespace RcloneKit
