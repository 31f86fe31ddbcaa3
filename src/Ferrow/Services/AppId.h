#pragma once

#include <QString>

// The one name the desktop knows Ferrow by: the launcher entry's file (org.ferrow.Ferrow.desktop), the
// icon, the AppStream id, the session-bus name, the window's desktop file name on Wayland, and the
// entry that launcher signals and notices point at. Each of them must be the same for a dock to put a
// window, its progress and its notices under one icon.
namespace Ferrow::AppId {

inline constexpr auto id = "org.ferrow.Ferrow";

inline QString name()
{
    return QString::fromLatin1(id);
}

// "application://org.ferrow.Ferrow.desktop", as launcher entries name an application.
inline QString launcherUri()
{
    return QStringLiteral("application://") + name() + QStringLiteral(".desktop");
}

} // namespace Ferrow::AppId
