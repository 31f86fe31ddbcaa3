#pragma once

#include "Ferrow/Snapshots/Scene.h"

// The main window filled to strain its layout: the longest names, the most rows, a single row, none.
namespace Ferrow::Snapshot {

// "worst-window", "one-window", "huge-window"; every other name gets the empty window.
Scene breakWindow(const Request& request);

} // namespace Ferrow::Snapshot
