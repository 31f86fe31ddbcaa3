#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace RcloneKit {

// The client e-mail address of a Google service account, from inline credentials in rclone's
// configuration or from the key file it names.
namespace ServiceAccountReader {

using ReadFile = std::function<std::optional<QByteArray>(const QString& path)>;

// Throws AccountFailure: rcloneFailed for an unreadable dump or no member for the remote, noToken when
// the remote names neither credentials nor a key file, keyFileUnavailable when the key cannot be read or
// holds no valid "client_email". Inline credentials win over a file.
QString clientEmail(const QByteArray& dump, const QString& remote, const ReadFile& readFile = {});

// The key file's bytes (at most 64 KiB, one read), or nothing: a leading "~" means the home folder;
// the path is resolved through its symbolic links and not read when that lies in a protected folder;
// only a regular file is read.
std::optional<QByteArray> readKeyFile(const QString& path);

// The folders whose files are never read for keys: the user's Documents, Desktop, Download, Videos,
// Music and Pictures folders (their XDG places, else the usual names under `home`) and every mounted
// volume under /media, /run/media and /mnt.
QStringList protectedFolders(const QString& home);
// `path` is a resolved absolute path.
bool isProtected(const QString& path, const QString& home);

} // namespace ServiceAccountReader

} // namespace RcloneKit
