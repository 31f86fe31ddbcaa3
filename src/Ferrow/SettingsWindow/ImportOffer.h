#pragma once

#include "Ferrow/Settings/RcloneBrowserSettings.h"

#include <QList>
#include <QString>

namespace Ferrow {

// What importing the other front end's settings would change, shown before the user adopts it, and
// what the import really adopts: an options text that holds a flag which would break or open every
// rclone run is shown as left out and never adopted.
namespace ImportOffer {

struct Line {
    QString label;
    QString value;
    // A path or options: drawn in the fixed-pitch face.
    bool mono = true;
    // The text was left out; `value` says why.
    bool leftOut = false;
    bool operator==(const Line&) const = default;
};

// One line per setting the import sets, in the order of the Defaults page; nothing for empty fields.
QList<Line> lines(const RcloneBrowserSettings& found);
// `found` without its refused options texts.
RcloneBrowserSettings adoptable(const RcloneBrowserSettings& found);

} // namespace ImportOffer

} // namespace Ferrow
