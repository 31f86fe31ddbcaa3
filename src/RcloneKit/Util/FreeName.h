#pragma once

#include <QString>

namespace RcloneKit {

// A name for a new file that no item of a local folder has yet, so a report written in the same
// minute as another never takes its place: the name itself, else its stem with " 2", " 3" … " 999"
// before the extension. The search stops at " 999", which is given even when it is taken too. A link
// counts as taken, dangling or not. Reads the folder (existence tests only).
QString freeName(const QString& folder, const QString& name);

} // namespace RcloneKit
