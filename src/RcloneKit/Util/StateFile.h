#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The engine's small state files (the running jobs, the quota, the open questions …) all live in one
// private folder and are written and set aside by one routine, so a crash mid-write can never leave a
// torn file and a file we cannot read is never thrown away.
namespace RcloneKit::StateFile {

// "<data>/Ferrow", where <data> is this user's writable data location.
QString folder();

// The full path of `name` inside `folder()`.
QString path(const QString& name);

// Writes `bytes` as the whole new content of `filePath`: the folder is made private (0700) when
// missing, the data goes to a temporary file beside it which is flushed to disk and renamed over the
// old file, and the file is readable by this user alone (0600). On any failure the old file stays
// whole. None on success, else a sentence saying what went wrong.
std::optional<QString> write(const QString& filePath, const QByteArray& bytes);

// The most a state file is read to: far past what any of them holds, and few enough bytes that a
// file grown by accident or by malice cannot fill memory or stall a launch while it is parsed.
inline constexpr qint64 kMostBytes = 16 * 1024 * 1024;

// What reading a state file found. `bytes` is the whole file when `read`, and its first `cap` bytes
// when `tooBig`, so a caller can still take what the start of an overgrown file holds.
struct Contents {
    enum class Kind { missing, read, tooBig, unreadable };
    Kind kind = Kind::missing;
    QByteArray bytes;
};

// Reads `filePath` without ever holding more than `cap` + 1 of its bytes. Only a regular file (or a
// link to one) is read; anything else standing there (a FIFO, a device, a socket, a folder) is
// `unreadable`, found without waiting on it.
Contents read(const QString& filePath, qint64 cap = kMostBytes);

// Removes what a write killed between making its temporary file and the rename left beside each of
// `filePaths`: the regular files named "<name>.XXXXXX" (six ASCII letters or digits). Called at
// launch, before anything writes; gives how many went.
int removeLeftovers(const QStringList& filePaths);

// Deletes `filePath`; true when no file stands there afterwards.
bool remove(const QString& filePath);

// The name a file set aside at `when` gets: "<stem>.unreadable-<UTC yyyyMMdd-HHmmss><extension>",
// with "-2", "-3" … added to the stamp when the plain name is taken.
QString asideName(const QString& filePath, const QDateTime& when, int attempt = 1);

// Renames an unreadable `filePath` aside (never over an existing file) so a later save cannot lose
// it. Gives the new path, or none when the file is missing or could not be renamed.
std::optional<QString> setAside(const QString& filePath,
                                const QDateTime& when = QDateTime::currentDateTimeUtc());

} // namespace RcloneKit::StateFile
