#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QList>
#include <QString>

namespace RcloneKit {

// The coarse kind of a listed file, for its icon; the tables lean towards film and photo work.
enum class FileKind { folder, video, audio, image, document, archive, report, other };

// Every report file an upload leaves on the remote has a name that begins with this, then a blank,
// the date and time year first without colons, and ".txt". Listings recognise reports by exactly it.
const QString& uploadReportPrefix();

QList<FileKind> allFileKinds();
// `folder` for a folder, else the kind of its name.
FileKind fileKindOf(const RemoteEntry& entry);
// Upload reports by their prefix, then the extension after the last "." (none for ".profile").
FileKind fileKindOf(const QString& name);

} // namespace RcloneKit
