#pragma once

#include "Ferrow/Snapshots/Scene.h"

// The main window with upload tasks and transfer jobs in chosen states, and the status links of an
// upload.
namespace Ferrow::Snapshot {

// "send-again", "sent-again", "daily-limit", "net-wait": the sample uploads with the first replaced.
Scene uploads(const Request& request);
// "share" (the window, no links yet), "share-made" and "share-worst" (the status-link sheet).
Scene share(const Request& request);

} // namespace Ferrow::Snapshot
