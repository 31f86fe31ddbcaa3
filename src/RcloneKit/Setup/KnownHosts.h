#pragma once

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QString>
#include <QStringList>
#include <optional>

// What a known_hosts file (OpenSSH's list of the servers this computer knows, each with its public key)
// says of one server. rclone's SFTP backend, given the file as "known_hosts_file", looks the server up
// under the name it was given (never an address it resolves to), as "host" on port 22 and
// "[host]:port" on any other, among plain patterns (with "*", "?" and "!") and hashed ones
// ("|1|salt|hash", an HMAC-SHA1 of that name keyed by the salt); it refuses a key the file marks
// "@revoked", checks a host certificate against an "@cert-authority" line, and refuses a server whose
// key is not the one listed, and any server the file does not list. A file is handed to rclone for a
// server any of its lines names, as rclone or ssh reads the line (ssh's "*" takes no character too and
// the whole "[host]:port", and letter case does not count to it): what the user wrote about the server
// is never left unchecked, and a file that names it nowhere would only make rclone refuse it.
namespace RcloneKit::KnownHosts {

// "~/.ssh/known_hosts" of this user.
QString userFile();

// The name a server is listed under: "host" on port 22 (or an empty port), else "[host]:port".
QString entryName(const QString& host, const QString& port);

// Whether a line of `file` names the server: a key of its own, a revoked key or a certificate
// authority. False when the file is missing or unreadable, and when it holds a line rclone would not
// read, since rclone then refuses every server.
bool knows(const QString& file, const QString& host, const QString& port);

// The key types ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"…) of the server's own keys that rclone
// finds for it in `file`, in the file's order; none where `knows` is false.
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
