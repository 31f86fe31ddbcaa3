#pragma once

#include "Ferrow/Brand/ViewEnv.h"

class QApplication;
class QWidget;

namespace Ferrow {

// The look of every window. The frame and title are the window manager's; what is ours is the dark
// look whatever the desktop's theme: the Fusion style with the brand palette, put back whenever the
// desktop changes theme or palette, and the void colour behind every window's content.
namespace WindowChrome {

// Sets the style and palette for the whole application, and keeps them through theme changes.
void applyLook(QApplication& app);

// Gives `window` the void background. Pictures draw their own background: there it does nothing.
void apply(QWidget& window, const ViewEnv& env);

} // namespace WindowChrome

} // namespace Ferrow
