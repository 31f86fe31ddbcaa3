#pragma once

#include "Ferrow/Services/AwakeHold.h"

#include <memory>

namespace Ferrow {

// Keeps this computer out of idle sleep for as long as anything is moving or waiting to move (a
// scheduled upload runs only while Ferrow is open and the computer awake), and lets it sleep as soon as
// nothing is. Each change is journaled once.
class PowerGuard final {
public:
    // What the root model has at work, read afresh for each refresh.
    struct Busy {
        // Jobs queued or running, those held for a daily limit or for the network included.
        int transfers = 0;
        // Upload tasks not yet finished, failed, cancelled or interrupted, scheduled ones included.
        int uploads = 0;
        int comparisons = 0;
        bool tune = false;
        bool isBusy() const { return transfers > 0 || uploads > 0 || comparisons > 0 || tune; }
    };

    // The reason the system is given.
    static QString reason();

    explicit PowerGuard(std::unique_ptr<AwakeHold> hold);
    PowerGuard(const PowerGuard&) = delete;
    PowerGuard& operator=(const PowerGuard&) = delete;

    bool isHolding() const { return m_token != nullptr; }
    // Begins or ends the hold to match `busy`. True when that changed whether a hold is held: the
    // journal then has "system.awake_hold" or "system.awake_release" with the counts.
    bool refresh(const Busy& busy);

private:
    std::unique_ptr<AwakeHold> m_hold;
    std::unique_ptr<AwakeHold::Token> m_token;
};

} // namespace Ferrow
