#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/Landing.h"

#include <QList>
#include <QString>
#include <optional>

// Turns what the user chose into plans: how many rclone runs, the exact verb and operands of each,
// and the titles and places that go with them. Loose files of one parent share one run limited by a
// files-from list; folders, and files whose names a list cannot carry (`needsOwnRun`), get a run each. Plans
// come out in the order of the items, a group where its first file stood. An item whose name could make a run
// act beside or above it ("", ".", "..", a "/" or NUL inside) never becomes a run. Pure apart from that
// journal warning.
namespace RcloneKit::JobPlanner {

// Downloads into a local folder.
QList<JobPlan> downloads(const QList<RemoteItem>& items, const QString& toFolder);
// Uploads into a remote folder. `keeping`: every plan keeps files already there; `keepsOld`: every
// plan but a whole folder sent into a fresh landing does. `landings` name each folder's landing.
QList<JobPlan> uploads(const QList<LocalItem>& items, const RemoteLocation& into, bool keeping,
                       const QList<Landing>& landings, bool keepsOld);
// Deletions on remotes; a remote's root, the shared-with-me view's root included, is never deleted.
QList<JobPlan> deletions(const QList<RemoteItem>& items);

// Where each item would land inside the target folder.
QList<RemoteLocation> landings(const QList<LocalItem>& items, const RemoteLocation& into);
// The name of the first item whose name repeats an earlier one, letter case aside.
std::optional<QString> nameClash(const QList<LocalItem>& items);
// The name of the first item that would land on a place being landed (paths compared case-blind and
// cleaned; remote names and the shared flag exactly).
std::optional<QString> alreadyGoing(const QList<LocalItem>& items, const RemoteLocation& into,
                                    const QList<RemoteLocation>& going);
// Whether the place is, holds or lies inside a place being landed.
bool landsInside(const RemoteLocation& place, const QList<RemoteLocation>& going);

// Whether a name may stand as one component of a path rclone acts on.
bool isSafeName(const QString& name);

} // namespace RcloneKit::JobPlanner
