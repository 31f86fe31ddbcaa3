#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "RcloneKit/Async/ManualClock.h"

#include <QApplication>

namespace FerrowTest {

// What a view test draws with: the brand set up once, a manual clock for tips, loops and disk bounds,
// and an environment for pictures (`snapshot`) or for a live view.
struct BrandEnv {
    RcloneKit::ManualClock clock;
    Ferrow::HelpTipCenter tips{clock};
    Ferrow::ViewEnv env;

    explicit BrandEnv(bool snapshot)
    {
        auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
        Ferrow::WindowChrome::applyLook(app);
        Ferrow::Fonts::registerAll();
        env.clock = &clock;
        env.tips = &tips;
        env.logos = &Ferrow::Logos::standard();
        env.reduceMotion = true;
        env.isSnapshot = snapshot;
        env.drawsAppKit = !snapshot;
    }
};

} // namespace FerrowTest
