#pragma once

// The starting places the owner's web page browses this computer from: the home folder and its
// standard folders, the startup disk and the mounted volumes, the same places the sidebar shows.

#include "Ferrow/Browser/MacDevices.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Listing/WebListing.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace Ferrow::WebRoots {

// Home, then Desktop, Documents, Downloads, Videos, Music and Pictures as the user's folder settings
// name them, "/" under its file system's label ("This computer" when it has none), then the volumes
// mounted under /media/<user>, /run/media/<user> and /mnt.
DeviceRoots standard();

// The places as one listing titled "This computer", no path, every entry a folder. The home's disk is
// looked at within the disk bound, and at once refused when that disk is stuck: the answer is then the
// late sentence with no entries. Each volume is looked at in its own mount's turn; one that does not
// answer is left out.
QCoro::Task<RcloneKit::WebListing> list(RcloneKit::ContinuousClock& clock, DeviceRoots roots);

RcloneKit::WebListing listing(const QList<DevicePlace>& places);

} // namespace Ferrow::WebRoots
