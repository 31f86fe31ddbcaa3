#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <array>
#include <optional>

namespace RcloneKit {

// The kinds of remote Ferrow adds itself; every other kind goes through rclone's own setup.
enum class NewRemoteKind { googleDrive, dropbox, server };

inline constexpr std::array<NewRemoteKind, 3> allNewRemoteKinds{
    NewRemoteKind::googleDrive, NewRemoteKind::dropbox, NewRemoteKind::server};

inline std::span<const EnumWord<NewRemoteKind>> enumWords(NewRemoteKind)
{
    using enum NewRemoteKind;
    static constexpr EnumWord<NewRemoteKind> words[] = {
        {googleDrive, "googleDrive"}, {dropbox, "dropbox"}, {server, "server"}};
    return words;
}

// rclone's backend type of the kind: "drive", "dropbox", "sftp".
QString rcloneType(NewRemoteKind kind);
// Whether the remote is signed in through the browser rather than with typed fields.
bool signsInInBrowser(NewRemoteKind kind);
// The kind of an rclone type, exactly as rclone spells it; none for every other type.
std::optional<NewRemoteKind> newRemoteKind(const QString& remoteType);

} // namespace RcloneKit
