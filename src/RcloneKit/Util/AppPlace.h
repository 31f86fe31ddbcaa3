#pragma once

#include <QString>

namespace RcloneKit::AppPlace {

// The word for where the program runs from: "translocated" (an AppImage's mount), "applications"
// (a system prefix), "user_applications" (this user's own programs), "volume" (a removable or mounted
// disk), "tmp", "downloads" or "other". The launch's journal line and the install offer's share it.
QString word(const QString& path, const QString& home);

} // namespace RcloneKit::AppPlace
