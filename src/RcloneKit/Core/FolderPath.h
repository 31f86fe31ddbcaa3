#pragma once

#include <QString>

namespace RcloneKit::FolderPath {

// Creates the folder and any missing parents, each readable by this user alone (0700); folders
// that exist already stay as they are. True when a folder stands at `path` afterwards.
bool makePrivate(const QString& path);

} // namespace RcloneKit::FolderPath
