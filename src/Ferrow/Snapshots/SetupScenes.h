#pragma once

#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/Snapshots/Scene.h"

// The remote setup sheet in each of its steps and modes, and the sheets of the user's own Google
// client: its setup, the step guide and the run that moves the Drive remotes to it.
namespace Ferrow::Snapshot {

// Every name beginning with "remote-"; a name the flow does not know shows another sign-in waiting.
Scene remoteSetup(const Request& request);
// "client-setup", "client-setup-refused", "client-setup-notkept", "client-guide",
// "client-switch-ready", "client-switch", "client-switch-done".
Scene client(const Request& request);

// What the setup sheet asks of the window, each answer empty and each action doing nothing.
SetupSheetLinks inertLinks();

} // namespace Ferrow::Snapshot
