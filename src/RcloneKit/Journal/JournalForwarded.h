#pragma once

#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTypes.h"

namespace RcloneKit {

// What the writer hands to its forward hook: the event as recorded and the redactor of the moment
// it was recorded, so that the receiver renders values exactly as the journal line does.
struct JournalForwarded {
    JournalEvent event;
    JournalRedactor redactor;
    bool sendOnly = false;
};

} // namespace RcloneKit
