#pragma once

#include "Ferrow/Snapshots/Scene.h"

#include <QList>

namespace RcloneKit {
struct SharedDriveChoice;
}

// The browser's sheets filled with the most demanding sample data their layouts must survive.
namespace Ferrow::Snapshot {

// "worst-delete", "one-delete", "worst-rename", "worst-later", "worst-pick", "worst-compare"; every
// other name gets the failure sheet of "worst-failed". Each sheet keeps its own frame whatever size
// the picture asks for.
Scene breakSheet(const Request& request);

// The fourteen shared drives of the worst drive list: twin names, several scripts, emoji, a name of
// 104 characters and one of two letters.
QList<RcloneKit::SharedDriveChoice> worstDrives();

} // namespace Ferrow::Snapshot
