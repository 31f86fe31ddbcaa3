#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace Ferrow {

// The icon of each row of the file table: the desktop theme's icon for the file's type (by its
// extension) or for a folder, one per type for the whole run; the home folder and the desktop's own
// folders (Desktop, Downloads …) of this computer get their own icons while they exist. Where the
// theme has no icon, the program's own symbol for the kind stands in. Main thread only.
namespace FinderIcons {

// By kind key ("/" for folders, a lower-case extension, empty for none).
QIcon forKind(const QString& kindKey);
// The theme icon name of one of this computer's special folders, or none for any other path.
std::optional<QString> specialFolderIcon(const QString& path);
// `exists`: the folder was found on the disk (checked off the main thread by the caller).
QIcon forLocalFolder(const QString& path, bool exists);
// How many type icons have been made (for tests).
int madeCount();

} // namespace FinderIcons

// The files a preview of the chosen rows shows: only this computer's (absolute paths), in row order,
// folders as directory URLs; never the Shared with me row.
namespace QuickLookFiles {
QList<QUrl> urls(const QList<RcloneKit::RemoteEntry>& entries);
} // namespace QuickLookFiles

} // namespace Ferrow
