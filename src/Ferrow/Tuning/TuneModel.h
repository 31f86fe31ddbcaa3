#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QList>
#include <optional>

namespace Ferrow {

// The application side of speed tuning. For now the files-at-once menu of one remote, which the
// sidebar shows and a picture draws.
class TuneModel {
public:
    struct PinMenu {
        // What the remote's plan would use without a pin.
        int automatic = 4;
        // What a user may pin for the remote's kind, in order.
        QList<int> choices;
        std::optional<int> pinned;
        bool operator==(const PinMenu&) const = default;
    };

    // The automatic number ignores every pin, the remote's own included.
    static PinMenu pinMenu(const AppSettings& settings, const RcloneKit::Remote& remote, qint64 memoryBudget);
};

} // namespace Ferrow
