#pragma once

#include "Ferrow/Snapshots/Scene.h"

namespace Ferrow::Snapshot {

// "renamed", "checksum" and "problems": a bare list of the status panel's upload rows (and, for
// "problems", its transfer rows), so the rows' words can be read one state at a time.
Scene taskList(const Request& request);

} // namespace Ferrow::Snapshot
