#pragma once

#include "Ferrow/Updates/AppUpdateModel.h"

namespace Ferrow {

// The desktop's own idle time: GNOME's idle monitor, else the freedesktop screen saver's session idle
// time, both on the session bus; where neither answers only whether Ferrow is the active application
// is known.
class DesktopIdleSense final : public IdleSense {
public:
    bool isActiveApplication() const override;
    std::optional<double> secondsSinceInput() const override;
};

} // namespace Ferrow
