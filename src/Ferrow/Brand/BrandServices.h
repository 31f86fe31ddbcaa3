#pragma once

#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Async/Clock.h"

class QApplication;

namespace Ferrow {

// What the views of a running program share, made once at launch right after the application object:
// the brand faces registered and the dark look set (so that pictures drawn in any mode have them
// too), the boot clock for waits, the one tip centre and the shipped logos.
class BrandServices final {
public:
    explicit BrandServices(QApplication& app);
    BrandServices(const BrandServices&) = delete;
    BrandServices& operator=(const BrandServices&) = delete;

    // Closes open bubbles on presses, keys, wheel turns and losing focus; not in picture modes.
    void installDismissal();

    // The environment of a view in the running program.
    ViewEnv env() const { return m_env; }
    HelpTipCenter& tips() { return m_tips; }

private:
    QApplication& m_app;
    RcloneKit::BootClock m_clock;
    HelpTipCenter m_tips;
    ViewEnv m_env;
};

} // namespace Ferrow
