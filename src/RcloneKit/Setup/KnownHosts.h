#pragma once

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QString>
#include <QStringList>
#include <optional>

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

// The key types ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"…) `file` lists for the server, in
// the file's order; none where `knows` is false.
QStringList keyTypes(const QString& file, const QString& host, const QString& port);

// The host key algorithms that ask a server for keys of these types, for rclone's
// "host_key_algorithms": a server then shows a key this computer can check, not one of another type
// that rclone would take for a changed key.
QStringList algorithms(const QStringList& types);

// For rclone's "knownhosts: key mismatch" from a server `file` lists, when rclone was not `told` which
// kinds of key to ask for: the sentence that says which kinds this computer knows and how to record
// the others, when the key rclone was shown may be of a kind the file does not list; none when the
// refusal can only mean that the key changed.
std::optional<QString> typeRefusal(const QString& file, const QString& host, const QString& port, bool told);
// The words of a failure of the remote these facts describe, met by an rclone of these `features`:
// `words` as they are, or the sentence of `typeRefusal` in place of the changed-key one where that
// applies. The remote's "host_key_algorithms" tells only an rclone that takes it: an older one reads
// past it and asks for the kind it likes best, as though nothing were written.
QString refusalOf(const RemoteFacts& facts, const QString& words, const RcloneFeatures& features);

} // namespace RcloneKit::KnownHosts
