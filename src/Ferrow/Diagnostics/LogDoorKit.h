#pragma once

// A bridge record in the kit's own field values, made at the moment it is handed to the kit.

#include "Ferrow/Diagnostics/DoorRecord.h"
#include "VeyLogKit/LogField.h"

#include <vector>

namespace Ferrow::LogDoorKit {

// A server travels only as a reference to its address ("server_ref"), never as the address itself;
// an address the kit's grammar refuses is left out and "server_ok" = false says so at the end.
std::vector<VeyLogKit::LogField> fields(const DoorRecord& record);

} // namespace Ferrow::LogDoorKit
