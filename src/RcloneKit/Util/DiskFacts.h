#pragma once

#include <QString>
#include <optional>

// The free space and identity of the volume that holds a path, read with statvfs and the process's
// mount table, afresh on every call. A path that does not exist yet is answered for its nearest
// existing folder, so a download target not yet made reports the disk it will land on. Blocks on
// the file system (a hung network mount blocks it too): call it away from the main thread.
namespace RcloneKit::DiskFacts {

struct Volume {
    // Where the volume is mounted ("/" when the mount table does not say).
    QString mountPoint;
    // The file system's label, when the system knows one.
    std::optional<QString> label;
    // Bytes this user may still write (f_bavail × f_frsize).
    qint64 free = 0;
    // The volume's size (f_blocks × f_frsize); 0 when it reports none.
    qint64 capacity = 0;

    bool operator==(const Volume&) const = default;
};

// The path made absolute and cleaned, then cut back component by component while nothing exists
// there, ending at "/" at the latest.
QString nearestExisting(const QString& path);

std::optional<qint64> freeBytes(const QString& path);
std::optional<Volume> volume(const QString& path);

// From the text of a mountinfo file: the mount point that holds the (canonical) path, the longest
// one that is the path or one of its parents, and the source device mounted there.
struct Mount {
    QString mountPoint;
    QString source;
    bool operator==(const Mount&) const = default;
};
std::optional<Mount> mountHolding(const QByteArray& mountinfo, const QString& canonicalPath);

// A field of a mount table, where blanks, tabs, line feeds and backslashes are written as "\ooo".
QString unescapeOctal(const QByteArray& field);

} // namespace RcloneKit::DiskFacts
