#pragma once

#include "Ferrow/Snapshots/Scene.h"

// The main window in the states of its updaters and of its account corner.
namespace Ferrow::Snapshot {

// "missing", "missing-offline", "missing-getting", "missing-off": no rclone, its download in a state.
Scene missing(const Request& request);
// "main-updating", "main-updated" and "main-app-crowded", "main-app-ready", "main-app-waiting",
// "main-app-available", "main-app-downloading".
Scene updating(const Request& request);
// "corner-out", "corner-in", and with the popover open "corner-menu-out", "corner-menu-in",
// "corner-menu-worst".
Scene corner(const Request& request);

// "feedback", "feedback-typed", "feedback-sent", "feedback-notsent", "feedback-worst": the feedback
// sheet over the window, on the studio account's page.
Scene feedback(const Request& request);

} // namespace Ferrow::Snapshot
