#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Whether the remote folder of a comparison is the compared folder itself, reached another way (a
// `local` remote on the same path, an alias to it, a link to a parent, a server that serves this
// folder): then every file matches itself and nothing is proven.
struct SelfCheck {
    enum class Kind {
        apart,
        // The remote folder is this folder.
        same,
        // The remote folder is inside this folder.
        inside,
        // The remote folder holds this folder.
        holds,
        // It could not be told; `why` says why.
        untold,
    };
    Kind kind = Kind::apart;
    QString why;

    bool operator==(const SelfCheck&) const = default;
};

namespace SameFolder {

// The start of every marker's name; a UUID and ".tmp" follow.
inline constexpr const char* markerStart = ".ferrow-same-folder-";

// A marker's name no file is likely to have.
QString markerName();

// How the folder `remoteRoot` of this computer lies to the folder `local`: by their canonical paths
// (a remote folder that does not exist yet, by its nearest folder that does) and by the device and
// inode of every folder on the way up from each (a bind mount shows one folder at two paths). Apart
// when `local` is not a folder. Reads the disk.
SelfCheck::Kind overlap(const QString& local, const QString& remoteRoot);

// The folder of this computer that rclone reaches a remote location through when its backend is the
// local one (a `local` remote, an alias to a path or to another remote, a connection string), as
// rclone itself answers "backend features"; none for another backend or when rclone cannot say.
// Throws RcloneError::cancelled when cancelled.
QCoro::Task<std::optional<QString>> localRoot(RcloneService service, RemoteLocation remote,
                                              CancelToken token);

// Puts an empty marker with a name no file has in `local` (never replacing a file), asks rclone
// whether `remote` holds a file of that name, and takes the marker away again on every way out,
// only while it is still the file made. The marker is named `name` when it is given and no file has
// it yet. Same when the remote has it, apart when rclone says it is not there, untold otherwise.
// However it ends, no marker of it is left in the folder once it has: one that could not be taken
// away throws CheckRun::FolderError. Throws RcloneError::cancelled when cancelled. The folder is
// touched from the worker pool only.
QCoro::Task<SelfCheck> probe(RcloneService service, QString local, RemoteLocation remote, CancelToken token,
                             QString name = {});

// Takes away the markers a look cut off by a kill left directly in `folder`: empty plain files whose
// whole name is a marker's. Reads and changes the disk.
void sweep(const QString& folder);

// The marker, then, when it found nothing, the local folder rclone reaches and its overlap.
QCoro::Task<SelfCheck> look(RcloneService service, QString local, RemoteLocation remote, CancelToken token,
                            QString name = {});

} // namespace SameFolder

} // namespace RcloneKit
