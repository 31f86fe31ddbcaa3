#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

// The snapshot renderer: a launch mode that builds one named scene from sample models, draws it
// without showing it, writes it as a PNG file and ends. It reads and writes nothing of the user's and
// runs no rclone.
namespace Ferrow::Snapshot {

// What the switches ask for.
struct Switches {
    QString output = QStringLiteral("shot.png");
    QString scene = QStringLiteral("main");
    std::optional<QString> tip;
    bool brief = false;
    QSizeF size{1180, 780};
    double scale = 2;

    // Exactly 2 draws the window's own tables; any other scale draws their drawn twins.
    bool windowRoad() const { return scale == 2.0; }
};

// The argument after the first `flag`; none when the flag is absent or last. Only the first counts.
std::optional<QString> value(const QString& flag, const QStringList& arguments);
// The renderer's switches: "--shot", "--scene", "--tip", "--brief", "--size" and "--scale".
const QStringList& ownSwitches();
// The switches, read as bad values never fail: each falls back to its default. A picture path that is
// one of the switches is no path.
Switches read(const QStringList& arguments);
// "800x600" and its kin: the pieces between the x's that read as numbers, the first two the width and
// height, one the width alone.
QSizeF readSize(const QString& text);

// The pixel sides a picture may have; a larger one is a drawing failure.
inline constexpr int largestSide = 16'384;

// Draws the scene the arguments ask for and writes it: 0 and "wrote <path> (<w> x <h>)" on standard
// output; 2 and "could not draw the window" when the picture cannot be drawn, 3 and "could not write
// <path>" when it cannot be written, both on standard error. `env` brings the brand's services.
int run(const QStringList& arguments, const ViewEnv& env);

} // namespace Ferrow::Snapshot
