#pragma once

#include <QString>
#include <optional>

namespace RcloneKit::HostKeyRefusal {

// What rclone's refusal of an SFTP server's key means, as a sentence: the key is not the one the
// remote's known_hosts file lists ("knownhosts: key mismatch"), or the file lists none for the server
// ("knownhosts: key is unknown"), or the file marks the key "@revoked" ("knownhosts: key is revoked");
// none for any other text.
std::optional<QString> sentence(const QString& text);
// The sentence for "knownhosts: key mismatch".
QString changedKey();

} // namespace RcloneKit::HostKeyRefusal
