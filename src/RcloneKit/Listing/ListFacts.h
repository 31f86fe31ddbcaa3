#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QHash>
#include <QString>

namespace RcloneKit {

// What sorting a listing needs beyond the listing: folder sizes as they come in, and the kind names
// the panel shows (by kind key, "/" for folders) when sorting by kind.
struct ListFacts {
    QHash<QString, qint64> folderSizes; // entry id → total bytes
    QHash<QString, QString> kinds;      // kind key → kind name

    // "/" for a folder; a file's extension lower-cased; empty without one (".profile" has none).
    static QString kindKey(const RemoteEntry& entry);
    // A folder's known total or a file's listed size; −1 when not known.
    qint64 size(const RemoteEntry& entry) const;
    // The kind name for the entry's kind key; empty when not known.
    QString kind(const RemoteEntry& entry) const;

    bool operator==(const ListFacts&) const = default;
};

} // namespace RcloneKit
