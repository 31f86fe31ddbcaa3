#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The folder a path led to when it was read, by the device and inode of the folder itself: a path
// whose parent was swapped for a link to a look-alike leads to another pin.
struct FolderPin {
    quint64 device = 0;
    quint64 inode = 0;

    // The folder the path leads to now, links followed; none when no folder is there.
    static std::optional<FolderPin> of(const QString& path);
    bool operator==(const FolderPin&) const = default;
};

// One regular file of a scanned folder: its path inside the folder ("a/b.txt"), size and content
// modification time in seconds since 1970 (with nanoseconds), 0 when the file system gives none.
struct LocalFile {
    QString name;
    qint64 size = 0;
    double modified = 0;
    bool operator==(const LocalFile&) const = default;
};

// One walk of a folder on this computer: what rclone is expected to find on the remote, the system
// files uploads never send, what cannot be sent (links and other special items), the folders with
// nothing in them and the folders that could not be opened. The walk only reads and never follows a
// link. Paths are relative, joined by "/"; lists are in the byte order of their UTF-8 text, the
// unreadable folders in Unicode scalar order.
struct LocalScan {
    QList<LocalFile> files;
    QStringList ignored;
    QStringList links;
    int emptyFolders = 0;
    QStringList unreadable;
    // The walked folder itself; none when it could not be walked.
    std::optional<FolderPin> root;

    qint64 bytes() const;
    static bool hasLineBreak(const QString& text);
    // The same folder with the same files, links and empty folders: a new system file or a newly
    // unreadable folder is no change of what is compared.
    bool sameFiles(const LocalScan& other) const;

    // The walk from the calling thread, which a big tree spreads over a few threads of its own; never
    // fails (the empty scan when the folder cannot be walked). An item directly in the folder named
    // `leftOut` is passed over as if it were not there.
    static LocalScan of(const QString& folder, const QString& leftOut = {});
    // The same walk from the worker pool.
    static QCoro::Task<LocalScan> ofOffMain(QString folder, QString leftOut = {});

    bool operator==(const LocalScan&) const = default;
};

} // namespace RcloneKit
