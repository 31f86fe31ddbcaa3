#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <QHash>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// A cheap picture of the files under an upload's chosen items: the size and modification time of
// every file, by its full path. Two pictures differ at one file more or less, one byte or any new
// time, which is how a task tells a folder still being written from one at rest.
struct FolderSnapshot {
    struct Entry {
        qint64 size = 0;
        // Seconds since 1970 (UTC), with the file system's fraction.
        double modified = 0;
        bool operator==(const Entry&) const = default;
    };

    QHash<QString, Entry> files;

    // Folders are walked without following the links inside them (a chosen link to a folder is
    // walked), hidden files included; their own entries and the
    // system files uploads never send are left out (a folder of such a name is still walked). A file
    // chosen by itself is recorded whatever its name. Whatever cannot be read is left out; never fails.
    // Reads on the calling thread.
    static FolderSnapshot take(const QList<LocalItem>& items);
    // The same on the worker pool.
    static QCoro::Task<FolderSnapshot> takeOffMain(QList<LocalItem> items);
    // A walk that stops between two folders once `stop` is cancelled, leaving a partial snapshot
    // that its caller, cancelled too, throws away.
    static FolderSnapshot take(const QList<LocalItem>& items, const CancelToken* stop);
    static QCoro::Task<FolderSnapshot> takeOffMain(QList<LocalItem> items, CancelToken stop);

    bool operator==(const FolderSnapshot&) const = default;
};

} // namespace RcloneKit
