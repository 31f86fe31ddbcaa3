#pragma once

#include "Ferrow/Snapshots/Scene.h"

#include <QStringList>

namespace Ferrow::Snapshot {

// The scene a name asks for, built from sample models: one ordered chain of exact names, the first
// that matches winning; a name that matches none draws the plain main window. Never fails.
Scene makeScene(const Request& request);
// Every name the chain serves, in its order, and the names the default scene tells apart.
QStringList sceneNames();

} // namespace Ferrow::Snapshot
