#pragma once

#include <QString>
#include <optional>

namespace Ferrow {

// Where the files the program ships (fonts, logos) are found: the install's share/ferrow, then a folder
// an environment variable names, then, in debug builds only, the source tree. A release build never
// reads font or picture files from whatever lies above the path it was built at, which on another
// machine could be anybody's folder.
namespace SourceResources {

// "resources/<name>" nearest above `fromFile`: the file's own folder and 7 above it are looked at, and
// anything at that path (file or folder) counts.
std::optional<QString> folder(const QString& name, const QString& fromFile);

// Whether `folder` lies strictly inside `bundled` (the folder itself is not inside itself).
bool isInsideApp(const std::optional<QString>& folder, const std::optional<QString>& bundled);

// The install's resource folder, share/ferrow beside the folder of the running program's bin folder
// (the build tree has one too, filled when the program is built); none when it is not a folder.
std::optional<QString> bundled();

// The search for one resource folder, with every input given so that the order can be tested.
struct Search {
    std::optional<QString> bundled;
    // The environment variable's value; empty counts as absent.
    QString variable;
    // A file in the source tree to search above; empty skips the source tree.
    QString sourceFile;
};

// The first of: `name` inside `bundled` when a folder is there; `variable` when it names a folder;
// `folder(name, sourceFile)`.
std::optional<QString> find(const QString& name, const Search& search);

// The search of this process: bundled(), the variable `variable` (such as "FR_FONTS") and, in debug
// builds only, the source file this program was built from.
Search standard(const char* variable);

} // namespace SourceResources

} // namespace Ferrow
