#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace Ferrow {

// The brand faces. Views ask for a face at a size in logical pixels, which never follows the
// desktop's text size. Lato comes from the system (Debian's fonts-lato); Barlow-SemiBold ships with
// the program and is registered at launch.
namespace Fonts {

enum class Face { latoRegular, latoBold, latoBlack, barlowSemiBold };

// The folder of the shipped font files, or none; worked out once.
const std::optional<QString>& folder();

// Registers every ".ttf" file (the extension in lower case) of `folder()`; a file the font system
// refuses is skipped. Returns how many were taken.
int registerAll();
int registerFrom(const std::optional<QString>& folder);

// `face` at `pixels` logical pixels (rounded to whole pixels).
QFont face(Face face, qreal pixels);
// The face with that PostScript name ("Lato-Bold"), or none for another name.
std::optional<Face> byPostScriptName(const QString& name);
QString postScriptName(Face face);

// A label face with letter spacing (tracking) in pixels.
QFont tracked(Face face, qreal pixels, qreal tracking);

// Figures that change while shown: a fixed-pitch face, so that digits keep their width. The face is
// `figuresFamily()` (Debian's fonts-dejavu-core), else the system's fixed-pitch font.
QString figuresFamily();
QFont figures(qreal pixels, QFont::Weight weight = QFont::Normal);

} // namespace Fonts

} // namespace Ferrow
