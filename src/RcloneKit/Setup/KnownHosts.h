#pragma once

#include <QString>

// What a known_hosts file (OpenSSH's list of the servers this computer knows, each with its public key)
// says of one server, read the way rclone's SFTP backend reads the file it is given as
// "known_hosts_file": the server is looked up under the name it was given (never an address it resolves
// to), as "host" on port 22 and "[host]:port" on any other, among plain patterns (with "*", "?" and "!")
// and hashed ones ("|1|salt|hash", an HMAC-SHA1 of that name keyed by the salt). rclone then refuses a
// server whose key is not the one listed, and any server the file does not list, so a file is only ever
// handed to rclone for a server it lists.
namespace RcloneKit::KnownHosts {

// "~/.ssh/known_hosts" of this user.
QString userFile();

// The name a server is listed under: "host" on port 22 (or an empty port), else "[host]:port".
QString entryName(const QString& host, const QString& port);

// Whether `file` lists a key for the server. False when the file is missing or unreadable, and when it
// holds a line rclone would not read, since rclone then refuses every server.
bool knows(const QString& file, const QString& host, const QString& port);

} // namespace RcloneKit::KnownHosts
