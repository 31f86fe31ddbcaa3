#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {
class ContinuousClock;
}

namespace Ferrow {

class HelpTipCenter;
class Logos;

// What a view is told when it is made, as its surroundings would tell it: whether it is drawn as a
// still picture, what the desktop asks of motion, and the shared services it draws with. A plain value:
// copies share the services, which outlive every view.
struct ViewEnv {
    // Drawn as a still picture: no launch work, loops, window look or system-acting links.
    bool isSnapshot = false;
    // Native tables may be drawn (off in pictures, which draw their rows themselves).
    bool drawsAppKit = true;
    // Opens, without a pointer, the tip whose text begins with this.
    std::optional<QString> forcedTip;
    bool narrowRows = false;
    // Nothing scales or animates.
    bool reduceMotion = false;
    // For waits and timed redraws; tests pass a manual clock.
    RcloneKit::ContinuousClock* clock = nullptr;
    HelpTipCenter* tips = nullptr;
    Logos* logos = nullptr;
};

} // namespace Ferrow
